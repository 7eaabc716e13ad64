// The viewer of a terminal file's text: read-only, fixed-pitch, blue on white; Esc closes.
// A text that filled the view buffer may be only the first part of its file, and the
// viewer says so.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class ViewForm;
}

namespace console {

// Whether a text ViewFile wrote into a buffer of bufferLength may be cut: it filled the
// buffer up to the closing zero.
inline bool fillsViewBuffer(qsizetype textLength, int32_t bufferLength) { return textLength >= bufferLength - 1; }

class ViewForm : public QDialog {
    Q_OBJECT
public:
    // text: the file as ViewFile wrote it; shown up to its first zero byte. partial: the
    // text is only the first part of the file.
    ViewForm(const QString &fileName, const QByteArray &text, bool partial, QWidget *parent = nullptr);
    ~ViewForm() override;

private:
    std::unique_ptr<Ui::ViewForm> ui;
};

} // namespace console

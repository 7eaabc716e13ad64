// The viewer of a terminal file's text: read-only, fixed-pitch, blue on white; Esc closes.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace console {

class ViewForm : public QDialog {
    Q_OBJECT
public:
    // text: the file as ViewFile wrote it; shown up to its first zero byte.
    ViewForm(const QString &fileName, const QByteArray &text, QWidget *parent = nullptr);

private:
    QPlainTextEdit *txtViewFile;
};

} // namespace console

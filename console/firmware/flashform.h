// FlashForm, "Flash memory erasing": one box per flash page and three shortcuts. The
// window writes the shared page mask as its boxes change; it starts with nothing selected
// and leaves "00000000" behind unless it is closed with "Ok".
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

class QCheckBox;

namespace Ui {
class FlashForm;
}

namespace console {

class FlashForm : public QDialog {
    Q_OBJECT
public:
    // pageMask: the console's shared mask, written while the window is open.
    FlashForm(std::string &pageMask, QWidget *parent = nullptr);
    ~FlashForm() override;

    void chkpagesClick(int page);
    void chkOptionClick(int option);
    void Command1Click();
    void done(int result) override;

protected:
    // The window has no cancel button: Esc does not close it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum Option { All = 0, FlashAppOnly = 1, FirmwareOnly = 2 };
    void setBox(QCheckBox *box, bool ticked);
    void setPages(std::initializer_list<int> pages, bool ticked);

    std::unique_ptr<Ui::FlashForm> ui;
    std::string &PageMask;
    // The form's controls the handlers use.
    std::array<QCheckBox *, 7> chkpages{};
    std::array<QCheckBox *, 3> chkOption{};
    bool AllSetsPages = true;
    bool InOptionUpdate = false;
    bool PagesConfirmed = false;
};

} // namespace console

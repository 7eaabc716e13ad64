#include "console/firmware/flashform.h"

#include "console/firmware/pagemask.h"
#include "ui_flashform.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>

namespace console {

namespace {

// The firmware pages and their option on one grey, the application page and its option
// on a lighter one, so the two groups show at a glance.
const QColor kFirmwareGrey(0xC0, 0xC0, 0xC0);
const QColor kFlashAppGrey(0xE0, 0xE0, 0xE0);

void paint(QWidget *w, const QColor &background) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    w->setPalette(p);
    // Without this the box would keep showing its parent's background and ignore the new colour.
    w->setAutoFillBackground(true);
}

} // namespace

FlashForm::FlashForm(std::string &pageMask, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FlashForm>()), PageMask(pageMask) {
    ui->setupUi(this);
    // The window is as large as its boxes need, no larger: set once the form has filled the
    // layout, so the limit holds as a maximum too.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    chkpages = {ui->chkpages_0, ui->chkpages_1, ui->chkpages_2, ui->chkpages_3,
                ui->chkpages_4, ui->chkpages_5, ui->chkpages_6};
    static_assert(std::tuple_size_v<decltype(chkpages)> == firmware::kPageCount);
    chkOption = {ui->chkOption_0, ui->chkOption_1, ui->chkOption_2};
    for (int n = 0; n < firmware::kPageCount; ++n)
        connect(chkpages[n], &QCheckBox::toggled, this, [this, n] { chkpagesClick(n); });
    for (int i = 0; i < 3; ++i)
        connect(chkOption[i], &QCheckBox::toggled, this, [this, i] { chkOptionClick(i); });
    for (int n : {0, 1, 2, 6})
        paint(chkpages[n], kFirmwareGrey);
    paint(chkOption[FirmwareOnly], kFirmwareGrey);
    paint(chkpages[3], kFlashAppGrey);
    paint(chkOption[FlashAppOnly], kFlashAppGrey);
    // Ok is the default button: Enter anywhere in the window is "Ok".
    connect(ui->Command1, &QPushButton::clicked, this, &FlashForm::Command1Click);

    // Whatever the decoder found before, the window starts with nothing selected.
    PageMask = std::string(firmware::kNoPages);
}

FlashForm::~FlashForm() = default;

void FlashForm::setBox(QCheckBox *box, bool ticked) {
    box->setChecked(ticked); // runs the box's own handler when the value changes
}

void FlashForm::setPages(std::initializer_list<int> pages, bool ticked) {
    for (int n : pages)
        setBox(chkpages[n], ticked);
}

void FlashForm::chkpagesClick(int page) {
    const bool ticked = chkpages[page]->isChecked();
    firmware::setPage(PageMask, page, ticked);
    if (ticked || !chkOption[All]->isChecked())
        return;
    // A page taken out of "All": the next tick of "All" only ticks the option itself.
    AllSetsPages = false;
    // Without the flag, clearing "All" would run its handler, which puts AllSetsPages back to
    // true. With every page ticked, unticking page 4 leaves the other six boxes ticked and the
    // mask at "11111011".
    InOptionUpdate = true;
    setBox(chkOption[All], false);
    InOptionUpdate = false;
}

void FlashForm::chkOptionClick(int option) {
    if (InOptionUpdate)
        return;
    InOptionUpdate = true;
    const bool ticked = chkOption[option]->isChecked();
    switch (option) {
    case All:
        if (chkOption[FlashAppOnly]->isChecked())
            setBox(chkOption[FlashAppOnly], false);
        if (AllSetsPages) {
            setPages({0, 1, 2, 3, 4, 5, 6}, ticked);
            InOptionUpdate = false;
        }
        if (chkOption[FirmwareOnly]->isChecked()) {
            // Raised again because the branch above may have lowered it. Otherwise clearing
            // FirmwareOnly would run its handler, which would find "All" ticked, untick it and
            // clear every page just set.
            InOptionUpdate = true;
            setBox(chkOption[FirmwareOnly], false);
        }
        AllSetsPages = true;
        InOptionUpdate = false;
        break;
    case FlashAppOnly:
        if (chkOption[All]->isChecked()) {
            // The option goes before its pages: were they cleared while "All" is still ticked,
            // chkpagesClick would take that for a page removed from "All" and set AllSetsPages to
            // false.
            setBox(chkOption[All], false);
            setPages({0, 1, 2, 3, 4, 5, 6}, false);
        } else if (chkOption[FirmwareOnly]->isChecked()) {
            setBox(chkOption[FirmwareOnly], false);
            setPages({0, 1, 2}, false);
        }
        InOptionUpdate = false;
        // Ticked from an empty selection, this gives "00001000". If page 3 was already ticked by
        // hand, the box emits nothing and the mask stays as it is.
        setBox(chkpages[3], ticked);
        break;
    case FirmwareOnly:
        if (chkOption[All]->isChecked()) {
            setBox(chkOption[All], false);
            setPages({0, 1, 2, 3, 4, 5, 6}, false);
        } else if (chkOption[FlashAppOnly]->isChecked()) {
            setBox(chkOption[FlashAppOnly], false);
            setPages({3}, false);
        }
        InOptionUpdate = false;
        // Ticked from an empty selection, pages 0, 1, 2 and 6 give "11110001", page 0 filling the
        // first two positions.
        setPages({0, 1, 2}, ticked);
        setPages({6}, ticked);
        break;
    }
}

void FlashForm::Command1Click() {
    // Must be set before accept(), which calls done() at once, where the flag is read.
    PagesConfirmed = true;
    accept();
}

void FlashForm::done(int result) {
    // Closed in any other way than "Ok": nothing is selected.
    if (!PagesConfirmed)
        PageMask = std::string(firmware::kNoPages);
    QDialog::done(result);
}

void FlashForm::keyPressEvent(QKeyEvent *event) {
    // Passed on to QDialog, Esc would call reject(), and done() would then reset the mask.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace console

// The flash page window worked through its own boxes: the shortcuts, the page boxes, "Ok"
// and every other way to close it.
#include "firmware/flashform.h"
#include "textfit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Works the flash page window box by box and checks the mask string that it keeps up to date. The
// window is given the mask at construction, sets it to zeros and changes it on every click, so a
// test can read it while the window is still open. Only "Ok" leaves the selection in the mask; the
// close box resets it to zeros. The mask has eight digits for seven pages: page 0 takes the first
// two and pages 1 to 6 take one each.
class PageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<console::FlashForm>(mask);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QCheckBox *page(int n) { return box(QStringLiteral("chkpages_%1").arg(n)); }
    QCheckBox *option(int i) { return box(QStringLiteral("chkOption_%1").arg(i)); }
    // A missing box is reported by name here, but the null pointer is still returned to the
    // caller.
    QCheckBox *box(const QString &name) {
        auto *b = window->findChild<QCheckBox *>(name);
        EXPECT_NE(b, nullptr) << name.toStdString();
        return b;
    }
    // The point near the left edge lies on the tick mark, where the box is sure to react.
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }
    // One digit for each page, so seven in all. It reads the boxes themselves and can be compared
    // with the mask, where page 0 fills two digits: 0001001 here is 00001001 there.
    std::string ticked() {
        std::string s;
        for (int n = 0; n < 7; ++n)
            s += page(n)->isChecked() ? '1' : '0';
        return s;
    }

    // Starts with some digits set, so that the zeros seen after opening must come from the window.
    // It is declared before the window because the window writes to it and must be destroyed
    // first.
    std::string mask = "10101010";
    std::unique_ptr<console::FlashForm> window;
};

TEST_F(PageWindow, OpensEmptyWithItsCaptions) {
    EXPECT_EQ(mask, "00000000") << "whatever the decoder found before";
    EXPECT_EQ(window->windowTitle(), "Flash memory erasing");
    EXPECT_EQ(window->findChild<QGroupBox *>("fraPages")->title(), "Select pages");
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(page(n)->text(), QStringLiteral("page %1").arg(n));
    EXPECT_EQ(option(0)->text(), "All");
    EXPECT_EQ(option(1)->text(), "Upgrade FlashApp only");
    EXPECT_EQ(option(2)->text(), "Upgrade FW only");
    EXPECT_EQ(window->findChild<QPushButton *>("Command1")->text(), "Ok");
    testsupport::expectTextsFit(window.get());
    // The two groups on their own greys.
    for (QWidget *w : std::initializer_list<QWidget *>{page(0), page(1), page(2), page(6), option(2)})
        EXPECT_EQ(w->palette().color(QPalette::Window).name(), "#c0c0c0") << w->objectName().toStdString();
    for (QWidget *w : std::initializer_list<QWidget *>{page(3), option(1)})
        EXPECT_EQ(w->palette().color(QPalette::Window).name(), "#e0e0e0") << w->objectName().toStdString();
}

TEST_F(PageWindow, FirmwareThenFlashAppKeepsPageSix) {
    click(option(2));
    EXPECT_EQ(mask, "11110001");
    // Pages 0 to 2 go and page 3 comes, but page 6 is left ticked: 11110001 becomes 00001001.
    click(option(1));
    EXPECT_EQ(mask, "00001001");
    EXPECT_EQ(ticked(), "0001001");
    EXPECT_FALSE(option(2)->isChecked());
    EXPECT_TRUE(option(1)->isChecked());
    // And back: the application page goes, the firmware pages come.
    click(option(2));
    EXPECT_EQ(mask, "11110001");
    EXPECT_FALSE(option(1)->isChecked());
    // Clearing the option clears its pages.
    click(option(2));
    EXPECT_EQ(mask, "00000000");
}

TEST_F(PageWindow, PageTakenOutOfAllClearsAllAndTheNextTickOnlyTicksTheOption) {
    click(option(0));
    EXPECT_EQ(mask, "11111111");
    // Taking one page out unticks "All" while the other six pages stay ticked.
    click(page(3));
    EXPECT_EQ(mask, "11110111");
    EXPECT_FALSE(option(0)->isChecked());
    // Page 3 is put back by hand, because the following tick of "All" changes no page. Without
    // this step the mask below would lack page 3 as well.
    click(page(3));
    click(option(0));
    click(page(4));
    EXPECT_EQ(mask, "11111011");
    EXPECT_FALSE(option(0)->isChecked());

    click(option(0));
    EXPECT_TRUE(option(0)->isChecked());
    EXPECT_EQ(mask, "11111011") << "this tick leaves the pages as they are";
    click(option(0));
    EXPECT_EQ(mask, "00000000") << "clearing All clears every page again";
    // The tick that leaves the pages alone happens once; this one fills them all again.
    click(option(0));
    EXPECT_EQ(mask, "11111111");
}

TEST_F(PageWindow, AllClearsTheOtherOptionsAndTheyClearIt) {
    click(option(1));
    click(option(0));
    EXPECT_FALSE(option(1)->isChecked());
    EXPECT_EQ(mask, "11111111");
    click(option(2));
    EXPECT_FALSE(option(0)->isChecked());
    EXPECT_EQ(mask, "11110001") << "All's pages cleared, then the firmware pages";
    click(option(0));
    EXPECT_FALSE(option(2)->isChecked());
    EXPECT_EQ(mask, "11111111");
    // Coming from "All", every other page is cleared, page 6 included, unlike the change from the
    // firmware option.
    click(option(1));
    EXPECT_EQ(mask, "00001000");
    EXPECT_FALSE(option(0)->isChecked());
}

TEST_F(PageWindow, OkKeepsTheSelection) {
    // Page 0 sets the first two digits and page 5 the seventh, which gives 11000010.
    click(page(0));
    click(page(5));
    EXPECT_EQ(mask, "11000010");
    click(window->findChild<QPushButton *>("Command1"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(mask, "11000010");
}

TEST_F(PageWindow, EnterOnAPageBoxIsOk) {
    click(page(3));
    page(3)->setFocus();
    QTest::keyClick(page(3), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(mask, "00001000");
}

TEST_F(PageWindow, ClosingAnyOtherWayLeavesNoPage) {
    click(page(2));
    // Esc does not close a window without a cancel button.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mask, "00010000");
    window->close(); // the close box
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(mask, "00000000");
}

} // namespace

// The help line's font fitting and the place a window opens at beside its host.
#include "platform/desktop.h"
#include "platform/widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Delivers the event synchronously, so the label already holds the new text and font when this
// returns, and the event can live on the stack.
void enter(QWidget *control) {
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(control, &event);
}

// Measures with the same default font that the tests give the label, so the expected widths follow
// whatever font the machine has instead of being fixed numbers.
int widthAt(int pixels, const QString &text) {
    QFont font;
    font.setPixelSize(pixels);
    return QFontMetrics(font).horizontalAdvance(text);
}

TEST(HelpLine, FontShrinksOnlyAsFarAsTheLongestTextNeeds) {
    const QString longText = QStringLiteral("LISTFILES function:   retrieves a current drive directory, "
                                            "with every file of the pattern the operator wrote.");
    // If 11 and 12 pixels gave the same width, the second case below could not tell a shrunk font
    // from an untouched one.
    ASSERT_GT(widthAt(12, longText), widthAt(11, longText));
    const struct {
        const char *what;
        int room;
        int expectedPixels;
    } cases[] = {
        {"fits as it is", widthAt(12, longText), 12},
        {"fits one pixel smaller", widthAt(11, longText), 11},
        {"never fits: the smallest size", widthAt(9, longText) / 2, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto *label = new QLabel(&window);
        QFont font;
        font.setPixelSize(12);
        label->setFont(font);
        // The label is six pixels wider than the text at the expected size, so the fitting may
        // hold back at most six pixels before the first case would shrink.
        label->setGeometry(0, 0, c.room + 6, 20);
        auto *shortOne = new QPushButton(&window);
        auto *longOne = new QPushButton(&window);
        auto *help = new platform::HelpLine(label, &window);
        help->add(shortOne, QStringLiteral("Short."));
        help->add(longOne, longText);
        help->shrinkToFit(9);
        EXPECT_EQ(label->font().pixelSize(), 12) << "nothing is measured before a text is shown";
        enter(shortOne); // the short text is shown first; the long one still decides
        EXPECT_EQ(label->text(), "Short.");
        EXPECT_EQ(label->font().pixelSize(), c.expectedPixels);
        enter(longOne);
        EXPECT_EQ(label->font().pixelSize(), c.expectedPixels);
        // At the smallest size the text may still be too wide: the last case leaves it half the
        // width it needs at 9 pixels.
        if (c.expectedPixels > 9) {
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(longText), c.room);
        }
    }
}

TEST(HelpLine, FontIsLeftAloneWithoutShrinkToFit) {
    QWidget window;
    auto *label = new QLabel(&window);
    QFont font;
    font.setPixelSize(12);
    label->setFont(font);
    label->setGeometry(0, 0, 40, 20);
    auto *control = new QPushButton(&window);
    auto *help = new platform::HelpLine(label, &window);
    help->add(control, QStringLiteral("A text far wider than the forty pixels of the label."));
    enter(control);
    // Asks for the fitting directly as well, since without a smallest size set the font must stay
    // at 12 even when the text overflows.
    help->settleFont();
    EXPECT_EQ(label->font().pixelSize(), 12);
}

TEST(PlaceBesideOrBelow, OpensOnTheScreenClearOfTheHostWhereThereIsRoom) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize monitor(1056, 220);
    const QSize least(320, 120);
    // Worked for the fifth and sixth cases: a host 880 high leaves 144 rows below, so 1056 x 144
    // beats 632 x 220 beside it. At 920 high only 104 rows are left, under the least height of
    // 120, so the place beside wins.
    const struct {
        const char *what;
        QRect host;
        QRect expected;
    } cases[] = {
        {"below, lined up with the host's left edge", {0, 0, 648, 465}, {0, 465, 1056, 220}},
        {"below, pushed left to stay on the screen", {600, 100, 648, 465}, {224, 565, 1056, 220}},
        {"no room below: to the right", {0, 0, 200, 900}, {200, 0, 1056, 220}},
        {"at the screen's bottom: above", {0, 900, 648, 124}, {0, 680, 1056, 220}},
        {"whole nowhere: made smaller in the roomiest place", {0, 0, 648, 880}, {0, 880, 1056, 144}},
        {"the roomiest place may be beside", {0, 0, 648, 920}, {648, 0, 632, 220}},
        {"room nowhere (maximised host): over it at the bottom", {0, 0, 1280, 1024}, {0, 804, 1056, 220}},
        {"too little room left: over the host", {0, 0, 1280, 1000}, {0, 804, 1056, 220}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect place = platform::placeBesideOrBelow(monitor, c.host, screen, least);
        EXPECT_EQ(place, c.expected);
        EXPECT_TRUE(screen.contains(place)) << "wholly on the screen";
    }
    // A screen narrower than the window (a large scale factor): cut to the screen's width.
    const QRect small(0, 0, 640, 512);
    // Below the host only 512 - 465 = 47 rows remain, under the least height, and the host is
    // itself wider than the screen.
    const QRect place = platform::placeBesideOrBelow(monitor, QRect(0, 0, 648, 465), small, least);
    EXPECT_TRUE(small.contains(place));
    EXPECT_EQ(place.width(), 640);
    // A screen that does not start at 0, 0 (the second of two).
    const QRect second(1280, 0, 1920, 1080);
    // The left edge stays at 1300 because 1300 + 1056 = 2356 is inside the screen's right end at
    // 3200; the top is 10 + 465 = 475.
    EXPECT_EQ(platform::placeBesideOrBelow(monitor, QRect(1300, 10, 648, 465), second, least),
              QRect(1300, 475, 1056, 220));
}

} // namespace

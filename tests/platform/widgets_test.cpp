// The help line's font fitting and the preloading of the toolkit's own images.
#include "platform/desktop.h"
#include "platform/widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Simulates the pointer moving onto a control. sendEvent delivers before it returns, so the label
// can be checked at once, and it leaves ownership of the event with the caller, which is why a
// local one will do.
void enter(QWidget *control) {
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(control, &event);
}

// Measures in the default font family, the same one the labels below use, so the widths are
// comparable.
int widthAt(int pixels, const QString &text) {
    QFont font;
    font.setPixelSize(pixels);
    return QFontMetrics(font).horizontalAdvance(text);
}

TEST(HelpLine, FontShrinksOnlyAsFarAsTheLongestTextNeeds) {
    const QString longText = QStringLiteral("LISTFILES function:   retrieves a current drive directory, "
                                            "with every file of the pattern the operator wrote.");
    // The second case relies on this: if both sizes were equally wide, nothing would force the
    // step from 12 to 11.
    ASSERT_GT(widthAt(12, longText), widthAt(11, longText));
    // The room is derived from measured widths, so the cases hold for whichever font is installed.
    // Half the width at 9 pixels cannot hold the text even at 9, so the size stops at that limit.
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
        // Six pixels more than the room leave some slack around the text; the width check at the
        // end still holds the text to the room itself.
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
        // Showing the longest text changes nothing more, so the size does not jump while the
        // pointer moves over the controls.
        EXPECT_EQ(label->font().pixelSize(), c.expectedPixels);
        // At the lower limit the text is too wide by design, so its width is checked only above
        // it.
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
    // Even an explicit request to settle the font must keep 12 pixels, since no lower limit was
    // set.
    help->settleFont();
    EXPECT_EQ(label->font().pixelSize(), 12);
}

// A preloaded image is the one a plain load then gets, from the cache, with the same pixels.
TEST(ToolkitImages, APreloadedImageIsWhatAPlainLoadGets) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("frame.png"));
    QImage drawn(12, 12, QImage::Format_ARGB32);
    // The colour is translucent, so the pixel comparison covers alpha as well.
    drawn.fill(QColor(10, 20, 30, 40));
    ASSERT_TRUE(drawn.save(file, "PNG"));
    for (const QString &path : {QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"), file}) {
        SCOPED_TRACE(path.toStdString());
        // Emptied for each path, so the preload cannot be answered from an earlier entry.
        QPixmapCache::clear();
        const QPixmap preloaded = platform::preloadToolkitImage(path);
        ASSERT_FALSE(preloaded.isNull());
        // Equal cache keys mean that both pixmaps share the same data, so the plain load took the
        // cached image and did not decode the file again.
        EXPECT_EQ(QPixmap(path).cacheKey(), preloaded.cacheKey());
        const QImage plain(path); // read the usual way
        // The plain image also takes the way through a pixmap, so both sides have had the same
        // format conversion.
        EXPECT_EQ(preloaded.toImage(), QPixmap::fromImage(plain).toImage());
        EXPECT_EQ(platform::preloadToolkitImage(path).cacheKey(), preloaded.cacheKey());
    }
    EXPECT_TRUE(platform::preloadToolkitImage(dir.filePath(QStringLiteral("missing.png"))).isNull());
}

} // namespace

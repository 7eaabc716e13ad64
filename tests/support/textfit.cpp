/*
 * Measures captions with the font metrics of the widget that shows them and compares the result
 * with the room that widget has. The window check polishes the window, then goes through its
 * labels and its buttons, each kind with its own way of finding the room. The listing check
 * compares character advances within one font. Misfits are added as non-fatal failures, so one run
 * reports them all; a null widget ends the check at once.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

// Room left free beside a caption, so it neither touches a frame nor the next control.
constexpr int kRoom = 2;

std::string nameOf(const QWidget *w) {
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
        .toStdString();
}

void checkLabel(const QLabel *label) {
    // A label showing a picture has no caption to measure.
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return;
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const QFontMetrics fm(label->font());
    QString text = label->text();
    // Markup would be measured as if its tags were text, so it is reduced to what the reader sees:
    // "<b>On</b>" counts as "On".
    if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    const int flags = label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    // Wrapped text is broken at the label's real width and may grow downwards; a single word wider
    // than that still shows up in the width. Other text gets a practically endless line. The
    // mnemonic flag keeps the "&" of "&Open" out of the measure.
    const QRect needed = fm.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000),
                                         flags | Qt::TextShowMnemonic, text);
    // Only a framed label needs the spare room, on both sides: text 96 wide needs 100 there, but
    // 96 without a frame.
    const int width = needed.width() + (label->frameShape() != QFrame::NoFrame ? 2 * kRoom : 0);
    EXPECT_LE(width, room.width()) << nameOf(label) << " \"" << text.toStdString() << "\" is cut at the side";
    EXPECT_LE(needed.height(), room.height()) << nameOf(label) << " \"" << text.toStdString()
                                              << "\" is cut at the top or bottom";
}

void checkButton(QAbstractButton *button) {
    if (button->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Check boxes and option buttons draw their text beside an indicator, so the style is asked
    // for the rectangle that leaves it out.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QFontMetrics fm(button->font());
    const QSize needed = fm.size(Qt::TextShowMnemonic, button->text());
    int width = needed.width() + kRoom;
    // The icon shares the rectangle with the text, with 4 for the gap: text 50 wide and an icon of
    // 16 need 50 + 2 + 16 + 4 = 72.
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    EXPECT_LE(width, room.width()) << nameOf(button) << " \"" << button->text().toStdString()
                                   << "\" is cut at the side";
    EXPECT_LE(needed.height(), room.height()) << nameOf(button) << " \"" << button->text().toStdString()
                                              << "\" is cut at the top or bottom";
}

} // namespace

void expectTextsFit(QWidget *window) {
    ASSERT_NE(window, nullptr);
    // Polishing applies the style, which may change fonts, so it has to come before measuring.
    window->ensurePolished();
    for (QLabel *label : window->findChildren<QLabel *>())
        checkLabel(label);
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        checkButton(button);
}

} // namespace testsupport

namespace testsupport {

void expectOneAdvance(const QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    const QFontMetrics metrics(widget->font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Without this, a font that gave every character no width would pass the comparison below.
    EXPECT_GT(advance, 0);
    for (char c = ' '; c <= '~'; ++c)
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(c)), advance)
            << "'" << c << "' in " << QFontInfo(widget->font()).family().toStdString() << " ("
            << widget->objectName().toStdString() << ")";
}

} // namespace testsupport

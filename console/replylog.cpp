/*
 * Shows the reply log and hands its lines out as text. Each item keeps its raw text and arrival
 * time, and visibleLogText, shownText and paintedText build on one another to derive what is seen,
 * copied or saved whenever it is asked for. Showing or hiding time stamps therefore needs just a
 * repaint. Two label strips lie in the viewport's margins, one above for the line state and one
 * below for the capture. Their texts are kept in members, and placeStrips lays both out again
 * after a change or a resize.
 */
#include "console/replylog.h"

#include "common/text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <algorithm>

namespace console {

namespace {

// Gives local time of day without a date, with three digits of milliseconds, such as 09:05:07.042.
QString stampText(int64_t msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Paints each line as the log shows it, without changing the item's own text.
class ShownTextDelegate final : public QStyledItemDelegate {
public:
    // The log is the delegate's parent too, so the delegate is deleted with it and log_ stays
    // valid as long as painting can ask for it.
    explicit ShownTextDelegate(ReplyLog *log) : QStyledItemDelegate(log), log_(log) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        // The base class fills in the item's own text first; the line painted by the log's rules
        // must replace it afterwards.
        QStyledItemDelegate::initStyleOption(option, index);
        if (const QListWidgetItem *item = log_->item(index.row()))
            option->text = log_->paintedText(item);
    }

private:
    ReplyLog *log_;
};

// The list's context menu is made of its actions, so the order of these calls is the order of the
// menu. The object name lets other code find an entry.
QAction *addEntry(QWidget *owner, const char *name, const QString &text) {
    auto *action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    owner->addAction(action);
    return action;
}

} // namespace

// Text without control characters comes back unchanged. Otherwise a tab becomes \x09 and an escape
// \x1B, while byte 7F and the characters above it stay as they are.
QString visibleLogText(const QString &text) {
    const auto control = [](QChar c) { return c.unicode() < 32; };
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    // UTF-8 keeps every code below 32 a byte of its own and writes no other character with
    // one, so escaping those bytes escapes exactly those characters.
    static constexpr common::ShownBytes kLogged{.escapeTab = true,
                                               .escapeDelAndC1 = false,
                                               .high = common::ShownBytes::High::Kept,
                                               .capitals = true};
    return QString::fromStdString(common::showBytes(text.toStdString(), kLogged));
}

ReplyLog::ReplyLog(QWidget *parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new ShownTextDelegate(this));
    setContextMenuPolicy(Qt::ActionsContextMenu);

    QAction *copy = addEntry(this, "mnuCopy", QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works just while this list has the focus, so the same keys still serve other
    // widgets of the window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ReplyLog::copySelection);
    QAction *all = addEntry(this, "mnuSelectAll", QStringLiteral("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setShortcutContext(Qt::WidgetShortcut);
    connect(all, &QAction::triggered, this, &QListWidget::selectAll);
    QAction *clearAll = addEntry(this, "mnuClear", QStringLiteral("Clear"));
    connect(clearAll, &QAction::triggered, this, &QListWidget::clear);
    saveAs_ = addEntry(this, "mnuSaveAs", QStringLiteral("Save As\u2026"));
    auto *line = new QAction(this);
    line->setSeparator(true);
    addAction(line);
    timeStamps_ = addEntry(this, "mnuTimeStamps", QStringLiteral("Show Time Stamps"));
    timeStamps_->setCheckable(true);
    // The items do not change with the setting; the delegate asks for each text while painting, so
    // a repaint is enough.
    connect(timeStamps_, &QAction::toggled, viewport(), qOverload<>(&QWidget::update));
    capture_ = addEntry(this, "mnuCapture", QStringLiteral("Capture to File\u2026"));
    stopCapture_ = addEntry(this, "mnuStopCapture", QStringLiteral("Stop Capture"));
    stopCapture_->setEnabled(false);

    // Both strips are children of the list, not of the viewport, so they do not scroll with the
    // lines and can lie in the margins.
    captureStrip_ = new QLabel(this);
    captureStrip_->setObjectName(QStringLiteral("lblCapture"));
    captureStrip_->setStyleSheet(QStringLiteral("color: #C00000; background: #FFF0F0; padding-left: 3px;"));
    captureStrip_->hide();
    lineStrip_ = new QLabel(this);
    lineStrip_->setObjectName(QStringLiteral("lblLineState"));
    lineStrip_->setStyleSheet(QStringLiteral("color: #FFFFFF; background: #C00000; padding-left: 3px; font-weight: bold;"));
    lineStrip_->hide();
}

// The list owns the new item. The returned pointer is good until the item is removed, for instance
// by the Clear entry.
QListWidgetItem *ReplyLog::appendLine(const QString &text, int64_t msecsSinceEpoch) {
    auto *item = new QListWidgetItem(text);
    item->setData(StampRole, QVariant::fromValue<qint64>(msecsSinceEpoch));
    addItem(item);
    return item;
}

bool ReplyLog::timeStampsShown() const { return timeStamps_->isChecked(); }

void ReplyLog::setTimeStampsShown(bool shown) { timeStamps_->setChecked(shown); }

QString ReplyLog::shownText(const QListWidgetItem *item) const {
    const QString text = visibleLogText(item->text());
    if (!timeStampsShown())
        return text;
    return stampText(item->data(StampRole).toLongLong()) + QLatin1Char(' ') + text;
}

QString ReplyLog::paintedText(const QListWidgetItem *item) const {
    QString text = shownText(item);
    text.replace(QChar(char16_t(127)), QChar(char16_t(0x2421))); // SYMBOL FOR DELETE
    return text;
}

// Walks the rows instead of the selection, so the lines come in log order, whatever order they
// were selected in.
QStringList ReplyLog::shownLines(bool selectedOnly) const {
    QStringList lines;
    for (int row = 0; row < count(); ++row) {
        const QListWidgetItem *line = item(row);
        if (!selectedOnly || line->isSelected())
            lines << shownText(line);
    }
    return lines;
}

void ReplyLog::copySelection() {
    const QStringList lines = shownLines(true);
    // With nothing selected the clipboard keeps what it had. Each line ends with a line feed, the
    // last too: lines a and b give "a\nb\n".
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void ReplyLog::keyPressEvent(QKeyEvent *event) {
    // The view's own Ctrl+C would copy only the current line, without its time.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ReplyLog::showCapture(const QString &path) {
    // The path must be stored before placeStrips runs, for it decides there whether the bottom
    // margin opens.
    capturePath_ = path;
    stopCapture_->setEnabled(!path.isEmpty());
    captureStrip_->setVisible(!path.isEmpty());
    captureStrip_->setToolTip(path.isEmpty() ? QString() : QStringLiteral("Capturing to ") + path);
    placeStrips();
}

void ReplyLog::showLineState(const QString &text, const QString &toolTip) {
    lineState_ = text;
    lineStrip_->setVisible(!text.isEmpty());
    lineStrip_->setToolTip(toolTip.isEmpty() ? text : text + '\n' + toolTip);
    placeStrips();
}

void ReplyLog::placeStrips() {
    const int height = fontMetrics().height() + 2;
    // The margins come first because they move the viewport, whose geometry places the strips.
    // With a font height of 16 each strip shown takes 18 pixels, and a hidden one takes 0.
    setViewportMargins(0, lineState_.isEmpty() ? 0 : height, 0, capturePath_.isEmpty() ? 0 : height);
    placeCaptureStrip();
    if (lineState_.isEmpty())
        return;
    const QRect view = viewport()->geometry();
    lineStrip_->setGeometry(view.left(), view.top() - height, view.width(), height);
    // Shortened anew from the full text, so a wider window shows more of it again. The 6 pixels
    // leave room for the padding.
    lineStrip_->setText(lineStrip_->fontMetrics().elidedText(lineState_, Qt::ElideMiddle, view.width() - 6));
}

void ReplyLog::resizeEvent(QResizeEvent *event) {
    QListWidget::resizeEvent(event);
    placeStrips();
}

void ReplyLog::placeCaptureStrip() {
    if (capturePath_.isEmpty())
        return;
    const QRect view = viewport()->geometry();
    const int height = fontMetrics().height() + 2;
    // QRect's bottom is its last row inside: a viewport at top 0 with height 100 has bottom 99, so
    // the strip starts at 100.
    captureStrip_->setGeometry(view.left(), view.bottom() + 1, view.width(), height);
    const QString text = QStringLiteral("\u25CF Capture: ") + capturePath_;
    captureStrip_->setText(fontMetrics().elidedText(text, Qt::ElideMiddle, view.width() - 6));
}

} // namespace console

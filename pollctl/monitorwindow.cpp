/*
 * Draws a grid of terminal cells on a board and lets the operator choose the polled range and the
 * port from drop-down lists. The constructor makes the template cell and fills the lists;
 * buildGrid then copies the template for each address, and LayoutTermGrid places and shows the
 * cells. The range handlers write the start into shared(), and UpdateRange works out the last
 * address from it and shows or hides the cells that changed. The cell setters do nothing until
 * gridBuilt() holds. openBeside places the window next to its host and corrects the place once the
 * host has its frame.
 */
#include "pollctl/monitorwindow.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/widgets.h"
#include "pollctl/module1.h"
#include "pollctl/pollworker.h"
#include "pollctl/shared.h"
#include "pollctl/termcell.h"
#include "ui_monitorwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace pollctl {

namespace {
// Pixels per drawing unit. The cell geometry from module1.h is in units and must be multiplied by
// this before it reaches a widget.
constexpr int U = MonitorWindow::kUnit;
// Position of "up to 254" in the list filled by buildLists. A typed count overwrites this entry,
// so it has to stay the last one, which selectLastEntry selects.
constexpr int kLastRangeEntry = 8;
// Position of "250 term.", which UpdateRange overwrites with the real count when the range is
// capped.
constexpr int kCappedRangeEntry = 7;

// fromRgb ignores the alpha byte, so a plain 0xRRGGBB value gives an opaque colour.
QColor rgb(uint32_t c) { return QColor::fromRgb(c); }

void setFill(QWidget *w, QPalette::ColorRole role, uint32_t c) {
    QPalette pal = w->palette();
    pal.setColor(role, rgb(c));
    w->setPalette(pal);
}

std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }

QString rangeText(int count, bool typed) {
    return (typed ? QString::fromStdString(common::signedNumberText(count)) : QString::number(count)) +
           QStringLiteral(" term.");
}

QString fromText(int first) { return QStringLiteral("from:%1 polling:").arg(first); }

// The window manager's frame around a window; none before it is framed.
QMargins frameMarginsOf(const QWidget *w) {
    // Before framing both rectangles are equal and all four margins come out 0, so callers use
    // isNull() as the test for "not framed yet".
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Silver with a grey vertical line every 4 pixels from the left edge: at the 48 pixels used here,
// 12 lines at x = 0, 4, up to 44.
QPixmap fixedBitmap(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(rgb(colour::silver));
    QPainter p(&pm);
    p.setPen(rgb(colour::grey));
    for (int x = 0; x < w; x += 4)
        p.drawLine(x, 0, x, h - 1);
    return pm;
}
} // namespace

MonitorWindow::MonitorWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MonitorWindow>()) {
    setFont(platform::formFont());
    ui->setupUi(this);
    // Holds for a unit of 2 and no other, so changing kUnit also means resizing the board in the
    // form.
    static_assert(U * 528 == 1056 && U * 110 == 220, "the form's board is the drawn size");
    // The template of the grid's cells, beneath the other controls as the grid is.
    auto *templ = new TermCell(0, ui->board);
    templ->setObjectName(QStringLiteral("lblTermStatus_0"));
    templ->setText(QStringLiteral("01"));
    QFont cellFont = templ->font();
    // A pixel size, not a point size, keeps the text in proportion to a cell whose size is fixed
    // in pixels, whatever the screen's resolution.
    cellFont.setPixelSize(10);
    templ->setFont(cellFont);
    // Cell 1 starts at unit (14, 3), so at pixel (28, 6), and measures 20 by 26 pixels. buildGrid
    // copies this size to the other cells.
    templ->setGeometry(U * cellLeft(1), U * cellTop(1), U * 10, U * 13);
    templ->lower();
    cells_[0] = templ;

    buildIndicators();
    buildLists();
}

MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::buildIndicators() {
    ui->Picture1->setPixmap(fixedBitmap(U * 24, U * 12));
    // The first fill is done directly because setShapeColour returns early for the colour already
    // held in shapeColour_.
    setFill(ui->Shape1, QPalette::Window, shapeColour_);
    QPalette pal = ui->lblCurrentAddress->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, rgb(colour::grey));
    ui->lblCurrentAddress->setPalette(pal);
    showFrameCounts(shared().frames);
}

void MonitorWindow::buildLists() {
    for (QComboBox *list : {ui->cmbPort, ui->cmbSpeed, ui->cmbRTSmode, ui->cmbFrom, ui->cmbAddrRange})
        list->installEventFilter(this);
    for (QComboBox *list : {ui->cmbFrom, ui->cmbAddrRange}) {
        // Enter reads what was typed: no completion from the entries ("1" is not "10 term.").
        list->setCompleter(nullptr);
        // Enter may reach the filter through the list or through its inner line edit, so both are
        // watched. lineEdit() is null for a list that is not editable, so the form must keep these
        // two editable.
        list->lineEdit()->installEventFilter(this);
    }

    // cmbPortClick takes the port from the entry's position plus one, so the ports must stay in
    // order without gaps.
    for (int p = 1; p <= 4; ++p)
        ui->cmbPort->addItem(QStringLiteral("Com%1").arg(p), p);
    for (const char *s : {"57600", "38400", "19200", "9600"})
        ui->cmbSpeed->addItem(QLatin1String(s));
    for (const char *s : {"o", "n", "e"})
        ui->cmbRTSmode->addItem(QLatin1String(s));
    // The number beside each text is the count UpdateRange reads; the text itself is for display.
    // selectInitialRange picks the 50 by its position, 3.
    const std::pair<const char *, int> ranges[] = {{"5 term.", 5},     {"10 term.", 10},   {"20 term.", 20},
                                                   {"50 term.", 50},   {"100 term.", 100}, {"150 term.", 150},
                                                   {"200 term.", 200}, {"250 term.", 250}, {"up to 254", 254}};
    for (const auto &[text, count] : ranges)
        ui->cmbAddrRange->addItem(QLatin1String(text), count);
    // A start of 0 marks the placeholder, which has no address of its own. It must stay last, as
    // cmbFromKeyEnter stores a typed start in the last entry.
    const std::pair<const char *, int> starts[] = {{"   from:1 polling:", 1},  {" from:51 polling:", 51},
                                                   {"from:101 polling:", 101}, {"from:151 polling:", 151},
                                                   {"from:201 polling:", 201}, {"from:xxx polling:", 0}};
    for (const auto &[text, start] : starts)
        ui->cmbFrom->addItem(QLatin1String(text), start);
    // Adding the first entry to an empty list selects it; this clears that, so no port, speed or
    // range looks chosen before one is.
    for (QComboBox *list : {ui->cmbPort, ui->cmbSpeed, ui->cmbRTSmode, ui->cmbFrom, ui->cmbAddrRange})
        list->setCurrentIndex(-1);

    // activated comes from the operator's choice and not from setCurrentIndex, so code that
    // selects an entry has to call the handler itself, as selectInitialRange does.
    connect(ui->cmbAddrRange, &QComboBox::activated, this, &MonitorWindow::cmbAddrRangeClick);
    connect(ui->cmbFrom, &QComboBox::activated, this, &MonitorWindow::cmbFromClick);
    connect(ui->cmbPort, &QComboBox::activated, this, &MonitorWindow::cmbPortClick);
    connect(ui->cmbSpeed, &QComboBox::activated, this, &MonitorWindow::cmbSpeedClick);
    connect(ui->cmbRTSmode, &QComboBox::activated, this, &MonitorWindow::cmbRTSmodeClick);
}

void MonitorWindow::buildGrid() {
    // Makes a second call harmless; otherwise a second set of cells would be put on the board over
    // the first.
    if (gridBuilt())
        return;
    const QFont cellFont = cells_[0]->font();
    for (int i = 1; i <= kMaxAddress; ++i) {
        auto *c = new TermCell(i, ui->board);
        c->setObjectName(QStringLiteral("lblTermStatus_%1").arg(i));
        c->setFont(cellFont);
        c->setText(cells_[0]->text());
        c->resize(cells_[0]->size());
        c->installEventFilter(this);
        connect(c, &platform::ClickLabel::clicked, this, [this, i] { lblTermStatusClick(i); });
        cells_[i] = c;
    }
}

// Selects 50 terminals, then start 1. The second handler runs UpdateRange again, which reads the
// count entry selected just before.
void MonitorWindow::selectInitialRange() {
    ui->cmbAddrRange->setCurrentIndex(3);
    cmbAddrRangeClick();
    ui->cmbFrom->setCurrentIndex(0);
    cmbFromClick();
}

void MonitorWindow::LayoutTermGrid() {
    cells_[0]->hide();
    ui->Picture1->lower();
    const TarnexShared &s = shared();
    // Does nothing before buildGrid. The unit formula wraps after 50 cells: cell 50 is at pixel
    // (1008, 6), cell 51 at (28, 32).
    for (int i = 1; i <= kMaxAddress && gridBuilt(); ++i) {
        QLabel *c = cells_[i];
        c->move(U * cellLeft(i), U * cellTop(i));
        resetCell(i);
        // The last cell stays visible even outside the range, since the sweep goes to address 254
        // once after the range's end.
        c->setVisible((i >= s.firstAddress && i <= s.lastAddress) || i == kMaxAddress);
        c->raise();
    }
}

void MonitorWindow::UpdateRange() {
    TarnexShared &s = shared();
    // While this is set, the two range click handlers return at once, so changing the entries
    // below cannot start another update.
    rangeUpdating = true;
    const int index = ui->cmbAddrRange->currentIndex();
    // Must be read before lastAddress is overwritten, as the cells to hide and show follow from
    // the old and new ends. The matching prevFirst is saved by the start handlers before they
    // change firstAddress.
    prevLast = s.lastAddress;
    const RangeUpdate r =
        updateRange(s.firstAddress, index >= 0 ? ui->cmbAddrRange->itemData(index).toInt() : 50, prevFirst,
                    prevLast);
    s.lastAddress = r.last;
    // The chosen count ran past the highest address, so the list shows what is really polled. With
    // start 201 and last address 253 the entry becomes 253 - 201 + 1 = 53 terminals.
    if (r.capped) {
        ui->cmbAddrRange->setCurrentIndex(kCappedRangeEntry);
        const int count = s.lastAddress - s.firstAddress + 1;
        ui->cmbAddrRange->setItemData(kCappedRangeEntry, count);
        ui->cmbAddrRange->setItemText(kCappedRangeEntry, rangeText(count, false));
    }
    // A span with from above to, such as the default 1 and 0, is empty and its loop does not run.
    if (gridBuilt()) {
        // The end of the range first, then its start, as the two may overlap.
        for (int i = r.hideAtEnd.from; i <= r.hideAtEnd.to; ++i)
            cells_[i]->hide();
        for (int i = r.showAtEnd.from; i <= r.showAtEnd.to; ++i) {
            cells_[i]->show();
            // A terminal already known to be alive gets its blue mark as soon as its cell enters
            // the range, without waiting for its next poll.
            if (s.tables.termAlive[i] != 0)
                setCellText(i, QString::fromStdString(twoDigitMark(i)), colour::blue);
            else
                resetCell(i);
        }
        for (int i = r.hideAtStart.from; i <= r.hideAtStart.to; ++i)
            cells_[i]->hide();
        for (int i = r.showAtStart.from; i <= r.showAtStart.to; ++i) {
            cells_[i]->show();
            resetCell(i);
        }
    }
    rangeUpdating = false;
}

void MonitorWindow::cmbAddrRangeClick() {
    if (rangeUpdating)
        return;
    UpdateRange();
    TarnexShared &s = shared();
    // Has to follow UpdateRange, which sets the lastAddress used here.
    s.pollsPerTick = CalcPollsPerPeriod(s.firstAddress, s.lastAddress);
    focusPicture();
}

void MonitorWindow::cmbAddrRangeKeyEnter() {
    // An entry below 1 turns into the usual 50.
    const int n = typedRangeCount(common::readWholeNumber(latin1(ui->cmbAddrRange->currentText())));
    rangeUpdating = true;
    // UpdateRange reads the count from the selected entry, so the last entry is selected and given
    // the typed count before the call. UpdateRange also clears rangeUpdating at its end.
    selectLastEntry(ui->cmbAddrRange);
    ui->cmbAddrRange->setItemData(kLastRangeEntry, n);
    ui->cmbAddrRange->setItemText(kLastRangeEntry, rangeText(n, true));
    UpdateRange();
    focusPicture();
}

void MonitorWindow::cmbFromClick() {
    if (rangeUpdating)
        return;
    TarnexShared &s = shared();
    // Saved before firstAddress changes, so that UpdateRange can tell which cells leave or enter
    // at the start of the range.
    prevFirst = s.firstAddress;
    const int index = ui->cmbFrom->currentIndex();
    const int start = index >= 0 ? ui->cmbFrom->itemData(index).toInt() : 0;
    if (start >= 1) {
        s.firstAddress = static_cast<int16_t>(start);
    } else {
        // The placeholder entry has no start of its own: it keeps and shows the one in force.
        ui->cmbFrom->setItemText(index, fromText(s.firstAddress));
    }
    UpdateRange();
    focusPicture();
    // Puts the count list back above the start list, which eventFilter raised when it got the
    // focus.
    ui->cmbAddrRange->raise();
}

void MonitorWindow::cmbFromKeyEnter() {
    TarnexShared &s = shared();
    prevFirst = s.firstAddress;
    const int first = typedRangeStart(common::readWholeNumber(latin1(ui->cmbFrom->currentText())), prevFirst);
    s.firstAddress = static_cast<int16_t>(first);
    rangeUpdating = true;
    selectLastEntry(ui->cmbFrom);
    // The last entry now carries a real start, so choosing it later selects that address instead
    // of acting as the placeholder.
    ui->cmbFrom->setItemData(ui->cmbFrom->currentIndex(), first);
    ui->cmbFrom->setItemText(ui->cmbFrom->currentIndex(), fromText(first));
    UpdateRange();
    focusPicture();
    ui->cmbAddrRange->raise();
}

void MonitorWindow::cmbPortClick() {
    TarnexShared &s = shared();
    const int p = ui->cmbPort->currentIndex() + 1;
    // Without an RTS mode or a selected entry the line is left alone, and the polls are not waited
    // for either.
    if (s.rtsMode > 0 && p >= 1) {
        waitForPolls();
        auto &line = linklibs::Vel58c::instance();
        if (s.lineReady) {
            line.ResetV58();
            // InitV58 returning 0 means the port was opened. s.port changes only then, so after a
            // failure it still names the old port, which is initialised again and shown in the
            // list.
            if (line.InitV58(p, s.rtsMode, kMaxAddress, 0) == 0) {
                s.port = p;
            } else {
                line.InitV58(s.port, s.rtsMode, kMaxAddress, 0);
                platform::showComboText(ui->cmbPort, QStringLiteral("Com%1").arg(s.port));
            }
        } else if (line.InitV58(p, s.rtsMode, kMaxAddress, 0) == 0) {
            s.lineReady = true;
            s.port = p;
        }
    }
    focusPicture();
    ui->cmbPort->lower();
}

void MonitorWindow::cmbSpeedClick() {
    focusPicture();
    ui->cmbSpeed->lower();
    ui->cmbPort->lower();
}

// Each lower() goes beneath the one before, so the order of the calls sets the stacking: port at
// the bottom, speed above it, RTS mode above both.
void MonitorWindow::cmbRTSmodeClick() {
    focusPicture();
    ui->cmbRTSmode->lower();
    ui->cmbSpeed->lower();
    ui->cmbPort->lower();
}

void MonitorWindow::lblTermStatusClick(int index) {
    TarnexShared &s = shared();
    // One click is held at a time: while clickedAddress is not 0, further clicks are dropped.
    if (s.clickedAddress != 0 || !isTerminalAddress(index))
        return;
    setCellWindowBackground(index);
    // The click is stored as a negative address, so cell 17 gives -17.
    s.clickedAddress = static_cast<int16_t>(-index);
}

void MonitorWindow::lblTermStatusMouseMove(int index) {
    // The address check comes first because it guards the index into termAlive. The tip pads to
    // three digits: address 7 reads "Terminal: [007]".
    if (isTerminalAddress(index) && gridBuilt() && shared().tables.termAlive[index] != 0)
        cells_[index]->setToolTip(QStringLiteral("Terminal: [%1]").arg(index, 3, 10, QLatin1Char('0')));
}

TermCell *MonitorWindow::cell(int address) const {
    // 0 gives the template cell; an address outside 0 to kMaxAddress gives nullptr, which the
    // caller must check.
    return address >= 0 && address <= kMaxAddress ? cells_[address] : nullptr;
}

void MonitorWindow::setCellLook(int address, CellLook look, bool greyBackground) {
    switch (look) {
    // Keeps text and text colour, yet the background below may still turn grey, as the two are
    // independent.
    case CellLook::Unchanged:
        break;
    case CellLook::Absent:
        setCellText(address, QString::fromLatin1(kAbsentText), lookColour(look));
        break;
    case CellLook::Fault:
        setCellText(address, QString::fromLatin1(kFaultText), lookColour(look));
        break;
    case CellLook::MarkYellow:
    case CellLook::MarkBlue:
    case CellLook::MarkGreen:
        setCellText(address, QString::fromStdString(twoDigitMark(address)), lookColour(look));
        break;
    }
    if (greyBackground)
        setCellBackground(address, colour::grey);
}

void MonitorWindow::resetCell(int address) {
    // Resets text and text colour; a background set earlier stays.
    setCellText(address, QString::fromLatin1(kAbsentText), colour::lightYellow);
}

void MonitorWindow::setCellText(int address, const QString &text, uint32_t textColour) {
    // Addresses without a cell, and calls made before buildGrid, are ignored here, so callers such
    // as setCellLook need no check of their own.
    if (!isTerminalAddress(address) || !gridBuilt())
        return;
    cells_[address]->setText(text);
    setCellTextColour(address, textColour);
}

void MonitorWindow::setCellTextColour(int address, uint32_t textColour) {
    if (isTerminalAddress(address) && gridBuilt())
        cells_[address]->setTextColour(textColour);
}

void MonitorWindow::setCellBackground(int address, uint32_t background) {
    if (isTerminalAddress(address) && gridBuilt())
        cells_[address]->setBackColour(background);
}

void MonitorWindow::setCellWindowBackground(int address) {
    // rgb() carries alpha in its top byte; the mask removes it, so 0xFFF0F0F0 becomes 0xF0F0F0.
    setCellBackground(address, QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFFu);
}

void MonitorWindow::setShapeColour(uint32_t c) {
    if (c == shapeColour_)
        return;
    shapeColour_ = c;
    setFill(ui->Shape1, QPalette::Window, c);
}

void MonitorWindow::showCurrentAddress(const QString &text) {
    ui->lblCurrentAddress->setText(text);
    ui->lblCurrentAddress->show();
}

void MonitorWindow::hideCurrentAddress() { ui->lblCurrentAddress->hide(); }

void MonitorWindow::setCurrentAddressText(const QString &text) { ui->lblCurrentAddress->setText(text); }

void MonitorWindow::showPort(int port) {
    // A port without an entry is shown all the same: 7 appears as "Com7" with nothing selected.
    platform::showComboText(ui->cmbPort, port >= 1 ? QStringLiteral("Com%1").arg(port) : QString());
}

void MonitorWindow::showSpeed(int index) {
    // An index outside the list clears the selection instead of leaving an old speed on show.
    ui->cmbSpeed->setCurrentIndex(index >= 0 && index <= 3 ? index : -1);
}

void MonitorWindow::showRTSmode(int mode) {
    ui->cmbRTSmode->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : -1);
}

void MonitorWindow::showLastAddress(int address) {
    // Changes the visible text alone. The selected entry and its count stay, and UpdateRange goes
    // on reading those.
    ui->cmbAddrRange->setEditText(QStringLiteral("to:%1").arg(address));
}

void MonitorWindow::showFirstAddress(int address) {
    ui->cmbFrom->setEditText(QStringLiteral("from:%1 polling").arg(address, 3, 10, QLatin1Char('0')));
}

void MonitorWindow::showFrameCounts(const FrameCounts &counts) {
    ui->lblFrames->setText(QStringLiteral("Frames sent: %1  answered: %2  lost: %3  no terminal: %4")
                           .arg(counts.sent)
                           .arg(counts.answered)
                           .arg(counts.lost)
                           .arg(counts.noTerminal));
}

void MonitorWindow::focusPicture() {
    // A hidden widget given the focus would take it when the window is next shown, so the call is
    // skipped then.
    if (isVisible())
        ui->Picture1->setFocus();
}

void MonitorWindow::selectLastEntry(QComboBox *list) { list->setCurrentIndex(list->count() - 1); }

void MonitorWindow::openBeside(QWidget *host) {
    const bool opening = !isVisible();
    // A window already open stays where the operator has it; placing happens only on opening and
    // with a host. Without placing, it counts as clear of the host.
    const bool clear = !opening || !host || placeBeside(host);
    show();
    if (!clear)
        activateWindow(); // in front of the host it lies over
    if (opening && host)
        watchUntilFramed(host->window());
}

// The window manager frames a window some time after it is shown and moves it by its
// frame; a place computed before that may lie under the host's title bar or its lower edge.
void MonitorWindow::watchUntilFramed(QWidget *host) {
    // Removes the filter from an earlier host first, so that at most one host is watched.
    stopWatchingHost();
    if (!frameMarginsOf(host).isNull())
        return;
    unframedHost_ = host;
    // Some hosts may never get a frame. After three seconds the next event from the host ends the
    // watch instead of moving the monitor.
    framingBound_ = QDeadlineTimer(3000);
    host->installEventFilter(this);
}

void MonitorWindow::stopWatchingHost() {
    if (unframedHost_)
        unframedHost_->removeEventFilter(this);
    unframedHost_ = nullptr;
}

bool MonitorWindow::placeBeside(QWidget *host) {
    host = host->window();
    QScreen *screen = host->screen();
    if (!screen)
        return true;
    // A window manager frames the window only once it is up: until then the host's frame
    // stands for the monitor's. The place is given as the window's own area, which the
    // frame then wraps, so the frame lands where it was placed.
    QMargins frame = frameMarginsOf(this);
    if (frame.isNull())
        frame = frameMarginsOf(host);
    // Placement works with framed sizes: with a frame of 1 pixel at the sides and bottom and 30 on
    // top, a board of 1056 by 220 needs 1058 by 251.
    const QSize drawn = ui->board->size().grownBy(frame);
    // Smaller than this the window would show too little of the grid to be of use beside
    // the host, even scrolling; it then opens over the host instead.
    const QSize least = drawn.boundedTo(QSize(U * 60, U * 40));
    const QRect hostFrame = host->frameGeometry();
    const QRect room = screen->availableGeometry();
    QRect place = platform::placeBesideOrBelow(drawn, hostFrame, room, least);
    QSize largest = ui->board->size();
    // A horizontal scroll bar will appear and would cover the lowest part of the grid, so the
    // place is worked out again with the bar's height added.
    if (place.width() < drawn.width()) {
        // Narrower than the grid: room for the scroll bar below it too, where there is some.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        place = platform::placeBesideOrBelow(drawn + QSize(0, bar), hostFrame, room, least);
        largest += QSize(0, bar);
    }
    // Set before the geometry, because setGeometry is limited by the maximum and a smaller one
    // from an earlier placing would cut the window.
    setMaximumSize(largest);
    setGeometry(place.marginsRemoved(frame));
    // The window manager keeps the monitor above the console it belongs to; it reads that
    // when the window is shown.
    if (!windowHandle())
        create();
    if (windowHandle() && host->windowHandle())
        windowHandle()->setTransientParent(host->windowHandle());
    // False tells the caller that the monitor covers part of the host and should be activated to
    // be seen.
    if (!place.intersects(hostFrame))
        return true;
    raise();
    return false;
}

void MonitorWindow::closeEvent(QCloseEvent *event) {
    // Closing only hides the window, so its cells and lists survive until openBeside shows it
    // again.
    event->ignore();
    hide();
}

bool MonitorWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == unframedHost_.data()) {
        const QEvent::Type type = event->type();
        if (framingBound_.hasExpired() || !isVisible()) {
            stopWatchingHost();
        } else if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) {
            QWidget *host = unframedHost_;
            // Placed again before the frame is tested, so the event that brings the frame still
            // causes one last move with the true margins.
            if (!placeBeside(host))
                activateWindow();
            if (!frameMarginsOf(host).isNull())
                stopWatchingHost();
        }
        // The host must still handle its own events, so none is swallowed.
        return false;
    }
    switch (event->type()) {
    case QEvent::Enter:
        if (auto *c = qobject_cast<TermCell *>(watched))
            lblTermStatusMouseMove(c->index());
        break;
    case QEvent::FocusIn:
        if (auto *list = qobject_cast<QComboBox *>(watched))
            list->raise();
        break;
    case QEvent::FocusOut:
        // Restores the stacking that FocusIn changed when the start list was raised.
        if (watched == ui->cmbFrom)
            ui->cmbAddrRange->raise();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            break;
        if (watched == ui->cmbAddrRange || watched == ui->cmbAddrRange->lineEdit()) {
            cmbAddrRangeKeyEnter();
            // Swallowing Enter keeps it from the list's own handling, which could add the typed
            // text as a new entry and so change which entry is last.
            return true;
        }
        if (watched == ui->cmbFrom || watched == ui->cmbFrom->lineEdit()) {
            cmbFromKeyEnter();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pollctl

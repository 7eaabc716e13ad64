/*
 * Drives the serial poller library from a small control with a timer. Each tick plans addresses
 * with planPoll and polls them on the shared worker or directly; both ways end in pollDone, which
 * updates the frame counts, the status tables, the grid and the host's events. The settings and
 * tables lie in shared(), so several controls work on the same ones. Direct library calls come
 * after waitForPolls, which hands over the results still outstanding first. Starting and stopping
 * from code and from a click meet in ckRunPollingClick.
 */
#include "pollctl/tarnex.h"

#include "common/linespeeds.h"
#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "pollctl/module1.h"
#include "pollctl/monitorwindow.h"
#include "pollctl/pollworker.h"
#include "pollctl/shared.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace pollctl {

namespace {
constexpr int kPollBufferLength = 121;
constexpr int kSendPollBufferLength = 128;
// Kept as the timer's interval while polling is stopped. SendMessage starts the timer with it
// again, and such ticks serve just the clicks in the grid, as polling is false.
constexpr int kStoppedTimerInterval = 200;
const QString kSetupTitle = QStringLiteral("ClassPoller:SetupVEL58");

linklibs::Vel58c &line() { return linklibs::Vel58c::instance(); }

void tell(QWidget *owner, const QString &text, const QString &title) {
    platform::ui().message(text, title, platform::MessageIcon::None, platform::MessageButtons::Ok, owner);
}

QString currentText(int address) { return QStringLiteral("current:%1").arg(address); }
} // namespace

Tarnex::Tarnex(QWidget *parent) : QWidget(parent) {
    shared().resetForNewControl();
    // Room for the 121 fill characters and the closing zero, so refilling the buffer in pollOnce
    // needs no new memory.
    pollBuffer_.reserve(kPollBufferLength + 1);
    buildFace();
}

Tarnex::~Tarnex() {
    if (handlersSet_) {
        // The worker outlives this control and its handlers capture this, so outstanding results
        // are delivered while the object is still whole, and the handlers are removed before it
        // goes.
        waitForPolls();
        if (PollWorker *w = pollWorker())
            w->setHandlers(nullptr, nullptr);
    }
    // The QPointer turns null with the window. Another control's monitorReady then gives false
    // even though its monitorLoaded is still set, and it loads a new window when it next needs
    // one.
    delete shared().monitor.data();
}

void Tarnex::buildFace() {
    setFixedSize(186, 48);
    setFont(platform::formFont());
    Label1 = new platform::ClickLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(QStringLiteral("VEL58"));
    Label1->setToolTip(QStringLiteral("Open/Close Terminal monitor"));
    // Without Impact the font matcher may substitute a symbol font; a bold face reads the same.
    QFont labelFont = Label1->font();
    if (QFontDatabase::hasFamily(QStringLiteral("Impact")))
        labelFont.setFamily(QStringLiteral("Impact"));
    else
        labelFont.setBold(true);
    labelFont.setPointSize(12);
    Label1->setFont(labelFont);
    Label1->setGeometry(28, 2, 60, 20);

    pctVEL58 = new QLabel(this);
    pctVEL58->setObjectName(QStringLiteral("pctVEL58"));
    pctVEL58->setGeometry(2, 2, 22, 20);
    QPixmap bitmap(22, 20);
    bitmap.fill(QColor::fromRgb(0xC0C0C0));
    QPainter(&bitmap).drawRect(2, 2, 17, 15);
    pctVEL58->setPixmap(bitmap);

    ckRunPolling = new QCheckBox(QStringLiteral("Run"), this);
    ckRunPolling->setObjectName(QStringLiteral("ckRunPolling"));
    ckRunPolling->setToolTip(QStringLiteral("On/Off automatic polling"));
    ckRunPolling->setGeometry(92, 2, 50, 20);

    ckFixedAddress = new QCheckBox(QStringLiteral("FixAddress"), this);
    ckFixedAddress->setObjectName(QStringLiteral("ckFixedAddress"));
    ckFixedAddress->setToolTip(QStringLiteral("Fix Terminal polling"));
    ckFixedAddress->setGeometry(2, 25, 90, 20);

    txtPollThis = new QLineEdit(QStringLiteral(" 1"), this);
    txtPollThis->setObjectName(QStringLiteral("txtPollThis"));
    txtPollThis->setToolTip(QStringLiteral("Terminal number"));
    txtPollThis->setGeometry(94, 25, 40, 20);

    cmdOnePolling = new QPushButton(QStringLiteral("&Poll"), this);
    cmdOnePolling->setObjectName(QStringLiteral("cmdOnePolling"));
    cmdOnePolling->setGeometry(138, 24, 46, 22);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    // Connected last, so that building the face runs none of the handlers.
    connect(Label1, &platform::ClickLabel::clicked, this, &Tarnex::Label1Click);
    // toggled also fires when setChecked changes the box from code. StartPolling, StopPolling and
    // RemoteStart rely on that to reach ckRunPollingClick.
    connect(ckRunPolling, &QCheckBox::toggled, this, &Tarnex::ckRunPollingClick);
    connect(ckFixedAddress, &QCheckBox::toggled, this, &Tarnex::ckFixedAddressClick);
    connect(txtPollThis, &QLineEdit::textChanged, this, &Tarnex::txtPollThisChange);
    connect(cmdOnePolling, &QPushButton::clicked, this, &Tarnex::cmdOnePollingClick);
    connect(Timer1, &QTimer::timeout, this, &Tarnex::Timer1Tick);
}

MonitorWindow *Tarnex::monitor() const { return shared().monitor.data(); }

// Gives a window that may still lack its grid and list values. That is enough for showing a text
// or moving it; code that needs the grid checks monitorReady and calls LoadMonitor.
MonitorWindow *Tarnex::ensureMonitorWindow() {
    if (!shared().monitor)
        shared().monitor = new MonitorWindow();
    return shared().monitor.data();
}

bool Tarnex::monitorReady() const { return monitorLoaded && monitor() && monitor()->gridBuilt(); }

void Tarnex::setCurrentAddressText(const QString &text) { ensureMonitorWindow()->setCurrentAddressText(text); }

// The interval is stored even when the timer is being stopped, because SendMessage reads it back
// to start the timer again. Starting a running timer counts its interval afresh.
void Tarnex::setTimer1(bool enabled, int interval) {
    timer1Enabled_ = enabled;
    timer1Interval_ = interval;
    // A timer without an interval counts as enabled but never fires.
    if (enabled && interval > 0)
        Timer1->start(interval);
    else
        Timer1->stop();
}

// --- monitor window -------------------------------------------------------------------

void Tarnex::LoadMonitor() {
    MonitorWindow *m = ensureMonitorWindow();
    // The cells have to exist before they can be laid out and before the range is shown on them.
    m->buildGrid();
    m->selectInitialRange();
    m->LayoutTermGrid();
    const TarnexShared &s = shared();
    m->showPort(s.port);
    m->showSpeed(s.speedIndex);
    m->showRTSmode(s.rtsMode);
    // Set last: during a control's first load the property setters still find monitorReady false
    // and change just the shared values, not the lists.
    monitorLoaded = true;
}

void Tarnex::ShowMonitor() {
    if (!monitorReady())
        LoadMonitor();
    monitor()->openBeside(window());
    // Laid out once more because openBeside may have given the window another size.
    monitor()->LayoutTermGrid();
}

// Polling goes on while the window is hidden, and no window is made just to hide it.
void Tarnex::HideMonitor() {
    if (MonitorWindow *m = monitor())
        m->hide();
}

// A window not made yet is not shown either: asking its size makes none.
short Tarnex::FormWidth() {
    MonitorWindow *m = monitor();
    return m && m->isVisible() ? static_cast<short>(m->frameGeometry().width()) : kHiddenMonitorSize;
}

short Tarnex::FormHeight() {
    MonitorWindow *m = monitor();
    return m && m->isVisible() ? static_cast<short>(m->frameGeometry().height()) : kHiddenMonitorSize;
}

// Makes the window if there is none yet, but does not show it.
void Tarnex::MoveTo(short &Left, short &Top) { ensureMonitorWindow()->move(Left, Top); }

// --- polling --------------------------------------------------------------------------

void Tarnex::StartPolling() {
    TarnexShared &s = shared();
    if (!monitorReady())
        LoadMonitor();
    s.pollsPerTick = CalcPollsPerPeriod(s.firstAddress, s.lastAddress);
    TimerInterval = 50;
    // Called from code with the box clear, this runs ckRunPollingClick, which calls StartPolling a
    // second time. The inner call finds the box checked and runs through; the outer one then
    // repeats the same settings. That is how the shared running flag gets set on this path too.
    if (!ckRunPolling->isChecked())
        ckRunPolling->setChecked(true);
    if (cmdOnePolling->isEnabled())
        cmdOnePolling->setEnabled(false);
    monitor()->hideCurrentAddress();
    pollCounter = 1;
    s.frames = FrameCounts{};
    monitor()->showFrameCounts(s.frames);
    s.polling = true;
    setTimer1(true, TimerInterval);
}

void Tarnex::StopPolling() {
    TarnexShared &s = shared();
    // Both flags are cleared before the wait. waitForPolls may run the idle handler, which would
    // otherwise send a missed batch to the line after the stop.
    s.polling = false;
    tickMissed_ = false;
    waitForPolls();
    setTimer1(false, kStoppedTimerInterval);
    ensureMonitorWindow()->setShapeColour(colour::lightOrange);
    // As in StartPolling, unchecking the box calls StopPolling once more through the handler; by
    // then the box is clear, so it ends there.
    if (ckRunPolling->isChecked())
        ckRunPolling->setChecked(false);
    if (!cmdOnePolling->isEnabled())
        cmdOnePolling->setEnabled(true);
    ensureMonitorWindow()->showCurrentAddress(currentText(s.curAddress));
}

void Tarnex::ckRunPollingClick() {
    TarnexShared &s = shared();
    if (ckRunPolling->isChecked()) {
        // StartPolling disables the button again and StopPolling enables it, so it ends up usable
        // while polling is stopped.
        cmdOnePolling->setEnabled(true);
        s.curAddress = 1;
        // The answer counters start afresh but termState stays, so a plain stop and start keeps
        // what is known of each address.
        s.tables.termAlive.fill(0);
        StartPolling();
        s.running = true;
    } else {
        cmdOnePolling->setEnabled(false);
        StopPolling();
        s.running = false;
    }
}

void Tarnex::Timer1Tick() {
    TarnexShared &s = shared();
    MonitorWindow *m = monitor();
    // A click is worked off over two ticks. With clickedAddress -7, the first tick turns it into
    // 7, makes 7 the current address, emits AddressClick(7) and colours its text yellow. The
    // second tick sets the grey backgrounds and returns clickedAddress to 0.
    if (s.clickedAddress < 0) {
        const int16_t a = static_cast<int16_t>(-s.clickedAddress);
        s.clickedAddress = a;
        s.curAddress = a;
        setCurrentAddressText(currentText(a));
        emit AddressClick(a);
        txtPollThis->setText(QString::number(a));
        if (m)
            m->setCellTextColour(a, colour::yellow);
    } else if (s.clickedAddress > 0) {
        if (m) {
            m->setCellBackground(s.curAddress, colour::grey);
            m->setCellTextColour(s.clickedAddress, colour::yellow);
            m->setCellBackground(s.clickedAddress, colour::grey);
        }
        s.clickedAddress = 0;
    }
    // Comes after the click, so planning in this same tick already starts from the clicked
    // address.
    if (s.polling) {
        // Asked at each tick, since the host may switch the worker on or off between ticks.
        if (PollWorker *w = pollWorker())
            pollOnWorker(*w);
        else
            for (int i = 0; i < s.pollsPerTick; ++i)
                pollOnce(true);
    }
}

// The tick's polls go to the worker; a tick that finds the last batch still on the line
// leaves one batch to follow it, so a slow line never gets a burst of late ticks.
void Tarnex::pollOnWorker(PollWorker &w) {
    // The handlers are set once per control, at its first batch, and run on the thread that owns
    // the worker.
    if (!handlersSet_) {
        w.setHandlers([this](const PolledTerminal &r) { pollDone(r.address, r.result, r.buffer); },
                      [this] {
                          // Runs after the last result of a batch. The missed flag is cleared
                          // before the new batch is planned, so one late tick is made up for once.
                          if (tickMissed_ && shared().polling) {
                              tickMissed_ = false;
                              if (PollWorker *again = pollWorker())
                                  pollOnWorker(*again);
                          }
                      });
        handlersSet_ = true;
    }
    // However many ticks come while the line is busy, they leave a single flag and so a single
    // extra batch.
    if (w.busy()) {
        tickMissed_ = true;
        return;
    }
    // The whole batch is planned here, not on the worker: planPoll changes the shared sweep state
    // without a lock, and just the addresses cross to the other thread.
    std::vector<int> addresses;
    for (int i = 0; i < shared().pollsPerTick; ++i)
        if (const int a = planPoll(true))
            addresses.push_back(a);
    w.submit(addresses, kPollBufferLength);
}

// Returns the address to poll now and moves the sweep on for the next call; 0 means that nothing
// is to be polled. With curAddress 7 chosen in the normal sweep it returns 7, and curAddress
// already holds the address after it.
int Tarnex::planPoll(bool automatic) {
    TarnexShared &s = shared();
    const PollChoice choice = choosePollAddress(PollThis, s.curAddress, IntensifAddress, pollCounter, automatic);
    // PollThis serves for one poll and is then used up.
    if (choice.fromPollThis)
        PollThis = 0;
    pollCounter = choice.pollCounter;
    // An address no terminal can have is not polled at all.
    if (!isTerminalAddress(choice.address))
        return 0;
    // In these cases the sweep stays where it is: a priority poll or an extra poll comes in
    // between, and a fixed address is to be polled again and again.
    if (choice.priority || pollCounter == 0 || !canIncrement)
        return choice.address;
    const SweepStep step = nextSweepAddress(choice.address, s.firstAddress, s.lastAddress);
    s.curAddress = step.next;
    // The end of each pass changes the indicator's colour, which shows that the sweep is alive.
    if (step.sweepEnded) {
        if (MonitorWindow *m = monitor())
            m->setShapeColour(nextSweepColour(m->shapeColour()));
    }
    return choice.address;
}

void Tarnex::countFrame(FrameOutcome outcome) {
    FrameCounts &f = shared().frames;
    f.count(outcome);
    if (MonitorWindow *m = monitor())
        m->showFrameCounts(f);
}

// Reads the state as it was before this result, so it has to run before updateTerminalFlag. Result
// 0 at an address in state 0 counts as noTerminal; the same result in another state counts as
// lost.
void Tarnex::countPoll(int address, int result) {
    const int16_t state = isTerminalAddress(address) ? shared().tables.termState[size_t(address)] : 0;
    countFrame(pollOutcome(result, state));
}

// The common end of worker polls and direct polls. The table is up to date before Received is
// emitted, so a host that looks at it there sees the new state.
void Tarnex::pollDone(int address, int result, const std::string &buffer) {
    countPoll(address, result);
    updateTerminalFlag(address, result);
    if (result == MessageWaiting)
        raiseReceived(buffer);
}

void Tarnex::OnePolling() { pollOnce(false); }

void Tarnex::pollOnce(bool automatic) {
    waitForPolls();
    const int address = planPoll(automatic);
    if (!address)
        return;
    // Filled anew for each poll, so nothing of an earlier message can remain behind a shorter one.
    // The zero added next is the one raiseReceived leaves off.
    pollBuffer_.assign(kPollBufferLength, '-');
    pollBuffer_.push_back('\0');
    // The buffer is passed by reference, so pollDone reads what PollTerm has written into it.
    pollDone(address, line().PollTerm(address, pollBuffer_.data()), pollBuffer_);
}

void Tarnex::raiseReceived(const std::string &buffer) {
    // The source byte goes to the host as the library gave it (a zero included); the host
    // decides what to ignore. The message starts at the second character.
    const std::string_view whole(buffer.data(), buffer.empty() ? 0 : buffer.size() - 1); // without the closing zero
    // The cast keeps high bytes positive: 0xFA gives source 250, not -6.
    const int source = whole.empty() ? 0 : static_cast<unsigned char>(whole.front());
    const std::string_view message = whole.empty() ? whole : linklibs::bufferText(whole.substr(1));
    // The text is copied into a QString here, so a host that polls again from its handler does not
    // change the message it was given.
    emit Received(static_cast<short>(source), QString::fromLatin1(message.data(), qsizetype(message.size())));
}

void Tarnex::updateTerminalFlag(int address, int result) {
    // Guards the table indexes below; results for other addresses are dropped.
    if (!isTerminalAddress(address))
        return;
    StatusTables &t = shared().tables;
    const StatusStep step = applyPollResult(t.termState[address], t.termAlive[address], result);
    // Stored before the event, so a StatusChanged handler finds the new state in the table.
    t.termState[address] = step.state;
    t.termAlive[address] = step.alive;
    if (MonitorWindow *m = monitor(); m && (step.look != CellLook::Unchanged || step.greyBackground))
        m->setCellLook(address, step.look, step.greyBackground);
    if (step.event >= 0)
        emit StatusChanged(static_cast<short>(address), step.event);
}

// The host's way to feed in a result of its own. Neither argument is changed, though both come by
// reference.
void Tarnex::UpdateTerminalFlag(short &address, short &V58response) { updateTerminalFlag(address, V58response); }

int Tarnex::pollThisNumber() const { return common::readWholeNumber(txtPollThis->text().toLatin1().toStdString()); }

void Tarnex::ckFixedAddressClick() {
    if (!ckFixedAddress->isChecked()) {
        // Lets planPoll move the sweep on again, from the address that was fixed.
        canIncrement = true;
        return;
    }
    canIncrement = false;
    TarnexShared &s = shared();
    const int n = pollThisNumber();
    // A number no terminal can have leaves the current address in force, and shown.
    if (isTerminalAddress(n)) {
        s.curAddress = static_cast<int16_t>(n);
        ensureMonitorWindow()->showCurrentAddress(QStringLiteral("current:") + txtPollThis->text());
    } else {
        ensureMonitorWindow()->showCurrentAddress(currentText(s.curAddress));
    }
}

// With the address fixed, the number in the box is polled next through PollThis. Otherwise the
// choice is left to planPoll, which may move curAddress on, so the address shown afterwards can be
// the next one rather than the one just polled.
void Tarnex::cmdOnePollingClick() {
    TarnexShared &s = shared();
    if (ckFixedAddress->isChecked()) {
        const int n = pollThisNumber();
        if (isTerminalAddress(n)) {
            PollThis = static_cast<int16_t>(n);
            s.curAddress = static_cast<int16_t>(n);
        }
    }
    OnePolling();
    setCurrentAddressText(currentText(s.curAddress));
}

void Tarnex::txtPollThisChange() {
    const QString text = txtPollThis->text();
    // An empty box is left alone so that a new number can be typed. A text reading as 0 becomes \"
    // 1\"; that calls this handler again, which then reads 1 and stops.
    if (!text.trimmed().isEmpty() && pollThisNumber() == 0)
        txtPollThis->setText(QStringLiteral(" 1"));
}

void Tarnex::Label1Click() { RemoteStart(); }

short Tarnex::SendMessage(short &address, QString &message) {
    short r0 = 0;
    // No tick may put polls of its own between the poll and the message; the interval is kept for
    // the restart below.
    setTimer1(false, timer1Interval_);
    waitForPolls();
    std::string buffer = linklibs::makeBuffer(kSendPollBufferLength, ' ');
    const int polled = line().PollTerm(address, buffer.data());
    countPoll(address, polled);
    // The address is polled before anything is sent. If it has a message of its own, that goes to
    // the host through Received, the caller's message is not sent and the result is 0.
    if (polled == MessageWaiting) {
        raiseReceived(buffer);
        // The message has been handed over, so the table takes the terminal as simply present.
        updateTerminalFlag(address, Answered);
    } else {
        const QByteArray bytes = message.toLatin1();
        std::string text(bytes.constData(), size_t(bytes.size()));
        text.push_back('\0');
        const int sent = line().SendMsg(address, text.data());
        // The poll and the message each count as a frame. An answered poll followed by a failed
        // send adds 2 to sent, 1 to answered and 1 to lost.
        countFrame(sent == 0 ? FrameOutcome::Answered : FrameOutcome::Lost);
        // The caller's string receives the buffer as it stands after the call.
        message = QString::fromLatin1(linklibs::bufferText(text));
        if (sent == 0) {
            updateTerminalFlag(address, Answered);
        } else {
            // The library's nonzero code is both the return value and the result fed to the status
            // table.
            r0 = static_cast<short>(sent);
            updateTerminalFlag(address, sent);
        }
    }
    setTimer1(true, timer1Interval_);
    return r0;
}

// Returns -1 with an entry and 0 for an empty queue, leaving the arguments as they were. Equal
// positions mean empty, so at most 99 of the 100 entries can be waiting. After entry 100 the read
// position goes back to 1.
short Tarnex::ReadMessage(short &source, QString &message) {
    TarnexShared &s = shared();
    if (s.msgRead == s.msgWrite)
        return 0;
    const QueuedMessage &entry = s.msgQueue[size_t(s.msgRead)];
    message = entry.text;
    source = entry.source;
    s.msgRead = s.msgRead >= 100 ? 1 : s.msgRead + 1;
    return -1;
}

void Tarnex::RemoteStart() {
    TarnexShared &s = shared();
    if (MonitorWindow *m = monitor(); m && m->isVisible()) {
        // Unchecking the box stops polling through its handler. That delivers the last results, so
        // none of them can write into the states cleared below.
        ckRunPolling->setChecked(false);
        m->hide();
        std::fill(s.tables.termState.begin() + 1, s.tables.termState.end(), int16_t(0));
        emit Polling(false);
        return;
    }
    waitForPolls();
    // The answer -3 ends the start before any event is sent or the box is changed.
    if (line().RetryNum() == -3) {
        tell(this, QStringLiteral("Initialization Vel58 failed"), QStringLiteral("Vextrumlib"));
        return;
    }
    // Sent before the box is checked, so the host hears of the start before the first poll.
    emit Polling(true);
    ckRunPolling->setChecked(true);
    // From here setSpeed accepts values, until a new port or RTS mode clears the flag.
    s.lineReady = true;
    if (!monitorReady())
        LoadMonitor();
    MonitorWindow *m = monitor();
    // Below the host as drawn, but wholly on the screen and never under the host: where it
    // has to lie over the host, it keeps the focus, so that it stays in front.
    QWidget *host = window();
    // Placed before it is shown, so the window does not appear elsewhere and then jump.
    const bool clear = m->placeBeside(host);
    m->show();
    m->LayoutTermGrid();
    if (clear)
        host->activateWindow();
    else
        m->activateWindow();
}

void Tarnex::RemoteStop() {
    ckRunPolling->setChecked(false);
    // setChecked calls the handler just when the box was checked. This call makes sure that
    // polling stops in the other case as well; a second stop changes nothing more.
    ckRunPollingClick();
    if (MonitorWindow *m = monitor())
        m->hide();
}

QVariant Tarnex::SetupVEL58(short &ComPort, short &RTSmode, short &Speed) {
    Q_UNUSED(Speed);
    TarnexShared &s = shared();
    // Polling has to be over and the worker idle before the library is reset, or a poll could
    // still be on the line.
    if (s.polling)
        StopPolling();
    waitForPolls();
    line().ResetV58();
    if (ComPort < 1 || ComPort > 4) {
        tell(this, QStringLiteral("InitV58() error: COM=%1").arg(ComPort), kSetupTitle);
        return QVariant::fromValue<short>(-1);
    }
    if (RTSmode < 0 || RTSmode > 2) {
        tell(this, QStringLiteral("InitV58() error: RTSmode=%1").arg(RTSmode), kSetupTitle);
        return QVariant::fromValue<short>(-1);
    }
    const int d = line().InitV58(s.port, s.rtsMode, kMaxAddress, 0);
    if (d < 0)
        tell(this, QStringLiteral("InitV58() error:%1").arg(d), kSetupTitle);
    // The library takes the line speed as a baud rate, as the Speed property gives it.
    const int speed = common::lineSpeed(s.speedIndex);
    const int r = line().ChgSpeedV58(speed);
    if (r < 0)
        tell(this, QStringLiteral("ChgSpeedV58() to %1 error:%2").arg(s.speedIndex).arg(r), kSetupTitle);
    return QVariant::fromValue<short>(static_cast<short>(r));
}

// --- properties -----------------------------------------------------------------------

void Tarnex::setComPort(int value) {
    TarnexShared &s = shared();
    // The new port is just stored here. The line counts as not ready until RemoteStart succeeds,
    // and setSpeed does nothing until then.
    s.lineReady = false;
    // Numbers outside 1 to 9 are stored as -1: 12 gives -1.
    s.port = value >= 1 && value <= 9 ? value : -1;
    if (monitorReady())
        monitor()->showPort(s.port);
}

void Tarnex::setRTSmode(int value) {
    TarnexShared &s = shared();
    s.lineReady = false;
    s.rtsMode = value >= 0 && value <= 2 ? value : -1;
    if (monitorReady())
        monitor()->showRTSmode(s.rtsMode);
}

void Tarnex::setSpeed(int value) {
    TarnexShared &s = shared();
    // value is an index from 0 to 3, not a baud rate. Other values, or a line not ready, are
    // ignored without a message.
    if (!s.lineReady || value < 0 || value > 3)
        return;
    waitForPolls();
    if (line().ChgSpeedV58(common::lineSpeed(value)) < 0) {
        tell(this, QStringLiteral("ChgSpeedV58() error with value: %1").arg(value),
             QStringLiteral("Property Tarnex.Speed"));
        return;
    }
    // Stored after the library has accepted the speed, so a refused change leaves the old index in
    // force.
    s.speedIndex = value;
    if (monitorReady())
        monitor()->showSpeed(value);
}

void Tarnex::setLastAddress(int value) {
    TarnexShared &s = shared();
    // The last address must lie above the first, so a range has at least two addresses. With first
    // address 10, 10 is refused and 11 accepted; a refused value leaves the range as it was.
    if (value < 1 || value > kMaxAddress || value <= s.firstAddress) {
        tell(this, QStringLiteral("LastAddress property error with value: %1").arg(value),
             QStringLiteral("Property Tarnex.LastAddress"));
        return;
    }
    s.lastAddress = static_cast<int16_t>(value);
    if (monitorReady())
        monitor()->showLastAddress(value);
}

void Tarnex::setFirstAddress(int value) {
    TarnexShared &s = shared();
    // The mirror of the check in setLastAddress: with last address 50, 49 is accepted and 50
    // refused.
    if (value < 1 || value > kMaxAddress || value >= s.lastAddress) {
        tell(this, QStringLiteral("FirstAddress property error with value: %1").arg(value),
             QStringLiteral("Property Tarnex.FirstAddress"));
        return;
    }
    s.firstAddress = static_cast<int16_t>(value);
    if (monitorReady())
        monitor()->showFirstAddress(value);
}

bool Tarnex::Onoff() const { return shared().running; }
int Tarnex::RTSmode() const { return shared().rtsMode; }
int Tarnex::ComPort() const { return shared().port; }
int Tarnex::Speed() const { return shared().speedIndex; }
short Tarnex::LastAddress() const { return shared().lastAddress; }
short Tarnex::FirstAddress() const { return shared().firstAddress; }
QString Tarnex::PollVersion() const { return shared().version; }
bool Tarnex::inPolling() const { return shared().polling; }
short Tarnex::PollsPerTimerPeriod() const { return shared().pollsPerTick; }

platform::PropertyBag Tarnex::WriteProperties() const {
    const TarnexShared &s = shared();
    return {{QStringLiteral("ComPort"), s.port},
            {QStringLiteral("RTSmode"), s.rtsMode},
            {QStringLiteral("Speed"), s.speedIndex},
            {QStringLiteral("LastAddress"), QVariant::fromValue<short>(s.lastAddress)},
            {QStringLiteral("FirstAddress"), QVariant::fromValue<short>(s.firstAddress)}};
}

void Tarnex::ReadProperties(const platform::PropertyBag &bag) {
    // Takes the first entry with this key, or the default when the bag has none.
    auto saved = [&bag](const char *key, int byDefault) {
        for (const auto &[k, v] : bag)
            if (k == QLatin1String(key))
                return v.toInt();
        return byDefault;
    };
    // The last address goes first, as each setter checks against the other value in force. From
    // the start values 1 and 250, a saved 100 to 150 passes: 150 is above 1, then 100 is below
    // 150.
    setLastAddress(saved("LastAddress", 50));
    setFirstAddress(saved("FirstAddress", 1));
}

} // namespace pollctl

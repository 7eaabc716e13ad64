#include "console/linecalls.h"
#include "session/session.h"
#include "console/mainform.h"

#include "common/linespeeds.h"
#include "common/numbers.h"
#include "rules/boxrules.h"
#include "console/settings.h"
#include "rules/setuprules.h"
#include "console/windowparts.h"
#include "console/variables.h"
#include "linklibs/binding.h"
#include "platform/controlfactory.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_mainform.h"

#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace console {

namespace {

constexpr int kFormWidthTwips = 9720;
constexpr int kFormHeightTwips = 6975;
static_assert(setting::FormWidth.min == platform::twipsToPixels(kFormWidthTwips) &&
                  setting::FormHeight.min == platform::twipsToPixels(kFormHeightTwips),
              "the remembered size is never below the laid-out size");

// MOXTREL_VERSION has to be a string literal, because QStringLiteral builds its data at compile
// time.
QString programVersion() { return QStringLiteral(MOXTREL_VERSION); }

// The switch counts as a whole argument in any case; the program's own path does not count.
bool hasDefcomSwitch(const QStringList &arguments) {
    // Starting at 1 passes over the program path. An argument "/defcom" matches, while "/DEFCOM1"
    // does not, because the whole text is compared.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments.at(i).compare(QLatin1String("/DEFCOM"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

MainForm::MainForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MainForm>()) {
    // The window's font first: the controls take it as they are made instead of each
    // laying itself out again when it changes.
    setFont(platform::formFont());
    ui->setupUi(this);
    setObjectName(QStringLiteral("MainForm"));
    // The laid-out size is the least the window takes: it grows, and is maximised, from it.
    const QSize laidOut(platform::twipsToPixels(kFormWidthTwips), platform::twipsToPixels(kFormHeightTwips));
    setMinimumSize(laidOut);
    resize(laidOut);
    setMouseTracking(true);
    session_ = std::make_unique<session::Session>();
    state_.session = session_.get();
    calls = std::make_unique<LineCalls>(*session_, this, [this] { return ui->txtSetTerm->text(); });
    calls->attach();

    tmrSetTime = new QTimer(this);
    tmrSetTime->setObjectName(QStringLiteral("tmrSetTime"));
    tmrSetTime->setInterval(1000);
    ComTimer = new QTimer(this);
    ComTimer->setObjectName(QStringLiteral("ComTimer"));
    ComTimer->setInterval(100);
    AutoMsgTimer = new QTimer(this);
    AutoMsgTimer->setObjectName(QStringLiteral("AutoMsgTimer"));
    AutoMsgTimer->setInterval(1000);
    connect(tmrSetTime, &QTimer::timeout, this, &MainForm::tmrSetTimeTick);

    helpLine = new platform::HelpLine(ui->lblHelp, this);
    addHelpTexts(helpLine, this);
    // The help line holds sentences of over a hundred characters: its font gets smaller only
    // as far as the longest needs to fit.
    helpLine->shrinkToFit(9);

    ui->TokenList->setSortingEnabled(true);
    ui->TokenList->addItems({"CFG", "COPY", "DEL", "DIR", "MEM", "OFFLINE", "ONLINE", "SPACE", "TYPE"});
    ui->TokenList->hide();
    ui->VarPicture->hide();
    ui->chkAutoCom->hide();
    ui->lblDBLkey->hide();
    ui->frmVEL58CDLL->hide();
    ui->cmVel58->hide();
    for (QWidget *w : {static_cast<QWidget *>(ui->lstReply), static_cast<QWidget *>(ui->lstListFiles),
                       static_cast<QWidget *>(ui->ListVar)})
        w->setFont(platform::formFixedFont());
    // A whole memory dump line is in view; longer lines scroll sideways, never elided.
    ui->lstReply->setTextElideMode(Qt::ElideNone);
    ui->lstReply->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui->lstListFiles->setTextElideMode(Qt::ElideNone);

    wireChannel();
    wireCommands();
    wireFiles();
    wirePoller();
    wireFirmware();
    wireSetup();
    wireCapture();
    wireRecord();
    createTarnex();
    // The reply log (with the variable panel that takes its place), the file list and the
    // command box take the room of a larger window; the controls beside them move right or
    // down with the edge they stand by, as the form says; the rest stay where laid out.
    for (QWidget *w : findChildren<QWidget *>()) {
        const Follow follow = followOf(w);
        if (follow.any())
            followers.push_back({w, w->geometry(), follow});
    }
    tmrSetTimeTick();
    tmrSetTime->start();
}

// Covers a window destroyed without a close event. After closeEvent has run, shutDownDone makes
// this call return at once. The controls still exist here, since ui is released only after the
// destructor's body.
MainForm::~MainForm() { shutDown(); }

void MainForm::createTarnex() {
    Tarnex1 = platform::createControl(QStringLiteral("Vextrumlib.Tarnex"), this);
    if (!Tarnex1)
        return;
    Tarnex1->setObjectName(QStringLiteral("Tarnex1"));
    connectTarnexEvents();
    // The console's instance is stored with LastAddress 250; the rest keep their defaults.
    const platform::PropertyBag saved{{QStringLiteral("LastAddress"), 250}};
    if (!QMetaObject::invokeMethod(Tarnex1, "ReadProperties", Q_ARG(platform::PropertyBag, saved)))
        Tarnex1->setProperty("LastAddress", 250);
    Tarnex1->move(ui->frmVEL58CDLL->pos());
    // It stands in the poller panel's place, and moves down with it.
    Tarnex1->setProperty(kFollowsProperty, ui->frmVEL58CDLL->property(kFollowsProperty));
    Tarnex1->hide();
}

bool MainForm::startUp(const QStringList &arguments) {
    ui->cmbSend->setFont(platform::formFixedFont());
    LoadVarPath(state_);
    // The symbol files are read when the panel is first shown: a large one costs no start-up.
    variableListPending = true;
    state_.SkipModeClick = false;
    ui->TokenList->hide();
    ui->cmVel58->hide();
    auto &dorvc = linklibs::Dorvc::instance();
    session_->enableMeter(-1);

    if (hasDefcomSwitch(arguments)) {
        state_.AutoOpen = true;
        state_.SkipModeClick = true;
    }
    setWindowTitle(QStringLiteral("Moxtrel - r.") + programVersion());

    if (!dorvc.available()) {
        // The message stays as callers know it; the reason goes to the standard error.
        if (!dorvc.library().loadFailure().empty())
            std::fprintf(stderr, "moxtrel: DORVC.DLL cannot be loaded: %s\n", dorvc.library().loadFailure().c_str());
        platform::ui().beep();
        // The operator sees where the library was looked for and why it did not load.
        platform::ui().message(QStringLiteral("  DORVC.DLL not found !  \n\n") +
                                   QString::fromLocal8Bit(dorvc.library().unavailableReason().c_str()),
                               QStringLiteral("Critical Error"), platform::MessageIcon::Critical);
        shutDownDone = true; // the program ends without touching the settings file
        return false;
    }

    move(screen() ? screen()->availableGeometry().topLeft() : QPoint(0, 0));
    restoreSize();
    show();

    state_.ReplyBuffer = linklibs::makeBuffer(130, '-');
    state_.ListBuffer = linklibs::makeBuffer(8192, ' ');
    ReadCommParameter();
    LoadTimeOuts(state_);
    ApplyTimeOuts(state_, state_.serialTimeOut, state_.networkTimeOut);
    restoreCapture();
    for (size_t i = 0; i < kDayNames.size(); ++i)
        state_.DayNames[i] = QString::fromLatin1(kDayNames[i].data(), static_cast<qsizetype>(kDayNames[i].size()));

    session_->setReplyBuffer(state_.ReplyBuffer);
    session_->setListBuffer(state_.ListBuffer);
    const QString dorvcText = fromLibraryText(session_->getDorvcVersion().reply);
    ui->lblVersionP->setText(QStringLiteral("DORVC.DLL r.") + dorvcText);
    ui->lblVersionN->setText(QStringLiteral("VEL58C.DLL r.") + fromLibraryText(session_->getVel58cVersion().reply));
    const bool remotePort = dorvcText >= QStringLiteral("3.0.0");
    ui->Label5->setEnabled(remotePort);
    ui->txtEPortRemote->setEnabled(remotePort);

    for (int i : {0, 1, 2, 3, 4, 5, 6, 8})
        modeButton(i)->setChecked(false);
    state_.ExtendedLibrary = dorvcText.left(5) >= QStringLiteral("2.8.3");
    ui->optMode_8->setEnabled(state_.ExtendedLibrary);

    const int mode = state_.channel.nDevice;
    const bool vel58Mode = session::isVel58Mode(mode);
    if (state_.AutoOpen) {
        QCoreApplication::processEvents();
        ShowPollerPanel(!(vel58Mode || mode == 3 || mode == 4 || mode == 6));
        if (Tarnex1)
            Tarnex1->setVisible(vel58Mode);
        // The skipped mode click leaves the mode's own buttons to this start.
        enableModeButtons(mode == 6);
        cmdInitClick();
        if (mode == 6)
            session_->setIPAddress(libraryBytes(ReadSetting(setting::IPaddr)));
        cmdSetTermClick();
        if (vel58Mode && state_.monitorPreference == QStringLiteral("1")) {
            // The control polls a line that is open: set it up from the channel first.
            configureTarnexFromChannel();
            const int32_t rts = mode == 5 ? 2 : mode;
            ui->lblInitV58ret->setText(QString::number(session_->initV58(state_.channel.nPort, rts, 254).result));
            setMonitorBox(true);
        }
        if (mode == 3)
            applyAddressLook(true);
    } else {
        if (vel58Mode)
            configureTarnexFromChannel();
        setMonitorBox(state_.monitorPreference == QStringLiteral("1") && mode != 6);
    }

    if (QRadioButton *b = modeButton(mode))
        b->setChecked(true);
    ui->cmdSettings->setText(mode == 6 ? QStringLiteral("Ethernet-TCP/IP") : settingsText());
    return true;
}

void MainForm::configureTarnexFromChannel() {
    if (!Tarnex1)
        return;
    const ChannelSettings &c = state_.channel;
    Tarnex1->setProperty("ComPort", c.nPort);
    applyTarnexSpeed();
    Tarnex1->setProperty("RTSmode", c.nDevice == 5 ? 2 : c.nDevice);
}

void MainForm::applyTarnexSpeed() {
    if (!Tarnex1)
        return;
    // Any other rate leaves the control's speed as it is.
    if (const int index = common::lineSpeedIndex(state_.channel.lBaud); index >= 0)
        Tarnex1->setProperty("Speed", index);
}

void MainForm::ReadCommParameter() {
    state_.ChangeGuard[0] = false;
    state_.currentDrive = QStringLiteral("A");
    state_.channel = ReadChannelSettings();
    LoadComDevice();
    // The box's change handler applies the address rules; it holds 3 characters, so a stored
    // number is first brought to one it can hold that the rules take the same way.
    const QString stored = ReadSetting(setting::TermNumb);
    ui->txtSetTerm->setText(stored.isEmpty() ? stored : QString::number(storedAddress(stored.toStdString())));
    if (ReadSetting(setting::OpenRun) == QStringLiteral("1"))
        state_.monitorPreference = ReadSetting(setting::MonitorOnOff);
}

void MainForm::shutDown() {
    if (shutDownDone)
        return;
    shutDownDone = true;
    // Closing waits for nothing but these last calls: no loop runs for them.
    calls->detach();
    session_->setCallWait(nullptr);
    tmrSetTime->stop();
    ComTimer->stop();
    AutoMsgTimer->stop();
    {
        // The shutdown's settings reach the file as one write.
        SettingsBatch batch;
        if (!state_.lastEthernetAddress.isEmpty())
            WriteSetting(setting::IPaddr, state_.lastEthernetAddress);
        session_->exitComm();
        session_->resetV58();
        WriteSetting(setting::OptMode, state_.channel.nDevice);
        if (!ui->txtSetTerm->text().isEmpty()) {
            state_.ChangeGuard[0] = true;
            WriteSetting(setting::TermNumb, ui->txtSetTerm->text());
        }
        WriteSetting(setting::MonitorOnOff, ui->chkMonitor->isChecked() ? "1" : "0");
        const bool running = Tarnex1 && Tarnex1->property("Onoff").toBool();
        WriteSetting(setting::OpenRun, running ? "1" : "0");
        saveSize();
    }
    ReportUnsavedSettings();
    state_.ChangeGuard[1] = true;
}

// The explicit quit ends the event loop even when other windows are still open. The later
// destructor call finds the shutdown already done.
void MainForm::closeEvent(QCloseEvent *event) {
    shutDown();
    event->accept();
    QCoreApplication::quit();
}

void MainForm::restoreSize() {
    QSize size(ReadNumberSetting(setting::FormWidth), ReadNumberSetting(setting::FormHeight));
    // A size remembered on a larger screen is cut to this one's room.
    if (screen())
        size = size.boundedTo(screen()->availableGeometry().size());
    resize(size.expandedTo(minimumSize()));
    if (ReadNumberSetting(setting::FormMaximized) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainForm::saveSize() {
    // A maximised window keeps the size it goes back to.
    const bool maximised = isMaximized();
    const QSize size = maximised ? normalGeometry().size() : this->size();
    if (size.isValid()) {
        WriteSetting(setting::FormWidth, size.width());
        WriteSetting(setting::FormHeight, size.height());
    }
    WriteSetting(setting::FormMaximized, maximised ? "1" : "0");
}

void MainForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const QSize extra = (size() - minimumSize()).expandedTo(QSize(0, 0));
    for (const FollowingControl &c : followers)
        if (c.control)
            c.control->setGeometry(followGrowth(c.laidOut, c.follow, extra));
}

void MainForm::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !Tarnex1 || !Tarnex1->property("inPolling").toBool())
        return;
    // Back from the taskbar, to a normal or a maximised window.
    const bool wasMinimised = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
    if (windowState() & Qt::WindowMinimized) {
        QMetaObject::invokeMethod(Tarnex1, "HideMonitor");
    } else if (wasMinimised) {
        QMetaObject::invokeMethod(Tarnex1, "ShowMonitor");
        QMetaObject::invokeMethod(Tarnex1, "StopPolling");
        QMetaObject::invokeMethod(Tarnex1, "StartPolling");
    }
}

void MainForm::mousePressEvent(QMouseEvent *event) {
    // Only notes that a drag may begin; mouseMoveEvent starts it on the first movement, so a plain
    // click does not move the window.
    dragging = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void MainForm::mouseMoveEvent(QMouseEvent *event) {
    ui->lblHelp->clear();
    if (dragging && (event->buttons() & Qt::LeftButton) && windowHandle()) {
        // Cleared before the move begins, so one press starts at most one system move.
        // windowHandle is null until the window has a native handle, hence the test above.
        dragging = false;
        // Keeps whether the platform accepted the move. When it is false, moveEvent leaves the
        // monitor window where it is.
        dragMoved = windowHandle()->startSystemMove();
    }
    QWidget::mouseMoveEvent(event);
}

void MainForm::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // The monitor window follows below the main window when the operator drags it: clear of
    // it and on the screen, as it opened. The control places its windows in pixels.
    if (!dragMoved || !Tarnex1 || !ui->cmVel58->isVisible() || !screen())
        return;
    const QSize monitor(Tarnex1->property("FormWidth").toInt(), Tarnex1->property("FormHeight").toInt());
    const QRect place =
        platform::placeBesideOrBelow(monitor, frameGeometry(), screen()->availableGeometry(), monitor);
    short left = static_cast<short>(place.left());
    short top = static_cast<short>(place.top());
    QMetaObject::invokeMethod(Tarnex1, "MoveTo", Q_ARG(short &, left), Q_ARG(short &, top));
}

void MainForm::tmrSetTimeTick() {
    const QLocale locale = QLocale::system();
    const QDateTime now = platform::pcClock();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In a Qt time format the letter t stands for the time zone. Removing it turns "HH:mm:ss t"
    // into "HH:mm:ss " and trimmed() drops the space left over.
    timeFormat.remove(QLatin1Char('t')).remove(QLatin1Char('T'));
    ui->lblSysTime->setText(locale.toString(now.time(), timeFormat.trimmed()));
    // The day is the first three letters of its full name in the system language, so Monday shows
    // as "Mon" in English.
    ui->lblSysDay->setText(locale.dayName(now.date().dayOfWeek(), QLocale::LongFormat).left(3) + ' ' +
                           now.date().toString(QStringLiteral("dd-MM-yy")));
}

QRadioButton *MainForm::modeButton(int index) const {
    QRadioButton *const buttons[] = {
        ui->optMode_0, ui->optMode_1, ui->optMode_2, ui->optMode_3,
        ui->optMode_4, ui->optMode_5, ui->optMode_6, nullptr /* there is no button 7 */,
        ui->optMode_8};
    return index >= 0 && index < static_cast<int>(std::size(buttons)) ? buttons[index] : nullptr;
}

int MainForm::selectedMode() const {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8})
        if (modeButton(i)->isChecked())
            return i;
    return -1;
}

void MainForm::setMonitorBox(bool ticked) {
    // Qt emits toggled only when the state changes. Setting an equal value would run nothing, so
    // the handler is called directly in that case.
    if (ui->chkMonitor->isChecked() != ticked)
        ui->chkMonitor->setChecked(ticked); // runs the click handler through toggled
    else
        chkMonitorClick();
}

bool MainForm::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }

} // namespace console

namespace console {

void MainForm::LoadVariableList() {
    variableListPending = false;
    ui->ListVar->clear();
    const QString folder = state_.varPath.isEmpty() ? QCoreApplication::applicationDirPath() : state_.varPath;
    ui->ListVar->addItems(readVariableList(folder));
}

} // namespace console

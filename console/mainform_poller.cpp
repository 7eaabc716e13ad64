// The direct poller panel and the hosted polling control.
#include "console/mainform.h"
#include "console/settings.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace console {

namespace {

// The mark in TermAnswered that lets a terminal's messages and clicks through; the handlers below
// treat any other value as not answered.
constexpr int kAnswered = 1;

// The addresses the control's events may carry that TermAnswered can hold.
bool inTable(int address) { return address >= 0 && address <= 255; }

QString signedText(int32_t value) { return QString::fromStdString(common::signedNumberText(value)); }

} // namespace

void MainForm::wirePoller() {
    // The toggled state is dropped because chkMonitorClick reads the check box itself.
    connect(ui->chkMonitor, &QCheckBox::toggled, this, [this](bool) { chkMonitorClick(); });
    connect(ui->cmdInitV58, &QPushButton::clicked, this, &MainForm::cmdInitV58Click);
    connect(ui->cmdPollTerm, &QPushButton::clicked, this, &MainForm::cmdPollTermClick);
    connect(ui->cmdSendMsg, &QPushButton::clicked, this, &MainForm::cmdSendMsgClick);
    connect(ui->cmdResetV58, &QPushButton::clicked, this, &MainForm::cmdResetV58Click);
    connect(ui->vscV58addr, &QScrollBar::valueChanged, this, &MainForm::vscV58addrChange);
}

void MainForm::connectTarnexEvents() {
    // The control is reached by name only: its events connect by their published signatures.
    connect(Tarnex1, SIGNAL(Received(short, QString)), this, SLOT(Tarnex1Received(short, QString)));
    // String connections are checked only at run time. A slot renamed or given other argument
    // types still compiles, but its event is then no longer delivered.
    connect(Tarnex1, SIGNAL(StatusChanged(short, short)), this, SLOT(Tarnex1StatusChanged(short, short)));
    connect(Tarnex1, SIGNAL(AddressClick(short)), this, SLOT(Tarnex1AddressClick(short)));
    connect(Tarnex1, SIGNAL(Polling(bool)), this, SLOT(Tarnex1Polling(bool)));
}

// Shows or hides the direct poller's widgets as one group, so that chkMonitorClick can swap them
// for the hosted control.
void MainForm::ShowPollerPanel(bool visible) {
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->lblInitV58ret, ui->lblPollTermret, ui->lblResetV58ret, ui->cmdResetV58, ui->cmdSendMsg,
             ui->cmdInitV58, ui->cmdPollTerm, ui->vscV58addr, ui->txtAddrV58Term, ui->txtPort, ui->txtRTS,
             ui->txtMax, ui->frmVEL58CDLL})
        w->setVisible(visible);
}

void MainForm::chkMonitorClick() {
    if (ui->chkMonitor->isChecked()) {
        ShowPollerPanel(false);
        ui->cmdxFlash->setEnabled(false);
        if (Tarnex1)
            Tarnex1->show();
        ui->cmVel58->show();
        for (QWidget *w : std::initializer_list<QWidget *>{ui->cmdPostCommand, ui->cmdSend, ui->cmdGetMsgEx,
                                                           ui->cmdGetResponse, ui->lblGetRet})
            w->hide();
        const QString init = ui->lblInit->text();
        if (Tarnex1 && !init.isEmpty() && init != QLatin1String("-1")) {
            QMetaObject::invokeMethod(Tarnex1, "RemoteStart");
            // The speed set before the start found the control's line not ready and was
            // dropped: now that the start made it ready, the channel's speed takes effect.
            applyTarnexSpeed();
        }
    } else {
        ui->cmdxFlash->setEnabled(true);
        if (Tarnex1) {
            QMetaObject::invokeMethod(Tarnex1, "RemoteStop");
            Tarnex1->hide();
        }
        ShowPollerPanel(true);
        ui->cmVel58->hide();
        for (QWidget *w : std::initializer_list<QWidget *>{ui->cmdPostCommand, ui->cmdSend, ui->cmdGetMsgEx,
                                                           ui->cmdGetResponse, ui->lblGetRet})
            w->show();
    }
}

// ---- the panel -----------------------------------------------------------------------------

// A number typed into the panel, read by the number rule; one that does not fit the
// library's 32-bit argument is refused with a message, and nothing is sent.
std::optional<int32_t> MainForm::panelNumber(const QLineEdit *box, const QString &what, const QString &title) {
    const QString text = box->text();
    const double value = common::readNumber(toLibraryText(text).toStdString());
    constexpr double lowest = std::numeric_limits<int32_t>::min() - 0.5;
    constexpr double highest = std::numeric_limits<int32_t>::max() + 0.5;
    if (std::isfinite(value) && value >= lowest && value < highest)
        return static_cast<int32_t>(common::roundHalfEven(value));
    platform::ui().message(QStringLiteral("%1 \"%2\" is not a number from -2147483648 to 2147483647: nothing was "
                                          "sent.")
                               .arg(what, text),
                           title, platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
    return std::nullopt;
}

void MainForm::cmdInitV58Click() {
    const QString title = QStringLiteral("InitV58");
    const auto port = panelNumber(ui->txtPort, QStringLiteral("COM Port"), title);
    const auto rts = port ? panelNumber(ui->txtRTS, QStringLiteral("RTS mode"), title) : std::nullopt;
    const auto max = rts ? panelNumber(ui->txtMax, QStringLiteral("MaxAddress"), title) : std::nullopt;
    if (!max)
        return;
    platform::BusyCursor busy;
    ui->lblInitV58ret->setText(QString::number(session_->initV58(*port, *rts, *max).result));
}

void MainForm::cmdPollTermClick() {
    const auto address = panelNumber(ui->txtAddrV58Term, QStringLiteral("Terminal address"), QStringLiteral("PollTerm"));
    if (!address)
        return;
    session::CallResult r;
    {
        platform::BusyCursor busy;
        r = session_->pollTerm(*address);
    }
    ui->lblPollTermret->setText(signedText(r.result));
    // The buffer alone tells whether a message came: its first byte is the sender's address.
    if (r.buffer.compare(0, 3, "---") == 0)
        return;
    AddToList(fromLibraryText(r.reply.size() > 1 ? std::string_view(r.reply).substr(1) : std::string_view()));
}

void MainForm::cmdSendMsgClick() {
    const auto address = panelNumber(ui->txtAddrV58Term, QStringLiteral("Terminal address"), QStringLiteral("SendMsg"));
    if (!address)
        return;
    const int32_t result = sendMsg(*address, commandText());
    ui->lblPollTermret->setText(signedText(result));
}

int32_t MainForm::sendMsg(int32_t address, const QString &command) {
    platform::BusyCursor busy;
    return session_->sendMsg(address, libraryBytes(command)).result;
}

void MainForm::cmdResetV58Click() {
    platform::BusyCursor busy;
    ui->lblResetV58ret->setText(QString::number(session_->resetV58().result));
}

void MainForm::vscV58addrChange() {
    // The setValue call below emits valueChanged and would enter this handler again; the guard
    // makes that inner call return at once.
    if (state_.ChangeGuard[0])
        return;
    state_.ChangeGuard[0] = true;
    // The bar runs against the address, which is 255 minus the value: 254 gives address 1 and 1
    // gives address 254. Values past either end wrap round, so 0 becomes 254 (address 1) and 255
    // becomes 1 (address 254).
    int value = ui->vscV58addr->value();
    if (value == 256 || value == 255)
        value = 1; // stepped below address 1: 254
    else if (value == 0)
        value = 254; // stepped above address 254: 1
    ui->vscV58addr->setValue(value);
    ui->txtAddrV58Term->setText(QString::number(255 - value));
    // Released only after both widgets are set; left set, it would make the bar ignore every later
    // move.
    state_.ChangeGuard[0] = false;
}

// ---- messages through the control ----------------------------------------------------------

void MainForm::cmVel58Click() {
    // SendMessage takes a 16-bit address: a text that is no whole number is refused.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?\\d{1,5}\\s*$"));
    const QString addressText = ui->txtSetTerm->text();
    const bool fits = wholeNumber.match(addressText).hasMatch() &&
                      std::abs(addressText.trimmed().toInt()) <= std::numeric_limits<short>::max();
    if (!fits) {
        platform::ui().message(
            QStringLiteral("The terminal address \"%1\" is not a number: nothing was sent.").arg(addressText),
            QStringLiteral("SendMessage"), platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
        return;
    }
    const QString text = commandText();
    if (!IsInHistory(text))
        insertIntoHistory(text);
    if (!Tarnex1)
        return;
    const short address = static_cast<short>(addressText.trimmed().toInt());
    session_->controlSent(address, libraryBytes(text));
    const short result = sendThroughTarnex(address, text);
    ui->lblSend->setText(QString::number(result));
    if (result < 0)
        session_->controlFailed(address, "SendMessage", result);
}

void MainForm::Tarnex1Received(short iSourceAddress, const QString &szMessage) {
    // For the record, whatever the log does with it.
    session_->controlReceived(iSourceAddress, libraryBytes(szMessage));
    if (!inTable(iSourceAddress))
        return;
    // A message is an answer: the control reports none for a terminal whose first polls all
    // bring messages, and waiting for one would lose them.
    TermAnswered[static_cast<size_t>(iSourceAddress)] = kAnswered;
    const QString line = QStringLiteral("%1> ").arg(iSourceAddress, 3, 10, QLatin1Char('0')) + szMessage;
    // Outside message mode SendAndLog would send the terminal's message back out as a
    // command (and lose it when that fails): the line is only logged then.
    if (ui->cmVel58->isHidden())
        AddToList(line);
    else
        SendAndLog(line);
}

// Status 1 marks the terminal as answered whatever stood there; status 4 does so only while the
// mark is 0. Other statuses change nothing, so a mark set here is not cleared by a later event.
void MainForm::Tarnex1StatusChanged(short nAddress, short iStatus) {
    if (!inTable(nAddress))
        return;
    uint8_t &mark = TermAnswered[static_cast<size_t>(nAddress)];
    if (iStatus == 1 || (iStatus == 4 && mark == 0))
        mark = kAnswered;
}

void MainForm::Tarnex1AddressClick(short nAddress) {
    if (!inTable(nAddress) || TermAnswered[static_cast<size_t>(nAddress)] != kAnswered)
        return;
    ui->txtSetTerm->setText(QString::number(nAddress));
    platform::BusyCursor busy;
    ui->lblSetTerm->setText(QString::number(session_->chgTerminal(nAddress).result));
}

// Swaps the send buttons as polling starts and stops, and with them the route that TRunCmd and
// Tarnex1Received take.
void MainForm::Tarnex1Polling(bool bState) {
    ui->cmdPostCommand->setVisible(!bState);
    ui->cmdSend->setVisible(!bState);
    ui->cmVel58->setVisible(bState);
}

} // namespace console

#include "setup/morefunctions.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "state/consolestate.h"
#include "widgets/keyfilter.h"
#include "state/pcfiles.h"
#include "widgets/pickers.h"
#include "state/settings.h"
#include "rules/setuprules.h"
#include "widgets/windowparts.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "session/session.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_morefunctions.h"

#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>
#include <sys/prctl.h>

namespace console {

namespace {

// A terminal's parameter list is a few kilobytes; anything far larger is not one.
constexpr size_t kParameterFileLimit = 1024 * 1024;
// The library and the settings file take the same range for both time-outs.
constexpr int kLongestTimeOut = setting::Rs232.max;
static_assert(setting::WinSock.max == kLongestTimeOut && setting::Rs232.min == 0);

int wholeNumber(const QString &text) { return common::readWholeNumber(text.toLatin1().toStdString()); }
QString numberText(int64_t value) { return QString::fromStdString(common::decimalText(value)); }

} // namespace

MoreFunctions::MoreFunctions(ConsoleState &state, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::MoreFunctions>()), state_(state) {
    dumpableBefore_ = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpableBefore_ > 0)
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    setObjectName(QStringLiteral("MoreFunctions"));
    setWindowTitle(QStringLiteral("More DORVC.DLL Functions.."));
    buildControls();
    wireControls();

    // Opening: the library's time-outs become the console's, shown in the boxes and bars.
    state_.serialTimeOut = state_.session->get232TimeOut().result;
    state_.networkTimeOut = state_.session->getWinSockTimeOut().result;
    showTimeOut(ui->txtSet232TimeOut, ui->vscTOut, state_.serialTimeOut);
    showTimeOut(ui->txtWinSockTimeOut, ui->vscWinSockTimeOut, state_.networkTimeOut);
    LoadVarPath(state_);
}

void MoreFunctions::buildControls() {
    ui->setupUi(this);
    ui->lstAll->setFont(platform::fixedFont());
    addHelpTexts(new platform::HelpLine(ui->lblHelp, this), this);
}

void MoreFunctions::wireControls() {
    connect(ui->vscTOut, &QScrollBar::valueChanged, this, &MoreFunctions::vscTOutChange);
    connect(ui->vscWinSockTimeOut, &QScrollBar::valueChanged, this, &MoreFunctions::vscWinSockTimeOutChange);
    connect(ui->cmdSet232TimeOut, &QPushButton::clicked, this, &MoreFunctions::cmdSet232TimeOutClick);
    connect(ui->cmdWinSockTimeOut, &QPushButton::clicked, this, &MoreFunctions::cmdWinSockTimeOutClick);
    connect(ui->cmdSetPassword, &QPushButton::clicked, this, &MoreFunctions::cmdSetPasswordClick);
    const std::array<QRadioButton *, 2> meterOptions = {ui->optMeter_0, ui->optMeter_1};
    for (int i = 0; i < 2; ++i)
        connect(meterOptions[static_cast<size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optMeterClick(i);
        });
    connect(ui->cmdGetDate, &QPushButton::clicked, this, &MoreFunctions::cmdGetDateClick);
    connect(ui->cmdSetDate, &QPushButton::clicked, this, &MoreFunctions::cmdSetDateClick);
    connect(ui->cmdGetTime, &QPushButton::clicked, this, &MoreFunctions::cmdGetTimeClick);
    connect(ui->cmdSetTime, &QPushButton::clicked, this, &MoreFunctions::cmdSetTimeClick);
    connect(ui->txtGetParamNum, &QLineEdit::textChanged, this, &MoreFunctions::txtGetParamNumChange);
    connect(ui->vscGetParam, &QScrollBar::valueChanged, this, &MoreFunctions::vscGetParamChange);
    connect(ui->cmdGetParam, &QPushButton::clicked, this, &MoreFunctions::cmdGetParamClick);
    connect(ui->cmdSetParam, &QPushButton::clicked, this, &MoreFunctions::cmdSetParamClick);
    connect(ui->cmdGetAllParameters, &QPushButton::clicked, this, &MoreFunctions::cmdGetAllParametersClick);
    connect(ui->cmdSaveParms, &QPushButton::clicked, this, &MoreFunctions::cmdSaveParmsClick);

    filterDigitKeys(ui->txtGetParamNum);
    onKeyPress(ui->txtParamVal, [](QKeyEvent *event) {
        return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    });
    // Control characters go into the password as characters; Enter is swallowed.
    onKeyPress(ui->txtSetPassword, [this](QKeyEvent *event) {
        const int code = typedCode(event);
        if (code == 13)
            return true;
        if ((code >= 1 && code <= 7) || (code >= 9 && code <= 12) || (code >= 14 && code <= 31)) {
            ui->txtSetPassword->insert(QString(QChar(code)));
            return true;
        }
        return false;
    });
}

void MoreFunctions::keyPressEvent(QKeyEvent *event) {
    // This window has no Cancel: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- time-outs -------------------------------------------------------------------------------

void MoreFunctions::showTimeOut(QLineEdit *box, QScrollBar *bar, int seconds) {
    box->setText(QString::fromStdString(common::signedNumberText(seconds)));
    // A value the bar cannot stand for is shown in the box only.
    if (seconds >= 0 && seconds <= 59)
        bar->setValue(60 - seconds);
}

void MoreFunctions::vscTOutChange() { ui->txtSet232TimeOut->setText(numberText(60 - ui->vscTOut->value())); }

void MoreFunctions::vscWinSockTimeOutChange() {
    ui->txtWinSockTimeOut->setText(numberText(60 - ui->vscWinSockTimeOut->value()));
}

void MoreFunctions::setTimeOut(QLineEdit *box, QLabel *result, session::CallResult (session::Session::*set)(int32_t),
                               int ConsoleState::*kept) {
    // The bars show 0 to 59 of the seconds a time-out may have.
    const std::string typed = box->text().toLatin1().toStdString();
    const double value = common::readNumber(typed);
    result->clear();
    // A box that holds no number would read 0: refused like a value out of range.
    if (!common::holdsNumber(typed) || !(value > -0.5 && value < kLongestTimeOut + 0.5)) {
        platform::ui().beep();
        platform::ui().message(
            QStringLiteral("A time-out is a number of seconds from 0 to %1: \"%2\" is not set.")
                .arg(kLongestTimeOut)
                .arg(box->text()),
            QString(), platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
        box->setFocus();
        box->selectAll();
        return;
    }
    const int seconds = wholeNumber(box->text());
    result->setText(numberText((state_.session->*set)(seconds).result));
    // Kept and written also when the library refused it.
    state_.*kept = seconds;
    SaveTimeOuts(state_.serialTimeOut, state_.networkTimeOut);
}

void MoreFunctions::cmdSet232TimeOutClick() {
    setTimeOut(ui->txtSet232TimeOut, ui->lblSet232TimeOut, &session::Session::set232TimeOut,
               &ConsoleState::serialTimeOut);
}

void MoreFunctions::cmdWinSockTimeOutClick() {
    setTimeOut(ui->txtWinSockTimeOut, ui->lblWinSockTimeOut, &session::Session::setWinSockTimeOut,
               &ConsoleState::networkTimeOut);
}

// ---- password and meter ----------------------------------------------------------------------

MoreFunctions::~MoreFunctions() {
    forgetPassword();
    if (dumpableBefore_ > 0)
        ::prctl(PR_SET_DUMPABLE, dumpableBefore_, 0, 0, 0);
}

void MoreFunctions::done(int result) {
    forgetPassword();
    QDialog::done(result);
}

// The box's text is shared with the copy taken here: overwriting that copy's characters
// in place overwrites the box's own, before the box lets them go.
void MoreFunctions::forgetPassword() {
    QString typed = ui->txtSetPassword->text();
    if (typed.data_ptr().isMutable()) // not a text built into the program
        std::fill_n(const_cast<QChar *>(typed.constData()), typed.size(), QChar(u'\0'));
    ui->txtSetPassword->setText(QString());
}

void MoreFunctions::cmdSetPasswordClick() {
    ui->lblSetPassword->clear();
    QByteArray password = toLibraryText(ui->txtSetPassword->text());
    std::string text(password.constData(), static_cast<size_t>(password.size()));
    password.fill('\0');
    const int32_t result = state_.session->setPassword(text).result;
    std::fill(text.begin(), text.end(), '\0');
    ui->lblSetPassword->setText(numberText(result));
}

void MoreFunctions::optMeterClick(int index) {
    state_.session->enableMeter(index == 0 ? -1 : 0);
    ui->optMeter_0->setChecked(index == 0);
}

// ---- clock -----------------------------------------------------------------------------------

void MoreFunctions::cmdGetDateClick() {
    platform::BusyCursor busy;
    ui->lblretDate->clear();
    ui->lblDorvDate->clear();
    ui->lblDorvDay->clear();
    const session::CallResult r = state_.session->getDate();
    ui->lblretDate->setText(numberText(r.result));
    if (r.result != 0)
        return;
    const std::string_view text = r.reply;
    ui->lblDorvDate->setText(fromLibraryText(text));
    ui->lblDorvDay->setText(QString::fromLatin1(terminalDayText(text)));
}

void MoreFunctions::cmdSetDateClick() {
    platform::BusyCursor busy;
    ui->lblretDate->clear();
    const QDate today = platform::pcClock().date();
    const std::string date = terminalDateText(today.dayOfWeek() % 7, today.year(), today.month(), today.day());
    ui->lblretDate->setText(numberText(state_.session->setDate(date).result));
}

void MoreFunctions::cmdGetTimeClick() {
    platform::BusyCursor busy;
    ui->lblretTime->clear();
    ui->lblDorvTime->clear();
    const session::CallResult r = state_.session->getTime();
    ui->lblretTime->setText(numberText(r.result));
    if (r.result == 0)
        ui->lblDorvTime->setText(QString::fromLatin1(terminalTimeDisplay(r.reply)));
}

void MoreFunctions::cmdSetTimeClick() {
    platform::BusyCursor busy;
    ui->lblretTime->clear();
    const QTime now = platform::pcClock().time();
    const std::string time = terminalTimeText(now.hour(), now.minute(), now.second());
    ui->lblretTime->setText(numberText(state_.session->setTime(time).result));
}

// ---- one parameter ---------------------------------------------------------------------------

void MoreFunctions::txtGetParamNumChange() {
    if (state_.ChangeGuard[0] || ui->txtGetParamNum->text().isEmpty())
        return;
    state_.ChangeGuard[0] = true;
    ui->vscGetParam->setValue(99 - wholeNumber(ui->txtGetParamNum->text()));
    state_.ChangeGuard[0] = false;
}

void MoreFunctions::vscGetParamChange() {
    if (state_.ChangeGuard[0])
        return;
    state_.ChangeGuard[0] = true;
    ui->txtGetParamNum->setText(numberText(99 - ui->vscGetParam->value()));
    state_.ChangeGuard[0] = false;
}

void MoreFunctions::cmdGetParamClick() {
    if (ui->txtGetParamNum->text().isEmpty()) {
        platform::ui().beep();
        return;
    }
    platform::BusyCursor busy;
    ui->txtParamVal->clear();
    ui->lblretParam->clear();
    const session::CallResult r = state_.session->getParameter(wholeNumber(ui->txtGetParamNum->text()));
    ui->lblretParam->setText(numberText(r.result));
    if (r.result == 0)
        ui->txtParamVal->setText(fromLibraryText(r.reply));
}

void MoreFunctions::cmdSetParamClick() {
    if (ui->txtGetParamNum->text().isEmpty()) {
        platform::ui().beep();
        return;
    }
    platform::BusyCursor busy;
    ui->lblretParam->clear();
    ui->lblretParam->setText(numberText(
        state_.session
            ->setParameter(wholeNumber(ui->txtGetParamNum->text()), libraryBytes(ui->txtParamVal->text()))
            .result));
}

// ---- the parameter list ----------------------------------------------------------------------

void MoreFunctions::cmdGetAllParametersClick() {
    const QString path = platform::dataFolder() + QStringLiteral("cfgs.txt");
    const QByteArray pcName = QFile::encodeName(path);
    // Received beside the old copy, which it replaces only once it arrived whole.
    common::NewFileBeside incoming(pcName.toStdString());
    if (!incoming || state_.session->receiveFile("CFGS", incoming.path(), pcName.toStdString()).result < 1 ||
        !incoming.commit())
        return;
    const auto text = common::readRegularFile(pcName.toStdString(), kParameterFileLimit);
    if (!text)
        return;
    // The list is the terminal's as fetched now; a second fetch never doubles it.
    ui->lstAll->clear();
    for (const std::string &piece : splitParameterFile(*text))
        ui->lstAll->addItem(fromLibraryText(piece));
}

void MoreFunctions::cmdSaveParmsClick() {
    auto &services = platform::ui();
    if (ui->lstAll->count() == 0) {
        services.message(
            QStringLiteral("Parameters list is empty, press GetAllParameters before use this function"), QString(),
            platform::MessageIcon::Information, platform::MessageButtons::Ok, this);
        return;
    }
    ComDlg dialog;
    dialog.DialogTitle = QStringLiteral("Save Parameters list");
    dialog.ShowSave();
    if (dialog.FileName.isEmpty()) {
        services.message(QStringLiteral("User Abort!"), QString(), platform::MessageIcon::Information,
                         platform::MessageButtons::Ok, this);
        return;
    }
    // Every line of the saved list is one configuration command; an entry that is none (a
    // value with a line break would make its rest a command of its own) is left out, and
    // named. Empty entries are no commands either and are left out.
    QByteArray text;
    QStringList refused;
    for (int i = 0; i < ui->lstAll->count(); ++i) {
        const QString shown = ui->lstAll->item(i)->text();
        if (shown.isEmpty())
            continue;
        const auto command = parameterCommand(toLibraryText(shown).toStdString(), static_cast<size_t>(i));
        if (!command) {
            refused << visibleControls(shown);
            continue;
        }
        text += QByteArray::fromStdString(*command) + "\r\n";
    }
    const common::FileResult written = common::replaceFile(QFile::encodeName(dialog.FileName).toStdString(),
                                                           text.toStdString(), common::LinkPolicy::Follow);
    if (!written) {
        services.message(QStringLiteral("Parameters not saved: ") +
                             QString::fromLocal8Bit(written.error.c_str()),
                         QString(), platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
        return;
    }
    const QString links = written.linksLeft ? QStringLiteral("\n") + linksLeftNote(dialog.FileName) : QString();
    if (!refused.isEmpty()) {
        services.message(QStringLiteral("Parameters saved, except these entries, which are no \"Par n=value\" or "
                                        "hold a line break or control character:\n") +
                             refused.join(QLatin1Char('\n')) + links,
                         QString(), platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
        return;
    }
    services.message(QStringLiteral("Parameters saved") + links, QString(), platform::MessageIcon::Information,
                     platform::MessageButtons::Ok, this);
}

} // namespace console

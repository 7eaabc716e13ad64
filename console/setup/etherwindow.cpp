#include "setup/etherwindow.h"

#include "common/safefile.h"
#include "common/text.h"
#include "state/consolestate.h"
#include "widgets/keyfilter.h"
#include "widgets/pickers.h"
#include "state/settings.h"
#include "rules/setuprules.h"
#include "widgets/windowparts.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_etherwindow.h"

#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace console {

namespace {

// A script of box commands is a few lines; a larger file is not one.
constexpr size_t kScriptLimit = 1024 * 1024;

} // namespace

QStringList ethScriptLines(const QByteArray &text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines << QString::fromLatin1(text.mid(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << QString::fromLatin1(text.mid(start));
    return lines;
}

EtherWindow::EtherWindow(ConsoleState &state, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::EtherWindow>()), state_(state) {
    ui->setupUi(this);
    addHelpTexts(new platform::HelpLine(ui->lblHelp, this), this);

    connect(ui->cmdEtherCmd, &QPushButton::clicked, this, &EtherWindow::cmdEtherCmdClick);
    connect(ui->cmdLvxReset, &QPushButton::clicked, this, &EtherWindow::cmdLvxResetClick);
    connect(ui->cmdSetMaster, &QPushButton::clicked, this, &EtherWindow::cmdSetMasterClick);
    onKeyPress(ui->txtEtherCmd, [this](QKeyEvent *event) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            cmdEtherCmdClick();
            return true;
        }
        if (event->key() == Qt::Key_F3) {
            ExecEthScript();
            return true;
        }
        return false;
    });

    ui->lblLocalIP->setText(
        fromLibraryText(state_.session->getLocalIPAddress(linklibs::makeBuffer(128, '-')).reply));
    // The window opens for typing a command.
    setTabOrder(ui->txtEtherCmd, ui->cmdEtherCmd);
    ui->txtEtherCmd->setFocus(Qt::OtherFocusReason);
}

EtherWindow::~EtherWindow() = default;

void EtherWindow::showReply(const std::string &text) {
    // The box breaks lines at LF; the library's CR LF pairs become one break each.
    ui->txtCommandResult->setPlainText(
        fromLibraryText(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void EtherWindow::keyPressEvent(QKeyEvent *event) {
    // No Cancel here: Esc does not close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void EtherWindow::cmdEtherCmdClick() {
    platform::BusyCursor busy;
    ui->lblEtherCmdRet->clear();
    const QByteArray command = toLibraryText(ui->txtEtherCmd->text());
    const session::CallResult r = state_.session->boxCommand(command.toStdString());
    ui->lblEtherCmdRet->setText(QString::number(r.result));
    if (r.result != 0)
        return;
    std::string text = r.reply;
    // Only the capital X asks for the settings, which are laid out by their tags.
    if (common::trimBlanks(std::string_view(command.constData(), static_cast<size_t>(command.size()))) == "X")
        text = layOutBoxSettings(text);
    showReply(text);
}

void EtherWindow::cmdLvxResetClick() {
    platform::BusyCursor busy;
    ui->lblLvxReset->clear();
    ui->lblLvxReset->setText(QString::number(state_.session->boxReset().result));
}

void EtherWindow::cmdSetMasterClick() {
    const session::CallResult local = state_.session->getLocalIPAddress(linklibs::makeBuffer(30, '-'));
    if (local.result != 0) {
        platform::ui().message(QStringLiteral("Error on GetLocalIPAddress function, Master not set"), QString(),
                               platform::MessageIcon::Information, platform::MessageButtons::Ok, this);
        return;
    }
    const std::string address(common::trimBlanks(local.reply));
    // The box's configuration is rewritten and saved: the operator confirms, Enter keeps it.
    if (platform::ui().message(QStringLiteral("Make this PC (%1) the master of the Lanvex box and save the box's "
                                              "configuration?")
                                   .arg(fromLibraryText(address)),
                               QStringLiteral("Set Master"), platform::MessageIcon::Question,
                               platform::MessageButtons::YesNo, this, 2) != platform::MessageAnswer::Yes)
        return;
    const std::string command = "M" + address;
    if (state_.session->boxCommand(command, linklibs::makeBuffer(150, '-')).result != 0)
        return;
    if (state_.session->boxCommand("%", linklibs::makeBuffer(150, '-')).result == 0)
        platform::ui().message(QStringLiteral("Lanmira Master Set"), QString(), platform::MessageIcon::Information,
                               platform::MessageButtons::Ok, this);
}

void EtherWindow::ExecEthScript() {
    state_.PickedName.clear();
    PickPcFile(state_, QStringLiteral("LETH"), QStringLiteral("LoadEthScript Dialog"),
               QStringLiteral("ETH script file (*.eth)|*.eth,Text file (*.txt)|*.txt,All files (*.*)|*.*"));
    if (state_.PickedName.isEmpty() || state_.PickedFolder.isEmpty())
        return;
    QString path = state_.PickedFolder;
    if (!path.endsWith('/'))
        path += '/';
    path += state_.PickedName;
    // A file that cannot be read sends nothing; each line's own failure stops nothing.
    const auto text = common::readRegularFile(QFile::encodeName(path).toStdString(), kScriptLimit);
    if (!text)
        return;
    for (const QString &line : ethScriptLines(QByteArray::fromStdString(*text))) {
        const session::CallResult r = state_.session->sendCommand(libraryBytes(line), linklibs::makeBuffer(100, ' '));
        ui->lblEtherCmdRet->setText(QString::number(r.result));
        if (r.result == 0)
            showReply(r.reply + "\r\n");
    }
}

} // namespace console

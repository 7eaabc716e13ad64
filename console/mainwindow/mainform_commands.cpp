// The command console: terminal address, commands and replies, history, automatic modes.
#include "rules/boxrules.h"
#include "widgets/keyfilter.h"
#include "mainwindow/linecalls.h"
#include "state/pcfiles.h"
#include "mainwindow/timedcalls.h"
#include "session/session.h"
#include "mainwindow/mainform.h"
#include "mainwindow/replylog.h"
#include "rules/replyrender.h"
#include "state/settings.h"
#include "variables/variables.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <initializer_list>
#include <optional>

namespace console {

namespace {

constexpr int kReplyLogLines = 100;
constexpr int kHistoryEntries = 20;

// A control's own visibility flag: true while it is not hidden, also before the window shows.
bool shown(const QWidget *w) {
    return !w->isHidden();
}

// A number box and its scroll bar, kept in step under `guard` (the bar's value is `top`
// minus the box's number): a typed number goes through its box's rule, the box beeping
// when the rule moved it ...
void boxTyped(QLineEdit *box, QScrollBar *bar, bool &guard, int top, const std::function<BoxValue(int)> &rule) {
    if (guard)
        return;
    const QString text = box->text();
    if (text.isEmpty())
        return;
    guard = true;
    const BoxValue typed = rule(common::readWholeNumber(text.toStdString()));
    if (typed.corrected) {
        box->setText(QString::number(typed.value));
        platform::ui().beep();
    }
    bar->setValue(top - typed.value);
    guard = false;
}

// ... and a step of the bar through its rule, the box following.
void barStepped(QScrollBar *bar, QLineEdit *box, bool &guard, int top, const std::function<int(int)> &rule) {
    if (guard)
        return;
    guard = true;
    const int value = rule(bar->value());
    bar->setValue(value);
    box->setText(QString::number(top - value));
    guard = false;
}

} // namespace

void MainForm::wireCommands() {
    connect(ui->txtSetTerm, &QLineEdit::textChanged, this, &MainForm::txtSetTermChange);
    connect(ui->vscAddress, &QScrollBar::valueChanged, this, &MainForm::vscAddressChange);
    connect(ui->cmdSetTerm, &QPushButton::clicked, this, &MainForm::cmdSetTermClick);
    connect(ui->cmdChgTerminal, &QPushButton::clicked, this, &MainForm::cmdChgTerminalClick);
    connect(ui->cmdSend, &QPushButton::clicked, this, &MainForm::cmdSendClick);
    connect(ui->cmdPostCommand, &QPushButton::clicked, this, &MainForm::cmdPostCommandClick);
    connect(ui->cmdGetResponse, &QPushButton::clicked, this, &MainForm::cmdGetResponseClick);
    connect(ui->cmdGetMsgEx, &QPushButton::clicked, this, &MainForm::cmdGetMsgExClick);
    connect(ui->cmdGetError, &QPushButton::clicked, this, &MainForm::cmdGetErrorClick);
    connect(ui->cmVel58, &QPushButton::clicked, this, &MainForm::cmVel58Click);
    connect(ComTimer, &QTimer::timeout, this, &MainForm::ComTimerTick);
    connect(AutoMsgTimer, &QTimer::timeout, this, &MainForm::AutoMsgTimerTick);
    connect(ui->chkAutoCom, &QCheckBox::toggled, this, &MainForm::chkAutoComClick);
    connect(ui->chkAutoMsg, &QCheckBox::toggled, this, &MainForm::chkAutoMsgClick);
    connect(ui->lstReply, &QListWidget::itemDoubleClicked, this, &MainForm::lstReplyDblClick);
    connect(ui->TokenList, &QListWidget::itemClicked, this, &MainForm::TokenListClick);
    connect(ui->txtCHR, &QLineEdit::textChanged, this, &MainForm::txtCHRChange);
    connect(ui->VScroll1, &QScrollBar::valueChanged, this, &MainForm::VScroll1Change);
    connect(ui->cmdInsert, &QPushButton::clicked, this, &MainForm::cmdInsertClick);

    // The history is kept by the send buttons and Enter alone, and Enter sends exactly what
    // was typed: no completion from the history.
    ui->cmbSend->setInsertPolicy(QComboBox::NoInsert);
    ui->cmbSend->setCompleter(nullptr);
    onKeyPress(ui->cmbSend, [this](QKeyEvent *event) { return cmbSendKeyPress(event); });
    // Control characters that come in by another road (the context menu's paste, the
    // selection's middle click) are shown as their pictures too.
    if (QLineEdit *edit = ui->cmbSend->lineEdit())
        connect(edit, &QLineEdit::textEdited, this, [edit](const QString &text) {
            const QString visible = visibleControls(text);
            if (visible == text)
                return;
            const int caret = edit->cursorPosition();
            edit->setText(visible);
            edit->setCursorPosition(caret);
        });
    filterDigitKeys(ui->txtSetTerm);
    filterDigitKeys(ui->txtRecLen);
    // The log holds single lines of one font: uniform rows keep additions cheap.
    ui->lstReply->setUniformItemSizes(true);
    logScroll = new QTimer(this);
    logScroll->setSingleShot(true);
    logScroll->setInterval(0);
    connect(logScroll, &QTimer::timeout, this, [this] {
        if (QListWidgetItem *last = ui->lstReply->item(ui->lstReply->count() - 1))
            ui->lstReply->scrollToItem(last);
        ui->lstReply->viewport()->update();
    });
}

// ---- address box ---------------------------------------------------------------------------

void MainForm::txtSetTermChange() {
    const int mode = state_.channel.nDevice;
    boxTyped(ui->txtSetTerm, ui->vscAddress, state_.ChangeGuard[0], 255,
             [mode](int typed) { return typedAddress(typed, mode); });
}

void MainForm::vscAddressChange() {
    const int mode = state_.channel.nDevice;
    barStepped(ui->vscAddress, ui->txtSetTerm, state_.ChangeGuard[0], 255,
               [mode](int value) { return addressScrollValue(value, mode); });
}

// ---- timed calls ---------------------------------------------------------------------------

void MainForm::setTerminalChecked(bool change) {
    if (ui->txtSetTerm->text().isEmpty()) {
        platform::ui().beep();
        return;
    }
    const int mode = state_.channel.nDevice;
    const int address = mode == 3 ? 0 : common::readWholeNumber(ui->txtSetTerm->text().toStdString());
    int result;
    if (change) {
        platform::BusyCursor busy;
        result = session_->chgTerminal(address).result;
    } else {
        result = busyTimedCall(ui->lblElapsed, [&] { return session_->setTerminal(address); }).result;
    }
    ui->lblSetTerm->setText(QString::number(result));
    const bool direct = mode == 3 || mode == 4 || mode == 6;
    ui->chkAutoCom->setVisible(direct);
    ui->chkMonitor->setVisible(!direct);
}

void MainForm::cmdSetTermClick() {
    setTerminalChecked(false);
}

void MainForm::cmdChgTerminalClick() {
    setTerminalChecked(true);
}

// ---- commands and replies ------------------------------------------------------------------

QString MainForm::commandText() const { return withControls(ui->cmbSend->currentText()); }

void MainForm::setCommandText(const QString &text) { ui->cmbSend->setEditText(visibleControls(text)); }

int32_t MainForm::cmdSendClick() {
    const QString text = commandText();
    const session::CallResult r = busyTimedCall(
        ui->lblElapsed, [&] { return session_->sendCommand(libraryBytes(text)); }, common::ElapsedPattern::TwoDigits);
    showSent(text, r);
    return r.result;
}

// SendCommand's result in the window, whoever made the call.
void MainForm::showSent(const QString &text, const session::CallResult &r) {
    ui->lblSend->setText(QString::number(r.result));
    if (r.result != 0)
        return;
    AddToList(fromLibraryText(r.reply));
    if (!IsInHistory(text))
        insertIntoHistory(text);
}

void MainForm::cmdPostCommandClick() {
    const bool timerWasRunning = ComTimer->isActive();
    ComTimer->stop();
    const QString text = commandText();
    const int result = busyTimedCall(
        ui->lblElapsed, [&] { return session_->postCommand(libraryBytes(text)); }, common::ElapsedPattern::TwoDigits)
                           .result;
    ui->lblSend->setText(QString::number(result));
    if (!IsInHistory(text))
        insertIntoHistory(text);
    if (timerWasRunning)
        ComTimer->start();
}

void MainForm::cmdGetResponseClick() {
    ui->lblGetRet->clear();
    const session::CallResult r =
        busyTimedCall(ui->lblElapsed, [&] { return session_->getResponse(); }, common::ElapsedPattern::TwoDigits);
    showResponse(r);
}

void MainForm::showResponse(const session::CallResult &r) {
    ui->lblGetRet->setText(QString::number(r.result));
    if (r.ok())
        AddToList(fromLibraryText(r.reply));
}

void MainForm::cmdGetMsgExClick() {
    ui->lblGetRet->clear();
    const session::CallResult r =
        busyTimedCall(ui->lblElapsed, [&] { return session_->getMsgEx(); }, common::ElapsedPattern::TwoDigits);
    showResponse(r);
}

void MainForm::cmdGetErrorClick() {
    ui->lblGetError->clear();
    ui->lblGetErrorMsg->clear();
    const session::CallResult r =
        busyTimedCall(ui->lblElapsed, [&] { return session_->getError(); }, common::ElapsedPattern::TwoDigits);
    ui->lblGetError->setText(QString::number(r.result));
    if (r.ok())
        ui->lblGetErrorMsg->setText(fromLibraryText(r.reply));
}

short MainForm::sendThroughTarnex(short address, const QString &message) {
    short result = -1;
    QString text = message;
    QMetaObject::invokeMethod(Tarnex1, "SendMessage", Q_RETURN_ARG(short, result), Q_ARG(short &, address),
                              Q_ARG(QString &, text));
    return result;
}

void MainForm::appendToLog(const QString &line) {
    ReplyLog *log = ui->lstReply;
    log->appendLine(line, stamps_.now());
    while (log->count() > kReplyLogLines)
        delete log->takeItem(0);
    // Selecting through the view would lay out the whole list at every line (a burst of
    // replies would cost seconds); the view repaints and scrolls once per event-loop turn.
    {
        const QSignalBlocker quiet(log->selectionModel());
        log->selectionModel()->setCurrentIndex(log->model()->index(log->count() - 1, 0),
                                               QItemSelectionModel::ClearAndSelect);
    }
    if (!logScroll->isActive())
        logScroll->start();
}

void MainForm::AddToList(const QString &reply) {
    const QByteArray bytes = toLibraryText(reply);
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (ReportsStateChange(text))
        ClearDriveOptions();
    appendToLog(fromLibraryText(RenderReplyLine(text)));
}

void MainForm::SendAndLog(const QString &command) {
    const bool viaControl = shown(ui->cmVel58);
    // Through the control the line is only logged: it already came from the terminal.
    session::CallResult r;
    r.result = 0;
    if (viaControl)
        showElapsed(ui->lblElapsed, 0, common::ElapsedPattern::TwoDigits);
    else
        r = busyTimedCall(ui->lblElapsed, [&] { return session_->sendCommand(libraryBytes(command)); },
                          common::ElapsedPattern::TwoDigits);
    const int result = r.result;
    ui->lblSend->setText(QString::number(result));
    if (result != 0)
        return;
    AddToList(viaControl ? command : fromLibraryText(r.reply));
    if (command.isEmpty())
        return;
    const QString current = ui->cmbSend->currentText();
    if (!viaControl)
        addToHistory(visibleControls(command), false);
    else if (!IsInHistory(current))
        addToHistory(current, false);
}

// The history's entries are counted beside the list, so that asking costs the same at any
// length; every change of the list goes through addToHistory and dropOldestHistory.
bool MainForm::IsInHistory(const QString &text) const { return historyIndex_.contains(visibleControls(text)); }

void MainForm::insertIntoHistory(const QString &text) { addToHistory(visibleControls(text), true); }

void MainForm::addToHistory(const QString &entry, bool first) {
    // Adding may move the combo's current entry; the operator's text stays as typed, and so
    // does the place being typed at.
    QLineEdit *edit = ui->cmbSend->lineEdit();
    const QString current = ui->cmbSend->currentText();
    const int caret = edit ? edit->cursorPosition() : 0;
    if (first)
        ui->cmbSend->insertItem(0, entry);
    else
        ui->cmbSend->addItem(entry);
    ++historyIndex_[entry];
    ui->cmbSend->setEditText(current);
    if (edit)
        edit->setCursorPosition(caret);
}

void MainForm::dropOldestHistory() {
    const int last = ui->cmbSend->count() - 1;
    if (last < 0)
        return;
    const QString entry = ui->cmbSend->itemText(last);
    const QString current = ui->cmbSend->currentText();
    ui->cmbSend->removeItem(last);
    if (auto it = historyIndex_.find(entry); it != historyIndex_.end() && --it.value() == 0)
        historyIndex_.erase(it);
    ui->cmbSend->setEditText(current);
}

void MainForm::ClearDriveOptions() {
    for (QRadioButton *b : {ui->optDrive_0, ui->optDrive_1, ui->optDrive_2})
        b->setChecked(false);
}

// ---- keys of the command box ---------------------------------------------------------------

bool MainForm::cmbSendKeyPress(QKeyEvent *event) {
    QLineEdit *edit = ui->cmbSend->lineEdit();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (shown(ui->cmVel58))
            cmVel58Click();
        else if (ui->chkAutoCom->isChecked())
            cmdPostCommandClick();
        else
            cmdSendClick();
        if (ui->cmbSend->count() > kHistoryEntries)
            dropOldestHistory();
        ui->cmbSend->setFocus();
        return true;
    }
    case Qt::Key_F1:
        ui->TokenList->setVisible(ui->TokenList->isHidden());
        ui->TokenList->raise();
        return true;
    case Qt::Key_F2:
        toggleVariablePanel();
        return true;
    case Qt::Key_F3:
        ExecScript();
        return true;
    case Qt::Key_F4:
        ExecRig();
        return true;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier)
            return false; // opens the history list
        if (!NextMemoryCommand(toLibraryText(commandText()).toStdString()))
            return false;
        pageMemory(commandText());
        return true;
    default:
        break;
    }
    if (isEditingShortcut(event)) {
        // Paste here, so that the pasted control characters show as the typed ones do and
        // Ctrl+Z takes the paste back.
        if (edit && event->key() == Qt::Key_V) {
            edit->insert(visibleControls(QGuiApplication::clipboard()->text()));
            return true;
        }
        return false;
    }
    const int code = typedCode(event);
    if (edit && IsLiteralControlCode(code)) {
        edit->insert(visibleControls(QString(QChar(code))));
        return true;
    }
    return false;
}

void MainForm::pageMemory(const QString &command) {
    const QString next = fromLibraryText(*NextMemoryCommand(toLibraryText(command).toStdString()));
    if (shown(ui->cmVel58)) {
        if (Tarnex1)
            sendThroughTarnex(
                static_cast<short>(common::readWholeNumber(ui->txtSetTerm->text().toStdString())), next);
    } else {
        SendAndLog(next);
    }
    setCommandText(next);
}

void MainForm::toggleVariablePanel() {
    if (shown(ui->VarPicture)) {
        ui->VarPicture->hide();
        return;
    }
    if (!state_.varPath.isEmpty()) {
        LoadVariableList();
        ui->txtPath->setText(ShortPath(state_.varPath));
    } else if (variableListPending) {
        LoadVariableList(); // the program's folder, read once
    }
    ui->VarPicture->show();
    ui->VarPicture->raise();
}

void MainForm::TokenListClick() {
    if (QListWidgetItem *item = ui->TokenList->currentItem())
        ui->cmbSend->setEditText(item->text());
    ui->TokenList->hide();
}

void MainForm::lstReplyDblClick() {
    if (QListWidgetItem *item = ui->lstReply->currentItem())
        setCommandText(item->text());
    ui->cmbSend->setFocus();
}

// ---- character insert ----------------------------------------------------------------------

void MainForm::txtCHRChange() {
    boxTyped(ui->txtCHR, ui->VScroll1, state_.ChangeGuard[1], 256, typedCharacterCode);
}

void MainForm::VScroll1Change() {
    barStepped(ui->VScroll1, ui->txtCHR, state_.ChangeGuard[1], 256, characterScrollValue);
}

void MainForm::cmdInsertClick() {
    // Code 0 (the box's start) chooses no character: a zero would end the command at the library.
    const int code = common::readWholeNumber(ui->txtCHR->text().toStdString());
    if (code < 1 || code > 255)
        return;
    setCommandText(commandText() + QChar(code));
    if (QLineEdit *edit = ui->cmbSend->lineEdit())
        edit->end(false);
    ui->cmbSend->setFocus();
}

// ---- automatic modes -----------------------------------------------------------------------

void MainForm::chkAutoComClick() {
    const bool on = ui->chkAutoCom->isChecked();
    if (on)
        ComTimer->start();
    else
        ComTimer->stop();
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->cmdGetMsgEx, ui->cmdGetResponse, ui->cmdSend, ui->lblGetRet})
        w->setVisible(!on);
    if (!on)
        ui->lblGetRet->clear();
    ui->cmdxFlash->setEnabled(!on);
}

void MainForm::chkAutoMsgClick() {
    const bool on = ui->chkAutoMsg->isChecked();
    if (on)
        AutoMsgTimer->start();
    else
        AutoMsgTimer->stop();
    ui->cmdxFlash->setEnabled(!on);
}

// A timer's call runs in the background: the operator types and clicks on meanwhile, and
// its result shows once it ended. A tick that comes while a call is under way (the
// operator's, or the timer's last one) skips: the next one asks again.
bool MainForm::timerMayCall() const { return !calls->inFlight() && !session_->backgroundBusy(); }

void MainForm::ComTimerTick() {
    if (!timerMayCall())
        return;
    session_->getResponseLater([this](const session::CallResult &r) {
        showElapsed(ui->lblElapsed, r.seconds, common::ElapsedPattern::TwoDigits);
        ui->lblGetRet->clear();
        showResponse(r);
    });
}

void MainForm::AutoMsgTimerTick() {
    if (!shown(ui->cmdSend) || !timerMayCall())
        return;
    const QString text = commandText();
    session_->sendCommandLater(libraryBytes(text), [this, text](const session::CallResult &r) {
        showElapsed(ui->lblElapsed, r.seconds, common::ElapsedPattern::TwoDigits);
        showSent(text, r);
    });
}

} // namespace console

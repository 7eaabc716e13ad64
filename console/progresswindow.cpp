#include "console/progresswindow.h"

#include "console/linecalls.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "ui_progresswindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QFileInfo>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace console {

namespace {

constexpr int kFileWidthChars = 48;

// A PC path shows as its file name; a terminal name as it stands.
QString shownFile(const std::string &text) {
    const QString name = QString::fromLatin1(text.c_str());
    return name.contains('/') ? QFileInfo(name).fileName() : name.trimmed();
}

// What a file operation moves, in the direction it moves it.
QString fileText(const linklibs::CallInfo &call) {
    const auto &f = call.files;
    // SendFile takes the PC file first, RecvFile the terminal's: either way, from → to.
    if (f.size() == 2)
        return shownFile(f[0]) + QStringLiteral(" \u2192 ") + shownFile(f[1]);
    return f.empty() ? QString() : shownFile(f[0]);
}

// The calls that move a file and that the library may stop midway.
bool isTransfer(const char *function) {
    for (const char *name : {"SendFile", "RecvFile", "ViewFile", "SendPrg"})
        if (!std::strcmp(function, name))
            return true;
    return false;
}

const QString kNoCancel = QStringLiteral("This transfer cannot be stopped: the terminal link library has no cancel "
                                         "function. This window closes when the transfer ends.");

QString secondsText(double seconds) { return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1); }

} // namespace

CallProgress::CallProgress(LineCalls &calls, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui(std::make_unique<Ui::CallProgress>()),
      session_(calls.session()) {
    // Its edge is its own, also where no window manager draws one.
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(ui->cmdStopScript, &QPushButton::clicked, this, [this, &calls] {
        calls.requestStop();
        ui->cmdStopScript->setEnabled(false);
        ui->cmdStopScript->setText(QStringLiteral("Stopping"));
    });
    connect(ui->cmdCancelCall, &QPushButton::clicked, this, &CallProgress::cancelClicked);
    // Room for a long file name and row count without the window jumping as they change.
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 30);
    clearCall();
    showScript(QString());
}

CallProgress::~CallProgress() = default;

void CallProgress::closeEvent(QCloseEvent *event) {
    event->ignore(); // it goes with its call or script, and holds the script's Stop
    tellWhyNoClose();
}

void CallProgress::showNote(const QString &note) {
    ui->lblCallNote->setText(note);
    ui->lblCallNote->setVisible(!note.isEmpty());
    adjustSize();
}

void CallProgress::tellWhyNoClose() {
    if (transfer_ && ui->cmdCancelCall->isVisible())
        showNote(QStringLiteral("The transfer must end or be cancelled before the window can close."));
    else if (transfer_)
        showNote(kNoCancel);
    else if (scripted_)
        showNote(QStringLiteral("The script must end or be stopped before the window can close."));
    else
        showNote(QStringLiteral("A call to the terminal is under way: the window can close once it ends."));
}

void CallProgress::cancelClicked() {
    // The call ends by itself once the library stopped it, and this window goes with it.
    if (session_.cancelTransfer()) {
        ui->cmdCancelCall->setEnabled(false);
        ui->cmdCancelCall->setText(QStringLiteral("Cancelling"));
        showNote(QString());
    } else {
        showNote(QStringLiteral("The transfer could not be stopped: it is ending by itself."));
    }
}

void CallProgress::showRow(QWidget *field, bool shown) {
    field->setVisible(shown);
    if (QWidget *caption = ui->form->labelForField(field))
        caption->setVisible(shown);
}

void CallProgress::showCall(const linklibs::CallInfo &call, const QString &terminal) {
    ui->lblCallOperation->setText(QLatin1String(call.function));
    ui->lblCallTerminal->setText(terminal);
    // A long PC file name is shortened in its middle, whole in the tooltip.
    const QString file = fileText(call);
    ui->lblCallFile->setText(ui->lblCallFile->fontMetrics().elidedText(file, Qt::ElideMiddle, kFileWidthChars *
                                                                   ui->lblCallFile->fontMetrics().averageCharWidth()));
    ui->lblCallFile->setToolTip(file);
    showRow(ui->lblCallFile, !file.isEmpty());
    ui->lblCallDone->clear();
    showRow(ui->lblCallDone, false);
    ui->barCallDone->hide();
    transfer_ = isTransfer(call.function);
    const bool cancellable = transfer_ && session_.canCancelTransfer();
    ui->cmdCancelCall->setText(QStringLiteral("&Cancel"));
    ui->cmdCancelCall->setEnabled(cancellable);
    ui->cmdCancelCall->setVisible(cancellable);
    showNote(transfer_ && !cancellable ? kNoCancel : QString());
}

void CallProgress::clearCall() {
    for (QLabel *label : {ui->lblCallOperation, ui->lblCallTerminal, ui->lblCallFile, ui->lblCallElapsed, ui->lblCallDone})
        label->clear();
    showRow(ui->lblCallFile, false);
    showRow(ui->lblCallDone, false);
    ui->barCallDone->hide();
    transfer_ = false;
    ui->cmdCancelCall->hide();
    showNote(QString());
}

void CallProgress::showScript(const QString &name) {
    scripted_ = !name.isEmpty();
    ui->lblScriptName->setText(name);
    ui->lblScriptRow->clear();
    ui->cmdStopScript->setText(QStringLiteral("&Stop"));
    ui->cmdStopScript->setEnabled(scripted_);
    ui->cmdStopScript->setVisible(scripted_);
    showRow(ui->lblScriptName, scripted_);
    showRow(ui->lblScriptRow, scripted_);
}

// A script read from a stream has no known row count.
void CallProgress::showScriptRow(int row, int rows) {
    ui->lblScriptRow->setText(rows > 0 ? QStringLiteral("row %1 of %2").arg(row).arg(rows) : QStringLiteral("row %1").arg(row));
}

void CallProgress::refresh(double callSeconds, double scriptSeconds) {
    ui->lblCallElapsed->setText(callSeconds >= 0 ? secondsText(callSeconds) : QString());
    if (scripted_ && callSeconds < 0)
        ui->lblCallElapsed->setText(secondsText(scriptSeconds));
    const auto done = callSeconds >= 0 ? session_.transferProgress() : std::nullopt;
    showRow(ui->lblCallDone, done && done->total > 0);
    if (!done || done->total <= 0) {
        ui->lblCallDone->clear();
        ui->barCallDone->hide();
        return;
    }
    ui->lblCallDone->setText(QStringLiteral("%L1 of %L2 bytes").arg(done->done).arg(done->total));
    ui->barCallDone->setRange(0, done->total);
    ui->barCallDone->setValue(std::clamp(done->done, 0, done->total));
    ui->barCallDone->show();
}

void CallProgress::placeOver(QWidget *host) {
    adjustSize();
    if (!host)
        return;
    const QRect over = host->frameGeometry();
    QRect place(QPoint(), frameGeometry().size());
    place.moveCenter(over.center());
    if (const QScreen *screen = host->screen()) {
        const QRect room = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
        place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height())));
    }
    move(place.topLeft());
}

} // namespace console

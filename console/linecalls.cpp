#include "console/linecalls.h"

#include "session/lineworker.h"
#include "session/session.h"
#include "platform/uiservices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace console {

namespace {

constexpr int kRefreshMs = 100;
constexpr int kFileWidthChars = 48;

QLabel *addRow(QFormLayout *form, const QString &caption, const char *name) {
    auto *value = new QLabel;
    value->setObjectName(QLatin1String(name));
    value->setTextFormat(Qt::PlainText);
    form->addRow(caption, value);
    return value;
}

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

QString secondsText(double seconds) { return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1); }

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- the progress window ----------------------------------------------------------------------

CallProgress::CallProgress(LineCalls &calls, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), session_(calls.session()) {
    setObjectName(QStringLiteral("CallProgress"));
    setWindowTitle(QStringLiteral("Moxtrel - working"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // An edge of its own, also where no window manager draws one.
    auto *edge = new QFrame(this);
    edge->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(edge);
    auto *layout = new QVBoxLayout(edge);
    form_ = new QFormLayout;
    QFormLayout *form = form_;
    layout->addLayout(form);
    lblCallOperation = addRow(form, QStringLiteral("Operation:"), "lblCallOperation");
    lblCallTerminal = addRow(form, QStringLiteral("Terminal:"), "lblCallTerminal");
    lblCallFile = addRow(form, QStringLiteral("File:"), "lblCallFile");
    lblCallElapsed = addRow(form, QStringLiteral("Elapsed:"), "lblCallElapsed");
    lblCallDone = addRow(form, QStringLiteral("Done:"), "lblCallDone");
    barCallDone = new QProgressBar;
    barCallDone->setObjectName(QStringLiteral("barCallDone"));
    barCallDone->setTextVisible(false);
    form->addRow(QString(), barCallDone);
    lblScriptName = addRow(form, QStringLiteral("Script:"), "lblScriptName");
    lblScriptRow = addRow(form, QStringLiteral("Row:"), "lblScriptRow");
    cmdStopScript = new QPushButton(QStringLiteral("&Stop"));
    cmdStopScript->setObjectName(QStringLiteral("cmdStopScript"));
    cmdStopScript->setToolTip(QStringLiteral("Stop the script after the row in progress"));
    layout->addWidget(cmdStopScript, 0, Qt::AlignRight);
    connect(cmdStopScript, &QPushButton::clicked, this, [this, &calls] {
        calls.requestStop();
        cmdStopScript->setEnabled(false);
        cmdStopScript->setText(QStringLiteral("Stopping"));
    });
    // Room for a long file name and row count without the window jumping as they change.
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 30);
    clearCall();
    showScript(QString());
}

void CallProgress::closeEvent(QCloseEvent *event) {
    event->ignore(); // it goes with its call or script, and holds the script's Stop
}

void CallProgress::showRow(QWidget *field, bool shown) {
    field->setVisible(shown);
    if (QWidget *caption = form_->labelForField(field))
        caption->setVisible(shown);
}

void CallProgress::showCall(const linklibs::CallInfo &call, const QString &terminal) {
    lblCallOperation->setText(QLatin1String(call.function));
    lblCallTerminal->setText(terminal);
    // A long PC file name is shortened in its middle, whole in the tooltip.
    const QString file = fileText(call);
    lblCallFile->setText(lblCallFile->fontMetrics().elidedText(file, Qt::ElideMiddle, kFileWidthChars *
                                                                   lblCallFile->fontMetrics().averageCharWidth()));
    lblCallFile->setToolTip(file);
    showRow(lblCallFile, !file.isEmpty());
    lblCallDone->clear();
    showRow(lblCallDone, false);
    barCallDone->hide();
}

void CallProgress::clearCall() {
    for (QLabel *label : {lblCallOperation, lblCallTerminal, lblCallFile, lblCallElapsed, lblCallDone})
        label->clear();
    showRow(lblCallFile, false);
    showRow(lblCallDone, false);
    barCallDone->hide();
}

void CallProgress::showScript(const QString &name) {
    scripted_ = !name.isEmpty();
    lblScriptName->setText(name);
    lblScriptRow->clear();
    cmdStopScript->setText(QStringLiteral("&Stop"));
    cmdStopScript->setEnabled(scripted_);
    cmdStopScript->setVisible(scripted_);
    showRow(lblScriptName, scripted_);
    showRow(lblScriptRow, scripted_);
}

// A script read from a stream has no known row count.
void CallProgress::showScriptRow(int row, int rows) {
    lblScriptRow->setText(rows > 0 ? QStringLiteral("row %1 of %2").arg(row).arg(rows) : QStringLiteral("row %1").arg(row));
}

void CallProgress::refresh(double callSeconds, double scriptSeconds) {
    lblCallElapsed->setText(callSeconds >= 0 ? secondsText(callSeconds) : QString());
    if (scripted_ && callSeconds < 0)
        lblCallElapsed->setText(secondsText(scriptSeconds));
    const auto done = callSeconds >= 0 ? session_.transferProgress() : std::nullopt;
    showRow(lblCallDone, done && done->total > 0);
    if (!done || done->total <= 0) {
        lblCallDone->clear();
        barCallDone->hide();
        return;
    }
    lblCallDone->setText(QStringLiteral("%L1 of %L2 bytes").arg(done->done).arg(done->total));
    barCallDone->setRange(0, done->total);
    barCallDone->setValue(std::clamp(done->done, 0, done->total));
    barCallDone->show();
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

// ---- the calls --------------------------------------------------------------------------------

LineCalls::LineCalls(session::Session &session, QWidget *host, std::function<QString()> terminal)
    : session_(session), host_(host), terminal_(std::move(terminal)) {
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(kShowAfterMs);
    connect(showTimer_, &QTimer::timeout, this, &LineCalls::showProgress);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &LineCalls::refreshProgress);
    session_.setCallWait(this);
}

LineCalls::~LineCalls() {
    detach();
    if (session_.callWait() == this)
        session_.setCallWait(nullptr);
    delete progress_.data();
}

void LineCalls::attach() { session_.attach(); }

void LineCalls::detach() { session_.detach(); }

namespace {
// Most calls are over in microseconds: those are waited for asleep, with no loop, and no
// input can come meanwhile.
constexpr auto kQuickCall = std::chrono::milliseconds(1);
} // namespace

void LineCalls::wait(const linklibs::CallInfo &call, session::LineWorker &worker,
                     const session::LineWorker::TicketPtr &ticket) {
    if (worker.waitFor(ticket, kQuickCall))
        return;
    looping_.fetch_add(1); // from now on the worker wakes the loops
    if (worker.done(ticket)) {
        looping_.fetch_sub(1);
        return;
    }
    // A call that comes inside another's wait shows until it ends, then the outer one again.
    const linklibs::CallInfo outer = std::exchange(current_, call);
    if (++depth_ == 1)
        busyBegins();
    if (progress_ && progress_->isVisible())
        progress_->showCall(call, terminal_ ? terminal_() : QString());
    QEventLoop loop;
    waiting_.push_back({ticket, &loop});
    while (!worker.done(ticket)) {
        // An application that is ending runs no loop any more: the call is waited out.
        if (loop.exec() < 0)
            worker.wait(ticket);
    }
    waiting_.pop_back();
    looping_.fetch_sub(1);
    current_ = outer;
    if (--depth_ == 0)
        busyEnds();
    else if (progress_ && progress_->isVisible())
        progress_->showCall(current_, terminal_ ? terminal_() : QString());
}

void LineCalls::wake() {
    if (looping_.load() > 0)
        QMetaObject::invokeMethod(this, &LineCalls::wakeWaiting, Qt::QueuedConnection);
}

void LineCalls::wakeWaiting() {
    for (const Waiting &w : waiting_)
        if (session_.worker().done(w.ticket))
            w.loop->quit();
}

void LineCalls::dropInput(bool on) {
    if (on == filtering_ || !qApp)
        return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    filtering_ = on;
}

void LineCalls::busyBegins() {
    callClock_.start();
    dropInput(true);
    if (!scripting_)
        showTimer_->start();
}

void LineCalls::busyEnds() {
    if (!breathing_)
        dropInput(false);
    if (scripting_) {
        if (progress_)
            progress_->clearCall();
        return;
    }
    showTimer_->stop();
    refreshTimer_->stop();
    if (progress_)
        progress_->hide();
}

CallProgress &LineCalls::progress() {
    if (!progress_)
        progress_ = new CallProgress(*this, host_ ? host_->window() : nullptr);
    return *progress_;
}

void LineCalls::showProgress() {
    if (windowless_ || (depth_ == 0 && !scripting_))
        return;
    CallProgress &window = progress();
    // Over the window the operator works in: a modal window would block one that is not its own.
    QWidget *over = QApplication::activeModalWidget();
    if (!over)
        over = host_ ? host_->window() : nullptr;
    if (window.parentWidget() != over)
        window.setParent(over, window.windowFlags());
    window.showScript(scripting_ ? scriptName_ : QString());
    if (scripting_)
        window.showScriptRow(row_, rows_);
    if (depth_ > 0)
        window.showCall(current_, terminal_ ? terminal_() : QString());
    refreshProgress();
    window.placeOver(over);
    window.show();
    refreshTimer_->start();
}

void LineCalls::refreshProgress() {
    if (!progress_)
        return;
    const double call = depth_ > 0 ? static_cast<double>(callClock_.elapsed()) / 1000.0 : -1.0;
    const double script = scripting_ ? static_cast<double>(scriptClock_.elapsed()) / 1000.0 : 0.0;
    progress_->refresh(call, script);
}

void LineCalls::beginScript(const QString &name, int rows) {
    scripting_ = true;
    scriptName_ = name;
    rows_ = rows;
    row_ = 0;
    stop_ = false;
    scriptClock_.start();
    breathClock_.start();
    showTimer_->start();
}

void LineCalls::scriptRow(int row) {
    row_ = row;
    if (progress_ && progress_->isVisible())
        progress_->showScriptRow(row_, rows_);
    // Rows that answer at once never wait in a loop: between them the window gets its turn
    // now and then (painting, the progress window, Stop), input to it dropped as in a call.
    if (depth_ > 0 || (breathClock_.isValid() && breathClock_.elapsed() < kBreathMs))
        return;
    breathClock_.start();
    breathing_ = true;
    dropInput(true);
    QCoreApplication::processEvents();
    dropInput(false);
    breathing_ = false;
}

void LineCalls::endScript() {
    scripting_ = false;
    if (depth_ > 0)
        return;
    showTimer_->stop();
    refreshTimer_->stop();
    if (progress_)
        progress_->hide();
}

bool LineCalls::eventFilter(QObject *watched, QEvent *event) {
    if (!filtering_ || !isUserInput(event->type()))
        return false;
    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if (progress_ && widget->window() == progress_)
            return false;
    } else if (event->type() != QEvent::Shortcut) {
        return false; // a window hands it on to its widget, which is filtered then
    }
    event->ignore(); // a close that nobody accepted does not close
    return true;
}

} // namespace console

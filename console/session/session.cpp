#include "session/session.h"

#include "session/callwait.h"
#include "session/lineworker.h"

#include "common/comdevice.h"
#include "linklibs/binding.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace session {

namespace {

using linklibs::CallInfo;

linklibs::Dorvc &dorvc() { return linklibs::Dorvc::instance(); }
linklibs::Vel58c &vel58c() { return linklibs::Vel58c::instance(); }

QString latin1(const std::string &text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// A text the library may rewrite in place, never past its zero.
std::string writable(const std::string &text) {
    std::string copy = text;
    copy.push_back('\0');
    return copy;
}

// A PC file's size; 0 when it cannot be told (as the file dialogs' size of a missing file).
int64_t fileSize(const std::string &path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// GetError's number for a channel whose device vanished under it.
constexpr int32_t kLineLost = 17;
// How often a lost device is looked for besides the folder's watch (a watch can miss a
// device node that comes back under the same name).
constexpr int kLookForDeviceMs = 250;

bool deviceThere(const std::string &path) {
    std::error_code error;
    return std::filesystem::exists(path, error); // through a by-id link to its node
}

std::string defaultDeviceOf(int port) {
    if (auto device = common::comDeviceOf(port))
        return *device;
    return port >= 1 ? "/dev/ttyS" + std::to_string(port - 1) : std::string();
}

} // namespace

// One operation on its way: what it is, how it is made and how it is recorded.
struct Session::Op {
    CallInfo info;
    std::function<int32_t(std::string &buffer)> work;
    std::string buffer;        // the reply buffer the call writes into; empty for none
    QString argument;          // as the operator gave it, for the failure's record
    std::string sends;         // the command bytes a `sent` record names
    bool sending = false;      // the call carries a command to a terminal
    bool receives = false;     // a success brings terminal bytes back (the reply)
    bool polled = false;       // PollTerm: the buffer tells whether a message came
    bool background = false;   // a timer's call
    bool asksError = true;     // a failure asks GetError for its text
    bool settingOnly = false;  // the library's own setting or query, no traffic: only a failure is news
    int address = -1;
    // A transfer: one activity record when it starts, one when it ends, naming what it moves.
    bool transfer = false;
    std::string moves;          // "a.txt -> A.TXT"
    int64_t bytes = -1;         // what it moves, when known at the start
    std::string arrivesAt;      // a received file: its size is told at the end
};

// The bindings' straight calls on the session's thread, onto the worker.
class Runner final : public linklibs::CallRunner {
public:
    explicit Runner(Session &session) : session_(session) {}
    void run(const CallInfo &call, const std::function<void()> &work) override;
    linklibs::CallRunner *previous = nullptr;
    bool attached = false;

private:
    Session &session_;
};

namespace {
// Hands `job` to the worker and waits for it as the session's caller waits.
void runAndWait(LineWorker &worker, CallWait *wait, const CallInfo &call, std::function<void()> job) {
    if (!wait) {
        worker.wait(worker.submit(std::move(job)));
        return;
    }
    const auto ticket = worker.submit(std::move(job), [wait] { wait->wake(); });
    wait->wait(call, worker, ticket);
}
} // namespace

void Runner::run(const CallInfo &call, const std::function<void()> &work) {
    runAndWait(session_.worker(), session_.callWait(), call, work);
}

Session::Session(QObject *parent)
    : QObject(parent), worker_(std::make_unique<LineWorker>()), runner_(std::make_unique<Runner>(*this)),
      replyBuffer_(linklibs::makeBuffer(130, '-')), listBuffer_(linklibs::makeBuffer(8192, ' ')),
      deviceOf_(defaultDeviceOf) {}

Session::~Session() {
    detach();
    worker_.reset(); // runs what is queued; the results that would come back are dropped
}

void Session::attach() {
    if (runner_->attached)
        return;
    runner_->previous = linklibs::setCallRunner(runner_.get());
    runner_->attached = true;
}

void Session::detach() {
    if (!runner_->attached)
        return;
    linklibs::setCallRunner(runner_->previous);
    runner_->attached = false;
}

void Session::setCallWait(CallWait *wait) { wait_ = wait; }

std::optional<TransferDone> Session::transferProgress() const {
    const auto progress = dorvc().transferProgress();
    if (!progress)
        return std::nullopt;
    return TransferDone{progress->done, progress->total};
}

bool Session::canCancelTransfer() const { return dorvc().canCancelTransfer(); }

bool Session::cancelTransfer() {
    if (!transferRunning_ || !dorvc().cancelTransfer())
        return false;
    emit activity(address(), std::string(transferRunning_) + " cancel asked by the operator");
    return true;
}

bool Session::busy() const { return depth_ > 0 || background_ > 0; }

// The call itself and, for a failure, GetError's number and text, on the worker.
void Session::perform(Op &op, CallResult &r, const std::string &errorBuffer) {
    const auto started = std::chrono::steady_clock::now();
    r.result = op.work(op.buffer);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!op.buffer.empty()) {
        r.reply = std::string(linklibs::bufferText(op.buffer));
        r.buffer = op.buffer.substr(0, op.buffer.size() - 1);
    }
    if (r.result < 0 && op.asksError && !op.background && op.info.library == CallInfo::Library::Dorvc) {
        std::string error = errorBuffer;
        r.errorNumber = dorvc().GetError(error.data());
        if (r.errorNumber >= 0)
            r.errorText = std::string(linklibs::bufferText(error));
    }
}

CallResult Session::run(Op &op) {
    CallResult r;
    r.function = op.info.function;
    r.library = op.info.library == CallInfo::Library::Dorvc ? Library::Dorvc : Library::Vel58c;
    if (op.sending)
        emit sent(op.address, op.sends);
    if (op.transfer)
        emit activity(op.address, transferText(op, "start"));
    // ViewFile moves a file too, into the buffer, and can be stopped as the others.
    const bool moving = op.transfer || !std::strcmp(op.info.function, "ViewFile");
    const char *outer = transferRunning_;
    if (moving)
        transferRunning_ = op.info.function;
    ++depth_;
    const std::string errorBuffer = replyBuffer_;
    runAndWait(*worker_, wait_, op.info, [&] { perform(op, r, errorBuffer); });
    --depth_;
    transferRunning_ = outer;
    if (op.transfer) {
        if (!op.arrivesAt.empty() && r.result >= 0)
            op.bytes = fileSize(op.arrivesAt);
        char took[48];
        std::snprintf(took, sizeof took, " in %.3f s", r.seconds);
        emit activity(op.address, transferText(op, "end") + " result " + std::to_string(r.result) + took);
    }
    report(op, r);
    return r;
}

// "SendFile start /home/op/a.txt -> A.TXT 20 bytes"
std::string Session::transferText(const Op &op, const char *edge) {
    std::string text = op.info.function;
    text += ' ';
    text += edge;
    text += ' ';
    text += op.moves;
    if (op.bytes >= 0)
        text += ' ' + std::to_string(op.bytes) + " bytes";
    return text;
}

void Session::runLater(std::shared_ptr<Op> op, std::function<void(const CallResult &)> then) {
    op->background = true;
    auto result = std::make_shared<CallResult>();
    result->function = op->info.function;
    result->background = true;
    if (op->sending)
        emit sent(op->address, op->sends);
    ++background_;
    const std::string errorBuffer = replyBuffer_;
    worker_->submit([op, result, errorBuffer] { perform(*op, *result, errorBuffer); },
                    [this, op, result, then = std::move(then)] {
                        QMetaObject::invokeMethod(
                            this,
                            [this, op, result, then] {
                                --background_;
                                report(*op, *result);
                                if (then)
                                    then(*result);
                            },
                            Qt::QueuedConnection);
                    });
}

void Session::report(const Op &op, const CallResult &r) {
    if (r.result < 0 && r.errorNumber == kLineLost && open_ && !lost_ && !device_.empty()) {
        lost_ = true;
        seenGone_ = !deviceThere(device_);
        watchDevice(true);
        emit lineLost("Line lost: " + device_ + " is gone; the channel reopens when it comes back");
    }
    if (r.result < 0) {
        if (!op.background)
            emit failed(op.address, r, op.argument);
    } else if (op.polled && op.buffer.compare(0, 3, "---") != 0) {
        // The buffer alone tells whether a message came: its first byte is the sender's address.
        emit received(op.address, r.reply.size() > 1 ? r.reply.substr(1) : std::string());
    } else if (op.receives) {
        emit received(op.address, r.reply);
    } else if (!op.sending && !op.transfer && !op.settingOnly) { // a transfer's end record tells its outcome
        emit succeeded(op.address, r, op.argument);
    }
    emit callEnded(r);
}

namespace {
CallInfo dorvcCall(const char *function, std::vector<std::string> files = {}) {
    return {CallInfo::Library::Dorvc, function, std::move(files)};
}
CallInfo vel58cCall(const char *function) { return {CallInfo::Library::Vel58c, function, {}}; }
} // namespace

namespace {
// The library's own settings and queries: they put nothing on the line.
bool settingOnly(const char *function) {
    for (const char *name : {"EnableMeter", "GetDorvcVersion", "GetVel58cVersion", "Set232TimeOut", "SetWinSockTimeOut",
                             "Get232TimeOut", "GetWinSockTimeOut", "GetError", "SetKeyRec", "SetKeyRecStr", "RetryNum",
                             "GetLocalIPAddress", "GetAllIPAddress"})
        if (!std::strcmp(function, name))
            return true;
    return false;
}
} // namespace

Session::Op Session::op(CallInfo info, std::function<int32_t(std::string &)> work, QString argument) const {
    Op o;
    o.settingOnly = settingOnly(info.function);
    o.info = std::move(info);
    o.work = std::move(work);
    o.argument = std::move(argument);
    o.address = address();
    return o;
}

Session::Op Session::replyOp(CallInfo info, std::function<int32_t(std::string &)> work, QString argument) const {
    Op o = op(std::move(info), std::move(work), std::move(argument));
    o.buffer = replyBuffer_;
    return o;
}

CallResult Session::call(Op o) { return run(o); }

// ---- the channel

CallResult Session::initComm(int32_t port, ChannelMode mode, int32_t baud, int32_t parity) {
    const int device = toInt(mode);
    selected_ = -1; // a new channel: no terminal chosen on it yet
    endWait("InitCOMM");
    CallResult r = call(op(dorvcCall("InitCOMM"), [=](std::string &) { return dorvc().InitCOMM(port, device, baud, parity); },
                           QStringLiteral("mode %1").arg(device)));
    mode_ = mode;
    open_ = r.result > 0; // the channel's handle
    opened_ = {port, baud, parity};
    device_ = open_ && mode != ChannelMode::Ethernet && deviceOf_ ? deviceOf_(port) : std::string();
    return r;
}

CallResult Session::exitComm() {
    endWait("ExitCOMM"); // the operator has closed it: no reopening behind the operator's back
    CallResult r = call(op(dorvcCall("ExitCOMM"), [](std::string &) { return dorvc().ExitCOMM(); }, QString()));
    if (r.result == 0) {
        open_ = false;
        selected_ = -1;
    }
    return r;
}

// ---- terminal and commands

CallResult Session::setTerminal(int32_t address) {
    CallResult r = call(op(dorvcCall("SetTerminal"), [=](std::string &) { return dorvc().SetTerminal(address); },
                           QString::number(address)));
    if (r.result == 0) {
        selected_ = address;
        selectedByChange_ = false;
    }
    return r;
}

CallResult Session::chgTerminal(int32_t address) {
    Op o = op(dorvcCall("ChgTerminal"), [=](std::string &) { return dorvc().ChgTerminal(address); }, QString::number(address));
    o.address = address;
    CallResult r = call(std::move(o));
    if (r.result == 0) {
        selected_ = address;
        selectedByChange_ = true;
    }
    return r;
}

Session::Op Session::commandOp(const std::string &command, std::string buffer) const {
    Op o = replyOp(dorvcCall("SendCommand"), [command](std::string &buffer) {
        return dorvc().SendCommand(command.c_str(), buffer.data());
    }, latin1(command));
    if (!buffer.empty())
        o.buffer = std::move(buffer);
    o.sending = o.receives = true;
    o.sends = command;
    return o;
}

CallResult Session::sendCommand(const std::string &command, std::string buffer) {
    return call(commandOp(command, std::move(buffer)));
}

void Session::sendCommandLater(const std::string &command, std::function<void(const CallResult &)> then) {
    runLater(std::make_shared<Op>(commandOp(command, {})), std::move(then));
}

CallResult Session::postCommand(const std::string &command) {
    Op o = op(dorvcCall("PostCommand"), [command](std::string &) { return dorvc().PostCommand(command.c_str()); },
              latin1(command));
    o.sending = true;
    o.sends = command;
    return call(std::move(o));
}

Session::Op Session::responseOp() const {
    Op o = replyOp(dorvcCall("GetResponse"), [](std::string &buffer) { return dorvc().GetResponse(buffer.data()); }, QString());
    o.receives = true;
    return o;
}

CallResult Session::getResponse() { return call(responseOp()); }

void Session::getResponseLater(std::function<void(const CallResult &)> then) {
    runLater(std::make_shared<Op>(responseOp()), std::move(then));
}

CallResult Session::getMsgEx() {
    Op o = replyOp(dorvcCall("GetMsgEx"), [](std::string &buffer) { return dorvc().GetMsgEx(buffer.data()); }, QString());
    o.receives = true;
    return call(std::move(o));
}

CallResult Session::getError() {
    Op o = replyOp(dorvcCall("GetError"), [](std::string &buffer) { return dorvc().GetError(buffer.data()); }, QString());
    o.asksError = false;
    return call(std::move(o));
}

// ---- terminal files

CallResult Session::listFiles(const std::string &pattern) {
    Op o = op(dorvcCall("ListFiles", {pattern}),
              [pattern](std::string &buffer) { return dorvc().ListFiles(pattern.c_str(), buffer.data()); }, latin1(pattern));
    o.buffer = listBuffer_;
    return call(std::move(o));
}

CallResult Session::viewFile(const std::string &name, int32_t length) {
    Op o = op(dorvcCall("ViewFile", {name}),
              [name, length](std::string &buffer) { return dorvc().ViewFile(name.c_str(), buffer.data(), length); },
              latin1(name));
    o.buffer = linklibs::makeBuffer(static_cast<size_t>(std::max(length, 0)), ' ');
    return call(std::move(o));
}

CallResult Session::deleteFile(const std::string &name) {
    return call(op(dorvcCall("DeleFile", {name}), [name](std::string &) { return dorvc().DeleFile(name.c_str()); }, latin1(name)));
}

CallResult Session::changeDrive(const std::string &drive) {
    return call(op(dorvcCall("ChgDrv"), [drive](std::string &) { return dorvc().ChgDrv(drive.c_str()); }, latin1(drive)));
}

CallResult Session::sendFile(const std::string &pcPath, const std::string &terminalName, int32_t packed,
                             int32_t recordLength) {
    Op o = op(dorvcCall("SendFile", {pcPath, terminalName}),
              [=](std::string &) { return dorvc().SendFile(pcPath.c_str(), terminalName.c_str(), packed, recordLength); },
              latin1(terminalName));
    o.transfer = true;
    o.moves = pcPath + " -> " + terminalName;
    o.bytes = fileSize(pcPath);
    return call(std::move(o));
}

CallResult Session::receiveFile(const std::string &terminalName, const std::string &pcPath, const std::string &shownPath) {
    Op o = op(dorvcCall("RecvFile", {terminalName, pcPath}),
              [=](std::string &) { return dorvc().RecvFile(terminalName.c_str(), pcPath.c_str()); }, latin1(terminalName));
    o.transfer = true;
    o.moves = terminalName + " -> " + (shownPath.empty() ? pcPath : shownPath);
    o.arrivesAt = pcPath;
    return call(std::move(o));
}

CallResult Session::sendProgram(const std::string &pcPath) {
    Op o = op(dorvcCall("SendPrg", {pcPath}), [pcPath](std::string &) { return dorvc().SendPrg(pcPath.c_str()); },
              QString::fromLocal8Bit(pcPath.c_str()));
    o.transfer = true;
    o.moves = pcPath;
    o.bytes = fileSize(pcPath);
    return call(std::move(o));
}

CallResult Session::setKeyRecord(int32_t record) {
    return call(op(dorvcCall("SetKeyRec"), [=](std::string &) { dorvc().SetKeyRec(record); return 0; }, QString::number(record)));
}

CallResult Session::setKeyRecordText(const std::string &record) {
    return call(op(dorvcCall("SetKeyRecStr"), [record](std::string &) { dorvc().SetKeyRecStr(record.c_str()); return 0; },
                   latin1(record)));
}

CallResult Session::enableMeter(int32_t on) {
    return call(op(dorvcCall("EnableMeter"), [on](std::string &) { dorvc().EnableMeter(on); return 0; }, QString::number(on)));
}

// ---- clock, parameters, time-outs, versions

CallResult Session::getTime() {
    return call(replyOp(dorvcCall("GetTime"), [](std::string &b) { return dorvc().GetTime(b.data()); }, QString()));
}
CallResult Session::getDate() {
    return call(replyOp(dorvcCall("GetDate"), [](std::string &b) { return dorvc().GetDate(b.data()); }, QString()));
}
CallResult Session::setTime(const std::string &time) {
    return call(op(dorvcCall("SetTime"), [time](std::string &) { return dorvc().SetTime(time.c_str()); }, latin1(time)));
}
CallResult Session::setDate(const std::string &date) {
    return call(op(dorvcCall("SetDate"), [date](std::string &) { return dorvc().SetDate(date.c_str()); }, latin1(date)));
}
CallResult Session::getParameter(int32_t number) {
    return call(replyOp(dorvcCall("GetParameter"), [number](std::string &b) { return dorvc().GetParameter(number, b.data()); },
                        QString::number(number)));
}
CallResult Session::setParameter(int32_t number, const std::string &value) {
    return call(op(dorvcCall("SetParameter"), [=](std::string &) { return dorvc().SetParameter(number, value.c_str()); },
                   QStringLiteral("%1 %2").arg(number).arg(latin1(value))));
}
CallResult Session::getAllParams(size_t bufferLength) {
    Op o = op(dorvcCall("GetAllParams"), [](std::string &b) { return dorvc().GetAllParams(b.data()); }, QString());
    o.buffer = linklibs::makeBuffer(bufferLength, ' ');
    return call(std::move(o));
}
CallResult Session::setAllParams(const std::string &params) {
    return call(op(dorvcCall("SetAllParams"), [params](std::string &) { return dorvc().SetAllParams(params.c_str()); }, QString()));
}
CallResult Session::setPassword(const std::string &password) {
    // The password is in no record, result or signal, and its copy is overwritten once used.
    return call(op(dorvcCall("SetPassword"), [secret = std::string(password)](std::string &) mutable {
        const int32_t result = dorvc().SetPassword(secret.c_str());
        std::fill(secret.begin(), secret.end(), '\0');
        return result;
    }, QString()));
}
CallResult Session::set232TimeOut(int32_t seconds) {
    return call(op(dorvcCall("Set232TimeOut"), [=](std::string &) { return dorvc().Set232TimeOut(seconds); }, QString::number(seconds)));
}
CallResult Session::setWinSockTimeOut(int32_t seconds) {
    return call(op(dorvcCall("SetWinSockTimeOut"), [=](std::string &) { return dorvc().SetWinSockTimeOut(seconds); },
                   QString::number(seconds)));
}
CallResult Session::get232TimeOut() {
    return call(op(dorvcCall("Get232TimeOut"), [](std::string &) { return dorvc().Get232TimeOut(); }, QString()));
}
CallResult Session::getWinSockTimeOut() {
    return call(op(dorvcCall("GetWinSockTimeOut"), [](std::string &) { return dorvc().GetWinSockTimeOut(); }, QString()));
}
// A version is at most 15 characters: its own buffer of 16 "-".
CallResult Session::getDorvcVersion() {
    Op o = op(dorvcCall("GetDorvcVersion"), [](std::string &b) { return dorvc().GetDorvcVersion(b.data()); }, QString());
    o.buffer = linklibs::makeBuffer(16, '-');
    return call(std::move(o));
}
CallResult Session::getVel58cVersion() {
    Op o = op(dorvcCall("GetVel58cVersion"), [](std::string &b) { return dorvc().GetVel58cVersion(b.data()); }, QString());
    o.buffer = linklibs::makeBuffer(16, '-');
    return call(std::move(o));
}

// ---- Ethernet box and modem

CallResult Session::setIPAddress(const std::string &address) {
    return call(op(dorvcCall("SetIPAddress"), [address](std::string &) { return dorvc().SetIPAddress(address.c_str()); },
                   latin1(address)));
}
CallResult Session::changeAdapter(const std::string &address) {
    return call(op(dorvcCall("ChangeAdapter"), [address](std::string &) { return dorvc().ChangeAdapter(address.c_str()); },
                   latin1(address)));
}
CallResult Session::setRemoteUDPPort(int32_t port) {
    return call(op(dorvcCall("SetRemoteUDPPort"), [=](std::string &) { return dorvc().SetRemoteUDPPort(port); }, QString::number(port)));
}
CallResult Session::getLocalIPAddress(std::string buffer) {
    Op o = replyOp(dorvcCall("GetLocalIPAddress"), [](std::string &b) { return dorvc().GetLocalIPAddress(b.data()); }, QString());
    if (!buffer.empty())
        o.buffer = std::move(buffer);
    return call(std::move(o));
}
CallResult Session::getAllIPAddress(size_t bufferLength) {
    Op o = op(dorvcCall("GetAllIPAddress"), [](std::string &b) { return dorvc().GetAllIPAddress(b.data()); }, QString());
    o.buffer = linklibs::makeBuffer(bufferLength, '-');
    return call(std::move(o));
}
CallResult Session::boxCommand(const std::string &command, std::string buffer) {
    Op o = replyOp(dorvcCall("LvxCommand"), [command](std::string &b) { return dorvc().LvxCommand(command.c_str(), b.data()); },
                   latin1(command));
    if (!buffer.empty())
        o.buffer = std::move(buffer);
    o.sending = o.receives = true;
    o.sends = command;
    return call(std::move(o));
}
CallResult Session::boxReset() {
    return call(op(dorvcCall("LvxReset"), [](std::string &) { return dorvc().LvxReset(); }, QString()));
}
CallResult Session::dialNumber(const std::string &init, const std::string &number, int32_t timeOut) {
    return call(op(dorvcCall("DialNumber"), [=](std::string &) { return dorvc().DialNumber(init.c_str(), number.c_str(), timeOut); },
                   latin1(number)));
}
CallResult Session::hangUp() {
    return call(op(dorvcCall("HangUp"), [](std::string &) { return dorvc().HangUp(); }, QString()));
}

// ---- poller library

CallResult Session::initV58(int32_t port, int32_t rtsMode, int32_t maxAddress) {
    return call(op(vel58cCall("InitV58"), [=](std::string &) { return vel58c().InitV58(port, rtsMode, maxAddress, 0); },
                   QStringLiteral("%1 %2 %3").arg(port).arg(rtsMode).arg(maxAddress)));
}
CallResult Session::resetV58() {
    return call(op(vel58cCall("ResetV58"), [](std::string &) { return vel58c().ResetV58(); }, QString()));
}
CallResult Session::chgSpeedV58(int32_t speed) {
    return call(op(vel58cCall("ChgSpeedV58"), [=](std::string &) { return vel58c().ChgSpeedV58(speed); }, QString::number(speed)));
}
CallResult Session::pollTerm(int32_t address) {
    Op o = replyOp(vel58cCall("PollTerm"), [address](std::string &b) { return vel58c().PollTerm(address, b.data()); },
                   QString::number(address));
    o.address = address;
    o.polled = true;
    return call(std::move(o));
}
CallResult Session::sendMsg(int32_t address, const std::string &message) {
    Op o = op(vel58cCall("SendMsg"), [address, message](std::string &) {
        std::string text = writable(message);
        return vel58c().SendMsg(address, text.data());
    }, latin1(message));
    o.address = address;
    o.sending = true;
    o.sends = message;
    return call(std::move(o));
}
CallResult Session::retryNum() {
    return call(op(vel58cCall("RetryNum"), [](std::string &) { return vel58c().RetryNum(); }, QString()));
}

// ---- a lost line

void Session::endWait(const char *function) {
    if (!lost_)
        return;
    lost_ = false;
    watchDevice(false);
    emit lineWaitEnded("Line lost: " + device_ + " no longer waited for; the operator's " + function + " takes the channel");
}

void Session::watchDevice(bool on) {
    delete watch_;
    watch_ = nullptr;
    if (!on)
        return;
    watch_ = new QObject(this);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(std::filesystem::path(device_).parent_path().string()));
    auto *folderWatch = new QFileSystemWatcher(watch_);
    if (!folder.isEmpty())
        folderWatch->addPath(folder); // may fail when the folder itself went: the timer looks then
    connect(folderWatch, &QFileSystemWatcher::directoryChanged, this, &Session::lookForDevice);
    auto *timer = new QTimer(watch_);
    timer->setInterval(kLookForDeviceMs);
    connect(timer, &QTimer::timeout, this, &Session::lookForDevice);
    timer->start();
}

// Only the file system is looked at; the line is touched once the device is back and no
// other call runs or waits, and then in the background.
void Session::lookForDevice() {
    if (!lost_ || reopening_)
        return;
    const bool there = deviceThere(device_);
    if (!there) {
        seenGone_ = true;
        return;
    }
    if (!seenGone_ || busy())
        return;
    reopen();
}

void Session::reopen() {
    reopening_ = true;
    ++background_;
    struct Outcome {
        int32_t init = -1, select = 0, errorNumber = 0;
        std::string errorText;
        bool selected = false;
    };
    auto out = std::make_shared<Outcome>();
    const Opened how = opened_;
    const int device = toInt(mode_);
    const int terminal = selected_;
    const bool change = selectedByChange_;
    const std::string errorBuffer = replyBuffer_;
    worker_->submit(
        [=] {
            dorvc().ExitCOMM(); // the lost channel's remains; its result tells nothing new
            out->init = dorvc().InitCOMM(how.port, device, how.baud, how.parity);
            if (out->init > 0 && terminal >= 0) {
                out->selected = true;
                out->select = change ? dorvc().ChgTerminal(terminal) : dorvc().SetTerminal(terminal);
            }
            if (out->init <= 0 || out->select < 0) {
                std::string error = errorBuffer;
                out->errorNumber = dorvc().GetError(error.data());
                if (out->errorNumber >= 0)
                    out->errorText = std::string(linklibs::bufferText(error));
            }
        },
        [this, out, terminal, change] {
            QMetaObject::invokeMethod(this, [this, out, terminal, change] {
                --background_;
                reopening_ = false;
                if (!lost_)
                    return; // the operator's InitCOMM or ExitCOMM came after it and has the last word
                lost_ = false;
                watchDevice(false);
                std::string note = "Line back: " + device_ + " came back; InitCOMM " + std::to_string(out->init);
                if (out->selected)
                    note += std::string(change ? ", ChgTerminal(" : ", SetTerminal(") + std::to_string(terminal) + ") " +
                            std::to_string(out->select);
                const bool reopened = out->init > 0 && out->select >= 0;
                if (!reopened && !out->errorText.empty())
                    note += ": " + out->errorText;
                note += reopened ? "; the channel is open again" : "; the channel is closed";
                open_ = out->init > 0;
                if (out->init <= 0)
                    selected_ = -1;
                emit lineBack(reopened, note);
            }, Qt::QueuedConnection);
        });
}

// ---- longer work

void Session::recordActivity(const std::string &text) { emit activity(address(), text); }

void Session::controlFailed(int address, const char *function, int32_t result) {
    CallResult r;
    r.function = function;
    r.library = Library::Vel58c;
    r.result = result;
    emit failed(address, r, QString());
}

} // namespace session

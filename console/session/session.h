// The console's session with its line, beneath every window: the channel, each call the
// console makes into the terminal link library and the poller library as one typed
// operation, and what happened, told by signals.
//
// An operation takes its arguments, runs on the line worker (one call at a time, in the
// order made) and hands back a CallResult: the library's result, the text it wrote into
// the reply buffer, and for a failure GetError's number and text, asked on the worker
// straight after the failing call so that no other call comes between. The caller waits:
// with a CallWait installed (the main window's: it keeps painting, drops the operator's
// input, shows progress) or, without one, on the worker's condition, asleep.
//
// A call a timer started goes by the `...Later` operations: it is queued on the worker
// and the caller goes on at once; `then` runs on the session's thread once the call
// ended, from the event loop. An operation made meanwhile waits behind it on the worker.
//
// Signals come on the session's thread, after the call has ended (`sent` just before it
// starts), in the order of the calls: the record (capture file, --log, reply log) hangs on
// them at one place. No text of SetPassword is ever in a signal or a result.
//
// Calls made into the bindings straight on the session's thread (the hosted control's own
// calls on that thread) run on the same worker, in the same order, while it is attached;
// they are not in the record (the window tells the control's traffic by controlSent and
// its kin). Not thread-safe: one thread owns a session.
#pragma once

#include "session/channelmode.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace linklibs {
struct CallInfo;
}

namespace session {

class LineWorker;
class CallWait;
class Runner;

// Which library an operation calls.
enum class Library { Dorvc, Vel58c };

// What one operation did.
struct CallResult {
    const char *function = ""; // the library's name for it: "SendCommand"
    Library library = Library::Dorvc;
    int32_t result = -1;
    std::string reply;        // what the library wrote into the reply buffer, up to its zero
    std::string buffer;       // the whole buffer as the call left it, without its closing zero
    int32_t errorNumber = 0;  // GetError's result after a failure (result below 0)
    std::string errorText;    // GetError's text then; empty when GetError failed too
    double seconds = 0;       // how long the call took on the worker
    bool background = false;  // a timer's call: its failure is no news
    bool ok() const { return result >= 0; }
};

// How far a file transfer has come, in bytes.
struct TransferDone {
    int32_t done = 0;
    int32_t total = 0;
};

class Session final : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The bindings' calls made straight on this thread go to the worker too (until detach).
    void attach();
    void detach();
    // How the caller of an operation waits; null: asleep until it ends (a run without
    // a window). The session does not own it.
    void setCallWait(CallWait *wait);
    CallWait *callWait() const { return wait_; }
    LineWorker &worker() { return *worker_; }
    // An operation is under way, or a timer's is queued or running.
    bool busy() const;
    bool backgroundBusy() const { return background_ > 0; }
    // How far the transfer in flight has come, when the library tells it: asked on this
    // thread while the worker is in the call.
    std::optional<TransferDone> transferProgress() const;
    // A transfer (SendFile, RecvFile, ViewFile, SendPrg) is in the library now.
    bool transferRunning() const { return transferRunning_ != nullptr; }
    // Whether the library can stop a transfer in flight (it has the optional function).
    bool canCancelTransfer() const;
    // Asks the library to stop the transfer in flight, on this thread while the worker is
    // in the call; true when it took the request: the call then ends with -1 and GetError's
    // text. Recorded as an activity. False when no transfer runs or the library cannot.
    bool cancelTransfer();

    // The reply buffer every reply call gets a copy of (set up at start: 130 "-" and a
    // zero) and the list buffer of ListFiles (8192 blanks and a zero).
    void setReplyBuffer(std::string buffer) { replyBuffer_ = std::move(buffer); }
    const std::string &replyBuffer() const { return replyBuffer_; }
    void setListBuffer(std::string buffer) { listBuffer_ = std::move(buffer); }

    // The terminal that answers the operator's calls, for the record of calls that name no
    // address: the one the last selection that worked (SetTerminal, ChgTerminal) chose since
    // the channel opened; before any, what the source says (the window: the direct terminal
    // 0 in mode 3, else the address box's number, -1 when empty), else the fixed address.
    void setAddress(int address) { address_ = address; }
    void setAddressSource(std::function<int()> source) { addressSource_ = std::move(source); }
    int address() const { return selected_ >= 0 ? selected_ : addressSource_ ? addressSource_() : address_; }
    ChannelMode mode() const { return mode_; }
    bool channelOpen() const { return open_; }

    // The serial device COM n stands for (the window's port list); by default the device
    // chosen or set for it, else /dev/ttyS<n-1>.
    void setDeviceOf(std::function<std::string(int port)> deviceOf) { deviceOf_ = std::move(deviceOf); }
    // The channel's device vanished under it: a call answered "line lost". The session then
    // looks at the file system only (a watch on the device's folder and a slow timer that
    // stats it) and, once the same device has come back, reopens the channel as it was
    // opened and selects the terminal that was selected, in the background, re-sending
    // nothing. ExitCOMM or InitCOMM by the operator ends the wait.
    bool isLineLost() const { return lost_; }
    const std::string &channelDevice() const { return device_; }

    // ---- the channel
    CallResult initComm(int32_t port, ChannelMode mode, int32_t baud, int32_t parity);
    CallResult exitComm();

    // ---- terminal and commands
    CallResult setTerminal(int32_t address);
    CallResult chgTerminal(int32_t address);
    // `buffer`: the reply buffer when the caller's own (built as its window builds it), else
    // a copy of the session's.
    CallResult sendCommand(const std::string &command, std::string buffer = {});
    CallResult postCommand(const std::string &command);
    CallResult getResponse();
    CallResult getMsgEx();
    // GetError by itself, as the window's button asks it; nothing recorded.
    CallResult getError();
    // A timer's calls: queued, the caller goes on; `then` gets the result on this thread.
    void sendCommandLater(const std::string &command, std::function<void(const CallResult &)> then);
    void getResponseLater(std::function<void(const CallResult &)> then);

    // ---- terminal files
    CallResult listFiles(const std::string &pattern);
    CallResult viewFile(const std::string &name, int32_t length);
    CallResult deleteFile(const std::string &name);
    CallResult changeDrive(const std::string &drive);
    // PC paths in the file system's encoding, terminal names as the terminal has them.
    CallResult sendFile(const std::string &pcPath, const std::string &terminalName, int32_t packed, int32_t recordLength);
    // A transfer is recorded as an activity: one record when it starts, one when it ends
    // (what it moved, its result, how long it took). `shownPath`: the PC file the record
    // names when the call writes to a file that is put in its place afterwards.
    CallResult receiveFile(const std::string &terminalName, const std::string &pcPath, const std::string &shownPath = {});
    CallResult sendProgram(const std::string &pcPath);
    CallResult setKeyRecord(int32_t record);
    CallResult setKeyRecordText(const std::string &record);
    CallResult enableMeter(int32_t on); // -1: on, as the console starts

    // ---- clock, parameters, time-outs, versions
    CallResult getTime();
    CallResult getDate();
    CallResult setTime(const std::string &time);
    CallResult setDate(const std::string &date);
    CallResult getParameter(int32_t number);
    CallResult setParameter(int32_t number, const std::string &value);
    CallResult getAllParams(size_t bufferLength);
    CallResult setAllParams(const std::string &params);
    CallResult setPassword(const std::string &password); // recorded without its text
    CallResult set232TimeOut(int32_t seconds);
    CallResult setWinSockTimeOut(int32_t seconds);
    CallResult get232TimeOut();
    CallResult getWinSockTimeOut();
    CallResult getDorvcVersion();
    CallResult getVel58cVersion();

    // ---- Ethernet box and modem
    CallResult setIPAddress(const std::string &address);
    CallResult changeAdapter(const std::string &address);
    CallResult setRemoteUDPPort(int32_t port);
    CallResult getLocalIPAddress(std::string buffer = {});
    CallResult getAllIPAddress(size_t bufferLength);
    CallResult boxCommand(const std::string &command, std::string buffer = {});
    CallResult boxReset();
    CallResult dialNumber(const std::string &init, const std::string &number, int32_t timeOut);
    CallResult hangUp();

    // ---- poller library
    CallResult initV58(int32_t port, int32_t rtsMode, int32_t maxAddress);
    CallResult resetV58();
    CallResult chgSpeedV58(int32_t speed);
    // A message of the terminal that answered: its address in the reply's first byte.
    CallResult pollTerm(int32_t address);
    CallResult sendMsg(int32_t address, const std::string &message);
    CallResult retryNum();

    // ---- longer work: a transfer, a script, a load, told when it starts and when it ends
    // ("SendFile start a.txt -> A.TXT 20 bytes", "... end ... result 0 in 1.234 s").
    void recordActivity(const std::string &text);
    // What the hosted control did on the line (it calls the poller library itself), told by
    // the window that hosts it, for the record.
    void controlSent(int address, const std::string &bytes) { emit sent(address, bytes); }
    void controlReceived(int address, const std::string &bytes) { emit received(address, bytes); }
    void controlFailed(int address, const char *function, int32_t result);

signals:
    // A command on its way to `address` (just before the call).
    void sent(int address, const std::string &bytes);
    // What a terminal sent back, or a message polled from it.
    void received(int address, const std::string &bytes);
    // A call that failed: its name, the argument as the operator gave it, its result and
    // GetError's text. Not for a timer's call.
    void failed(int address, const CallResult &call, const QString &argument);
    // A call on the line that succeeded and neither sent nor received terminal bytes, nor
    // was a transfer (the library's own settings and queries, as the versions, tell only
    // their failures).
    void succeeded(int address, const CallResult &call, const QString &argument);
    // Every operation as it ends, after the signals above.
    void callEnded(const CallResult &call);
    // Longer work starting and ending (recordActivity).
    void activity(int address, const std::string &text);
    // The channel's device is gone ("Line lost: /dev/... is gone ..."), and it came back:
    // `reopened` whether the channel is open again. `note` is the record's line.
    void lineLost(const std::string &note);
    void lineBack(bool reopened, const std::string &note);
    // The operator's InitCOMM or ExitCOMM ended the wait for the lost device.
    void lineWaitEnded(const std::string &note);

private:
    struct Op;
    Op op(linklibs::CallInfo info, std::function<int32_t(std::string &)> work, QString argument) const;
    Op replyOp(linklibs::CallInfo info, std::function<int32_t(std::string &)> work, QString argument) const;
    Op commandOp(const std::string &command, std::string buffer) const;
    Op responseOp() const;
    CallResult call(Op op);
    CallResult run(Op &op);
    void runLater(std::shared_ptr<Op> op, std::function<void(const CallResult &)> then);
    void report(const Op &op, const CallResult &result);
    static void perform(Op &op, CallResult &result, const std::string &errorBuffer);
    static std::string transferText(const Op &op, const char *edge);

    void watchDevice(bool on);
    void endWait(const char *function);
    void lookForDevice();
    void reopen();

    std::unique_ptr<LineWorker> worker_;
    CallWait *wait_ = nullptr;
    std::unique_ptr<Runner> runner_;
    std::string replyBuffer_;
    std::string listBuffer_;
    int address_ = -1;
    int selected_ = -1; // the terminal the last selection that worked chose on this channel
    std::function<int()> addressSource_;
    ChannelMode mode_ = ChannelMode::Vel58New;
    bool open_ = false;
    const char *transferRunning_ = nullptr; // the transfer in the library, by its name
    struct Opened {
        int32_t port = 0, baud = 0, parity = 0;
    } opened_;                     // how the channel was opened, for its reopening
    std::function<std::string(int)> deviceOf_;
    std::string device_;           // the channel's serial device; empty when not a serial one
    bool lost_ = false;
    bool seenGone_ = false;        // the lost device has been missing since: a return is a return
    bool reopening_ = false;
    bool selectedByChange_ = false;
    QObject *watch_ = nullptr;     // the folder's watcher and the timer, while lost
    int depth_ = 0;
    int background_ = 0;
};

} // namespace session

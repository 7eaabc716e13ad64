// Stand-in for the terminal link library: every function talks to the simulated line.
#include "linklibs/dorvc.h"
#include "simulator/hayes.h"
#include "simulator/serialline.h"
#include "simulator/world.h"
#include "common/safefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

// Exports the C functions a host calls to talk to terminals, and answers them from a simulated
// world or over a real serial or UDP line. InitCOMM opens the channel, SetTerminal or ChgTerminal
// picks the address, and the command, file, clock and parameter calls then work on that terminal.
// A typical call opens a Call, gives way to a planned failure, checks its arguments, tries
// overRealLine and otherwise uses the simulated terminal. The calls share the world's lib:
// channel, real line, queued replies, password and the last error, which GetError reports.
#define DORVC_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ostrelsim;

namespace {

// Caps the file RecvFile takes over a real line, whatever size the far end announced. It is the
// last drive's capacity, so that entry has to stay the largest in DriveCapacity.
constexpr size_t MaxFileBytes = DriveCapacity[DriveCount - 1];

// The received file goes to a new file renamed over the old one once it is whole: a receive
// that fails or is killed leaves the old file as it was.
// False with GetError's PC file error, and its cause, when it cannot be written.
bool writePcFile(Call &c, const char *path, std::string_view bytes) {
    // A null or empty path gets a made-up failed result, so it takes the same error route as a
    // disk that refuses the write, and GetError then ends in "no file name".
    const common::FileResult written = path && *path ? common::replaceFile(path, bytes, common::LinkPolicy::Follow)
                                                     : common::FileResult{false, false, "no file name"};
    if (written)
        return true;
    // The cause is kept beside the number because GetError appends it to the text of a PcFile
    // error. Setting the number alone would lose why the write failed.
    c.fail(PcFile);
    c.world().lib.errorCause = written.error;
    return false;
}

// Start of a file call on the simulated line: 0 with t set, or a refusal the callers see as a
// value below 0. A terminal in its boot loader is refused here, which keeps the file functions off
// it. SendPrg does not come through here, because it has to reach the boot loader.
int32_t fileCall(Call &c, Terminal *&t) {
    t = selectedTerminal(c);
    if (!t)
        return -1;
    if (t->bootLoader) {
        // The pointer is cleared so that a refused call does not hand back a terminal the caller
        // could still use.
        t = nullptr;
        return c.fail(InBootLoader);
    }
    return 0;
}

// Integers and texts travel by position, not by name, so their order in the braces at each call is
// part of the protocol. SendFile, for instance, puts nPacked before nRecLen.
remote::Request request(const char *function, std::vector<int32_t> ints = {}, std::vector<std::string> texts = {}) {
    return remote::Request{0, 0, function, std::move(ints), std::move(texts), {}};
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text. Over a
// real line the two can then no longer be told apart.
std::string textOf(const char *text) { return text ? text : ""; }

// Both ends are included, so 0 is a valid time-out and 3600 the longest.
bool validTimeOut(int32_t seconds) { return seconds >= 0 && seconds <= 3600; }

// The usual start of a call on the selected terminal: a planned failure, a missing
// argument, no terminal. Gives the terminal, or nullptr with what the call returns instead.
Terminal *terminalFor(Call &c, const void *argument, int32_t &refused) {
    // The order decides which error the host sees: a planned failure wins over a null argument,
    // and that over an unreachable terminal. What lands in refused has already been through
    // c.result, so callers return it as it is and must not pass it on a second time.
    if (auto f = c.failure()) {
        refused = c.result(*f);
        return nullptr;
    }
    if (!argument) {
        refused = c.result(c.fail(BadArgument));
        return nullptr;
    }
    Terminal *t = selectedTerminal(c);
    if (!t)
        refused = c.result(-1);
    return t;
}

} // namespace

// Closes the channel's real line. A modem call still up is hung up by DTR going low as the
// port closes; the port stays closed long enough for the modem to see it.
static void endRealLine(World &w) {
    // Moving the pointer out leaves the world without a real line at once, while this function
    // still holds the line to end its call. With no line open the rest falls through and does
    // nothing.
    std::shared_ptr<RealLine> line = std::move(w.lib.realLine);
    w.lib.realDevice.clear();
    const bool callUp = line && line->modemCall;
    // The poller library may still use the device: the port stays open for it, and the
    // call is ended by DTR all the same.
    if (callUp && line == w.lib.pollerLine) {
        line->carrier().dropDtr();
        line->modemCall = false;
    }
    // This gives up one reference only. When the poller library shares the line, its own reference
    // keeps the RealLine alive.
    line.reset();
    if (callUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

DORVC_EXPORT int32_t InitCOMM(int32_t nPort, int32_t nDevice, int32_t lBaud, int32_t nParity) {
    Call c("InitCOMM");
    c.arg(nPort).arg(nDevice).arg(lBaud).arg(nParity);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    int32_t handle = -1;
    std::optional<std::string> device;
    bool udp = false;
    // Device 6 is the network channel: nPort is a port number from 1 to 65535, and neither speed
    // nor parity is checked. The other devices, 0 to 8, need a listed speed, a parity from 0 to 4,
    // and a port that is either mapped to a real device or among the world's ports.
    if (nDevice == 6) {
        if (nPort >= 1 && nPort <= 65535)
            handle = nPort;
        udp = udpWanted();
    } else if (nDevice >= 0 && nDevice <= 8 && nParity >= 0 && nParity <= 4) {
        static const int32_t rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
        // Handles for ports 1 to 4, so port 1 returns 0x3F8. Higher ports are computed as 0x100 +
        // 8 * nPort: port 5 gives 0x100 + 40 = 0x128, which is 296.
        static const int32_t addresses[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
        bool rateOk = std::find(std::begin(rates), std::end(rates), lBaud) != std::end(rates);
        device = comDevice(nPort);
        bool portOk = device || std::find(w.ports.begin(), w.ports.end(), nPort) != w.ports.end();
        if (rateOk && portOk)
            handle = nPort <= 4 ? addresses[nPort - 1] : 0x100 + 8 * nPort;
    }
    // The handle is still -1 when a check above failed. Refusing here, before a line is closed or
    // opened, leaves the earlier channel working after a call with bad arguments.
    if (handle < 1)
        return c.result(c.fail(BadArgument));
    std::shared_ptr<RealLine> real;
    if (device) {
        // The port of an earlier channel is let go first: it may be this same device.
        endRealLine(w);
        if (w.lib.pollerLine && sameDevice(w.lib.pollerDevice, *device)) {
            // The poller library of this process has the device open: both use that one
            // open device, one call at a time.
            real = w.lib.pollerLine;
        } else {
            int32_t error = NoError;
            auto carrier = openSerial(*device, lBaud, nParity, error);
            if (!carrier)
                return c.result(c.fail(error));
            real = std::make_shared<RealLine>(std::move(carrier));
        }
    } else if (udp) {
        real = std::make_shared<RealLine>(openUdp());
    }
    w.lib.realLine = std::move(real);
    // The device name is kept for a serial line only; a UDP line or the simulated one leaves it
    // empty.
    w.lib.realDevice = device && w.lib.realLine ? *device : std::string();
    // The new channel starts at address 0, so a host normally selects a terminal next. Replies and
    // modem state of the earlier channel are dropped below, since they belong to a connection that
    // is gone.
    w.lib.channel = Channel{true, nDevice, nPort, 0, lBaud, nDevice == 6 ? 0 : nParity};
    w.lib.responses.clear();
    w.lib.modemConnected = false;
    return c.result(c.succeed(handle));
}

DORVC_EXPORT int32_t ExitCOMM(void) {
    Call c("ExitCOMM");
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    // There is no check for an open channel, so closing twice succeeds. The device and address
    // stay in the channel record; the open flag is what later calls test.
    w.lib.channel.open = false;
    endRealLine(w);
    w.lib.responses.clear();
    w.lib.modemConnected = false;
    return c.result(c.succeed());
}

// Shared body of SetTerminal and ChgTerminal. With check set, the terminal has to answer before
// the call succeeds; without it the address is just switched. On a real line an unchecked address
// is accepted even if nobody is there, while the simulated line still requires a terminal to exist
// at it.
static int32_t selectTerminal(Call &c, int32_t nAddress, bool check) {
    if (auto f = c.failure())
        return *f;
    World &w = c.world();
    if (!w.lib.channel.open)
        return c.fail(ChannelClosed);
    if (nAddress < 0 || nAddress > 254)
        return c.fail(BadArgument);
    if (w.lib.realLine) {
        if (nAddress == 0 && !zeroAddressMode(w.lib.channel.device))
            return c.fail(NoTerminal);
        const int before = w.lib.channel.address;
        // The new address has to be in place while the exchange runs. The old one is put back when
        // the terminal does not confirm, so a failed SetTerminal leaves the former selection in
        // force.
        w.lib.channel.address = nAddress;
        if (!check)
            return c.succeed();
        // The result is dereferenced without a test because this branch is entered only with a
        // real line present, and that is when overRealLine gives a value.
        const int32_t r = *overRealLine(c, request("SetTerminal", {nAddress}));
        if (r != 0)
            c.world().lib.channel.address = before;
        return r;
    }
    if (!routeUp(c))
        return -1;
    Terminal *t = terminalAt(w, nAddress, zeroAddressMode(w.lib.channel.device));
    if (!t) {
        if (check)
            c.silence();
        return c.fail(NoTerminal);
    }
    // The address is stored only after this exchange, so on the simulated line a failure leaves
    // the old selection without any need to restore it.
    if (check && !exchange(c, *t))
        return -1;
    w.lib.channel.address = nAddress;
    return c.succeed();
}

DORVC_EXPORT int32_t SetTerminal(int32_t nAddress) {
    Call c("SetTerminal");
    c.arg(nAddress);
    return c.result(selectTerminal(c, nAddress, true));
}

DORVC_EXPORT int32_t ChgTerminal(int32_t nAddress) {
    Call c("ChgTerminal");
    c.arg(nAddress);
    return c.result(selectTerminal(c, nAddress, false));
}

DORVC_EXPORT int32_t SendCommand(const char *szMessage, char *szRep) {
    Call c("SendCommand");
    c.text(szMessage);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szMessage || !szRep)
        return c.result(c.fail(BadArgument));
    // A value in r means the real line dealt with the call, successfully or not, and its result is
    // final. An empty r means there is no real line, and the simulated terminal below answers. The
    // same pattern recurs in most functions that reach a terminal.
    if (auto r = overRealLine(c, request("SendCommand", {}, {szMessage}), {{szRep, filledCapacity(szRep)}}))
        return c.result(*r);
    Terminal *t = selectedTerminal(c);
    if (!t)
        return c.result(-1);
    // Unlike PostCommand, which queues the reply for a later GetResponse, this hands the reply
    // straight to the caller and leaves the queue alone.
    Reply r = runCommand(c.world(), *t, szMessage);
    if (!r.ok)
        return c.result(c.fail(r.error));
    writeText(szRep, filledCapacity(szRep), r.text);
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t PostCommand(const char *szMessage) {
    Call c("PostCommand");
    c.text(szMessage);
    if (szMessage)
        if (auto r = overRealLine(c, request("PostCommand", {}, {szMessage})))
            return c.result(*r);
    int32_t refused = 0;
    Terminal *t = terminalFor(c, szMessage, refused);
    if (!t)
        return refused;
    Reply r = runCommand(c.world(), *t, szMessage);
    if (!r.ok)
        return c.result(c.fail(r.error));
    // The queue holds at most MaxQueue replies. When it is full the oldest is dropped to make
    // room, so a host that posts without collecting loses its earliest replies, not the latest.
    auto &responses = c.world().lib.responses;
    if (responses.size() >= MaxQueue)
        responses.pop_front();
    responses.push_back(std::move(r.text));
    return c.result(c.succeed());
}

// Shared body of GetResponse and GetMsgEx. GetResponse takes queued replies of PostCommand first,
// then a waiting message, and does not wait. GetMsgEx ignores the queued replies and waits for a
// message. Either removes what it returns, so a second call gets the next one.
static int32_t takeMessage(Call &c, char *szRep, bool repliesFirst) {
    if (auto f = c.failure())
        return *f;
    if (!szRep)
        return c.fail(BadArgument);
    if (auto r = overRealLine(c, request(repliesFirst ? "GetResponse" : "GetMsgEx"), {{szRep, filledCapacity(szRep)}}))
        return *r;
    World &w = c.world();
    if (!w.lib.channel.open)
        return c.fail(ChannelClosed);
    if (repliesFirst && !w.lib.responses.empty()) {
        // The reply was produced when the command was posted, so it is delivered even if no
        // terminal is found at the current address any more. The lookup only serves to credit the
        // answer to a terminal.
        if (Terminal *t = terminalAt(w, w.lib.channel.address, zeroAddressMode(w.lib.channel.device)))
            c.answeredBy(*t);
        writeText(szRep, filledCapacity(szRep), w.lib.responses.front());
        w.lib.responses.pop_front();
        return c.succeed();
    }
    Terminal *t = selectedTerminal(c);
    if (!t)
        return -1;
    if (!repliesFirst) {
        // GetMsgEx waits for a message up to the link's time-out, the world released meanwhile.
        const int address = w.lib.channel.address;
        // Ends the wait on a message or on a closed channel. It looks the terminal up afresh by
        // address on each test, because other calls may change the world while it is released.
        auto waiting = [&] {
            World &now = c.world();
            Terminal *at = terminalAt(now, address, zeroAddressMode(now.lib.channel.device));
            return !now.lib.channel.open || (at && !at->messages.empty());
        };
        const double timeOut = w.lib.channel.device == 6 ? w.lib.winSockTimeOut : w.lib.rs232TimeOut;
        c.waitUntil(waiting, timeOut);
        // The pointer found before the wait may be out of date by now, so both the channel and the
        // terminal are checked again. The address is the one from the start of the call, even if
        // another call has selected a different terminal since.
        World &now = c.world();
        if (!now.lib.channel.open)
            return c.fail(ChannelClosed);
        t = terminalAt(now, address, zeroAddressMode(now.lib.channel.device));
        if (!t)
            return c.fail(NoTerminal);
    }
    if (t->messages.empty())
        return c.fail(NoAnswer);
    writeText(szRep, filledCapacity(szRep), t->messages.front());
    t->messages.pop_front();
    return c.succeed();
}

DORVC_EXPORT int32_t GetResponse(char *szRep) {
    Call c("GetResponse");
    return c.result(takeMessage(c, szRep, true));
}

DORVC_EXPORT int32_t GetMsgEx(char *szRep) {
    Call c("GetMsgEx");
    return c.result(takeMessage(c, szRep, false));
}

DORVC_EXPORT int32_t GetError(char *szErrMessage) {
    Call c("GetError");
    if (auto f = c.failure())
        return c.result(*f);
    if (!szErrMessage)
        return c.result(-1);
    // The number is also the return value, so -1 here means a null buffer and not an error number.
    // That path does not call fail, which would replace the very error the host is asking about.
    int32_t number = c.world().lib.errorNumber;
    const std::string &cause = c.world().lib.errorCause;
    writeText(szErrMessage, filledCapacity(szErrMessage),
              number == PcFile && !cause.empty() ? std::string(errorText(number)) + ": " + cause : errorText(number));
    return c.result(number);
}

DORVC_EXPORT int32_t ListFiles(const char *szPattern, char *szFileList) {
    Call c("ListFiles");
    c.text(szPattern);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szFileList)
        return c.result(c.fail(BadArgument));
    if (auto r = overRealLine(c, request("ListFiles", {}, {textOf(szPattern)}),
                              {{szFileList, filledCapacity(szFileList)}}))
        return c.result(*r);
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    auto files = listFiles(*t, szPattern ? szPattern : "");
    if (!files)
        return c.result(c.fail(BadArgument));
    size_t capacity = filledCapacity(szFileList);
    // One byte is set aside for the terminator and the rest is cut into records of 16. A capacity
    // of 100 gives 99 / 16 = 6 records, 96 bytes, with the terminator at offset 96. Files beyond
    // that are left out of the list and of the returned count.
    size_t fit = (capacity - 1) / 16;
    int32_t count = 0;
    for (const Listed &f : *files) {
        if (static_cast<size_t>(count) >= fit)
            break;
        char record[32];
        // The record must come to exactly 16 characters: a name cut or padded to 8, a size of 7
        // and a flag. Capping the size at 9999999 keeps it at 7 digits; an eighth would push the
        // flag out of the record.
        std::snprintf(record, sizeof record, "%-8.8s%7zu%c", f.name.c_str(), std::min<size_t>(f.size, 9999999),
                      f.packed ? 'P' : ' ');
        std::memcpy(szFileList + 16 * count, record, 16);
        ++count;
    }
    szFileList[16 * count] = '\0';
    // The traffic counted is that of the full listing, including files that did not fit the
    // caller's buffer.
    c.carryIn(16 * files->size());
    return c.result(c.succeed(count));
}

DORVC_EXPORT int32_t SendFile(const char *szFNamePc, const char *szFNameDorv, int32_t nPacked, int32_t nRecLen) {
    Call c("SendFile");
    c.text(szFNamePc).text(szFNameDorv).arg(nPacked).arg(nRecLen);
    if (auto f = c.failure())
        return c.result(*f);
    if (c.world().lib.realLine) {
        // The PC file goes over the line as it is; the far end makes the records.
        auto pcText = readPcFile(szFNamePc, DriveCapacity[DriveCount - 1]);
        if (!pcText)
            return c.result(c.fail(PcFile));
        // A drive that cannot take the file refuses it before the file spends its time on
        // the wire: the far end is told the bytes the terminal would store.
        if (nRecLen >= 0 && nRecLen <= 999) {
            // The text is converted here just to learn its length, so the record count is not
            // asked for. What is sent below is the unconverted file. A record length outside 0 to
            // 999 skips this question, and SendFile itself then carries it to the far end.
            const size_t stored = toTerminalText(*pcText, nRecLen, nullptr).size();
            const int32_t room = *overRealLine(
                c, request("FileRoom", {static_cast<int32_t>(std::min<size_t>(stored, INT32_MAX)), nPacked, nRecLen},
                           {textOf(szFNameDorv)}));
            if (room < 0)
                return c.result(room);
        }
        return c.result(*overRealLine(c, request("SendFile", {nPacked, nRecLen}, {*pcText, textOf(szFNameDorv)})));
    }
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    auto ref = terminalFileName(*t, szFNameDorv);
    if (!ref || isParameterFile(ref->name) || nRecLen < 0 || nRecLen > 999 || nPacked < 0 || nPacked > 1)
        return c.result(c.fail(BadArgument));
    // The read limit is the capacity of the drive the file is going to, which is known here
    // because the name has been resolved. The real-line branch cannot resolve it and reads up to
    // the last drive's capacity.
    auto pcText = readPcFile(szFNamePc, DriveCapacity[ref->drive]);
    if (!pcText)
        return c.result(c.fail(PcFile));
    int32_t records = 0;
    std::string text = toTerminalText(*pcText, nRecLen, &records);
    c.carryOut(text.size());
    // The terminal stores the file once all of it arrived: a cancelled one leaves the
    // terminal's file as it was (or absent).
    if (!c.waitLineTime())
        return c.result(c.fail(TransferCancelled));
    if (int32_t e = storeFile(*t, *ref, std::move(text), nPacked == 1, records); e != NoError)
        return c.result(c.fail(e));
    return c.result(c.succeed(records));
}

DORVC_EXPORT int32_t SendPrg(const char *szFNamePc) {
    Call c("SendPrg");
    c.text(szFNamePc);
    if (auto f = c.failure())
        return c.result(*f);
    if (c.world().lib.realLine) {
        // The whole image travels as one text of the request, so its limit is the remote buffer
        // size and not the 16 MiB used for the simulated line.
        auto image = readPcFile(szFNamePc, remote::MaxBuffer);
        if (!image)
            return c.result(c.fail(PcFile));
        return c.result(*overRealLine(c, request("SendPrg", {}, {*image})));
    }
    Terminal *t = selectedTerminal(c);
    if (!t)
        return c.result(-1);
    auto image = readPcFile(szFNamePc, 16 * 1024 * 1024);
    if (!image)
        return c.result(c.fail(PcFile));
    // In the boot loader the image goes to flash once all of it arrived; otherwise it is a
    // RAM-card program. A cancelled one writes nothing.
    c.carryOut(image->size());
    if (!c.waitLineTime())
        return c.result(c.fail(TransferCancelled));
    int32_t error = NoError;
    // In the boot loader an image line such as "@05" names page 0, which must be erased and not
    // yet written; otherwise writeImage returns -1 with error set and writes nothing. Outside it
    // the image is only counted: three lines with one of them blank give 2.
    const int32_t records = t->bootLoader ? writeImage(*t, *image, error) : imageRecords(*image);
    if (records < 0)
        return c.result(c.fail(error));
    return c.result(c.succeed(records));
}

DORVC_EXPORT int32_t RecvFile(const char *szFNameDorv, const char *szFNamePc) {
    Call c("RecvFile");
    c.text(szFNameDorv).text(szFNamePc);
    if (auto f = c.failure())
        return c.result(*f);
    if (c.world().lib.realLine) {
        // The far end tells the file's size first: the call's bound follows it, not the
        // largest file a drive could hold.
        auto size = askRealLine(c, request("FileSize", {}, {textOf(szFNameDorv)}));
        if (!size)
            return c.result(-1);
        if (size->result < 0) {
            // The far end's error number is copied over, so that GetError explains the refusal as
            // if it had happened here.
            c.world().lib.errorNumber = size->error;
            return c.result(size->result);
        }
        // The answer carries the whole file, byte for byte, as its one text; the PC file is
        // written only once it is complete.
        auto answer = askRealLine(c, request("RecvFile", {}, {textOf(szFNameDorv)}),
                                  std::min<size_t>(static_cast<size_t>(size->result), MaxFileBytes) + 5);
        if (!answer)
            return c.result(-1);
        c.world().lib.errorNumber = answer->error;
        if (answer->result < 0)
            return c.result(answer->result);
        // Exactly one text, and one that is present, counts as a file. Anything else is treated as
        // no answer, which leaves the PC file untouched.
        if (answer->buffers.size() != 1 || !answer->buffers[0])
            return c.result(c.fail(NoAnswer));
        if (!writePcFile(c, szFNamePc, *answer->buffers[0]))
            return c.result(-1);
        return c.result(answer->result);
    }
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    auto ref = terminalFileName(*t, szFNameDorv);
    if (!ref)
        return c.result(c.fail(BadArgument));
    auto file = readFile(*t, *ref);
    if (!file)
        return c.result(c.fail(FileNotFound));
    c.carryIn(file->text.size());
    // The PC file is written once all of it arrived: a cancelled one leaves it as it was.
    if (!c.waitLineTime())
        return c.result(c.fail(TransferCancelled));
    if (!writePcFile(c, szFNamePc, file->text))
        return c.result(-1);
    return c.result(c.succeed(countRecords(file->text)));
}

DORVC_EXPORT int32_t ViewFile(const char *szFName, char *szBuffer, int32_t nLen) {
    Call c("ViewFile");
    c.text(szFName).arg(nLen);
    if (auto f = c.failure())
        return c.result(*f);
    // Besides refusing an empty buffer, this guards the casts to size_t below, where a negative
    // nLen would turn into a huge capacity.
    if (!szBuffer || nLen <= 0)
        return c.result(c.fail(BadArgument));
    if (auto r = overRealLine(c, request("ViewFile", {nLen}, {textOf(szFName)}),
                              {{szBuffer, static_cast<size_t>(nLen)}}))
        return c.result(*r);
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    auto ref = terminalFileName(*t, szFName);
    if (!ref)
        return c.result(c.fail(BadArgument));
    auto file = readFile(*t, *ref);
    if (!file)
        return c.result(c.fail(FileNotFound));
    // Success returns the count writeText reports, not a number of records as RecvFile does. The
    // buffer is filled before the line time is waited out, so it may hold text even when the call
    // ends with TransferCancelled.
    size_t n = writeText(szBuffer, static_cast<size_t>(nLen), file->text);
    if (!c.waitLineTime())
        return c.result(c.fail(TransferCancelled));
    return c.result(c.succeed(static_cast<int32_t>(n)));
}

DORVC_EXPORT int32_t DeleFile(const char *szFName) {
    Call c("DeleFile");
    c.text(szFName);
    if (auto f = c.failure())
        return c.result(*f);
    if (auto r = overRealLine(c, request("DeleFile", {}, {textOf(szFName)})))
        return c.result(*r);
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    auto ref = terminalFileName(*t, szFName);
    if (!ref || isParameterFile(ref->name))
        return c.result(c.fail(BadArgument));
    auto &files = t->drives[static_cast<size_t>(ref->drive)];
    TermFile *f = findFile(*t, *ref);
    if (!f)
        return c.result(c.fail(FileNotFound));
    // findFile returns a pointer into this same vector, so subtracting its start gives the file's
    // index. For the third file the difference is 2. After the erase f no longer points at the
    // deleted file and must not be used.
    files.erase(files.begin() + (f - files.data()));
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t ChgDrv(const char *szDrive) {
    Call c("ChgDrv");
    c.text(szDrive);
    if (auto f = c.failure())
        return c.result(*f);
    std::string_view d = szDrive ? szDrive : "";
    if (d.size() == 2 && d[1] == ':')
        d.remove_suffix(1);
    // Clearing bit 0x20 makes a lower-case letter upper-case, so "b:" loses its colon, becomes 'B'
    // and gives 1. A sign such as '!' ends up below 'A' and is refused as negative. The check
    // comes before the real line, which spares the wire a drive that cannot exist.
    int drive = d.size() == 1 ? (d[0] & ~0x20) - 'A' : -1;
    if (drive < 0 || drive >= DriveCount)
        return c.result(c.fail(BadArgument));
    if (auto r = overRealLine(c, request("ChgDrv", {}, {textOf(szDrive)})))
        return c.result(*r);
    Terminal *t = nullptr;
    if (fileCall(c, t) < 0)
        return c.result(-1);
    t->drive = drive;
    return c.result(c.succeed());
}

DORVC_EXPORT void SetKeyRec(int32_t nKeyRecord) {
    Call c("SetKeyRec");
    c.arg(nKeyRecord);
    if (!c.failure())
        c.world().lib.keyRecord = nKeyRecord;
    // A function without a return value closes its call with done in place of result. It is
    // reached after a planned failure too, which merely leaves the setting as it was.
    c.done();
}

DORVC_EXPORT void SetKeyRecStr(const char *szKeyRecord) {
    Call c("SetKeyRecStr");
    c.text(szKeyRecord);
    if (!c.failure() && szKeyRecord)
        c.world().lib.keyRecordText = szKeyRecord;
    c.done();
}

DORVC_EXPORT void EnableMeter(int32_t bEnable) {
    Call c("EnableMeter");
    c.arg(bEnable);
    if (!c.failure())
        c.world().lib.meter = bEnable != 0;
    c.done();
}

static int32_t clockRead(Call &c, char *buffer, bool date) {
    if (auto f = c.failure())
        return *f;
    if (!buffer)
        return c.fail(BadArgument);
    if (auto r = overRealLine(c, request(date ? "GetDate" : "GetTime"), {{buffer, filledCapacity(buffer)}}))
        return *r;
    Terminal *t = selectedTerminal(c);
    if (!t)
        return -1;
    writeText(buffer, filledCapacity(buffer), date ? terminalDate(*t) : terminalTime(*t));
    return c.succeed();
}

static int32_t clockWrite(Call &c, const char *text, bool date) {
    if (auto f = c.failure())
        return *f;
    // The password goes along with the text, because the far end has to judge it. A null text is
    // not sent, since it could not be turned into a std::string.
    if (text)
        if (auto r = overRealLine(c, request(date ? "SetDate" : "SetTime", {}, {text, c.world().lib.password})))
            return *r;
    Terminal *t = selectedTerminal(c);
    if (!t)
        return -1;
    if (!passwordAccepted(c, *t))
        return -1;
    // The password has been checked by now, so a wrong password is reported ahead of a malformed
    // or null date or time.
    bool ok = text && (date ? setTerminalDate(*t, text) : setTerminalTime(*t, text));
    return ok ? c.succeed() : c.fail(BadArgument);
}

DORVC_EXPORT int32_t GetTime(char *szTime) {
    Call c("GetTime");
    return c.result(clockRead(c, szTime, false));
}

DORVC_EXPORT int32_t GetDate(char *szDate) {
    Call c("GetDate");
    return c.result(clockRead(c, szDate, true));
}

DORVC_EXPORT int32_t SetTime(const char *szTime) {
    Call c("SetTime");
    c.text(szTime);
    return c.result(clockWrite(c, szTime, false));
}

DORVC_EXPORT int32_t SetDate(const char *szDate) {
    Call c("SetDate");
    c.text(szDate);
    return c.result(clockWrite(c, szDate, true));
}

DORVC_EXPORT int32_t GetParameter(int32_t nParam, char *szValue) {
    Call c("GetParameter");
    c.arg(nParam);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szValue || nParam < 0 || nParam >= ParamCount)
        return c.result(c.fail(BadArgument));
    if (auto r = overRealLine(c, request("GetParameter", {nParam}), {{szValue, filledCapacity(szValue)}}))
        return c.result(*r);
    Terminal *t = selectedTerminal(c);
    if (!t)
        return c.result(-1);
    writeText(szValue, filledCapacity(szValue), t->params[static_cast<size_t>(nParam)]);
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t SetParameter(int32_t nParam, const char *szValue) {
    Call c("SetParameter");
    c.arg(nParam).text(szValue);
    if (auto f = c.failure())
        return c.result(*f);
    // The range test protects the index into params below. The value is checked here as well, so a
    // bad one is refused before it reaches a real line.
    if (!szValue || nParam < 0 || nParam >= ParamCount || !validParameterValue(szValue))
        return c.result(c.fail(BadArgument));
    if (auto r = overRealLine(c, request("SetParameter", {nParam}, {szValue, c.world().lib.password})))
        return c.result(*r);
    Terminal *t = selectedTerminal(c);
    // The order matters: passwordAccepted takes the terminal by reference and may run only once t
    // is known not to be null.
    if (!t || !passwordAccepted(c, *t))
        return c.result(-1);
    t->params[static_cast<size_t>(nParam)] = szValue;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t SetPassword(const char *szPassword) {
    Call c("SetPassword");
    // The password is not handed to c.text, as other functions do with their text arguments. Keep
    // it that way, or it would be recorded with the call.
    c.masked();
    if (auto f = c.failure())
        return c.result(*f);
    if (!szPassword)
        return c.result(c.fail(BadArgument));
    // Nothing is verified at this point. The password is stored and put to the test by later calls
    // such as SetTime, SetDate and SetParameter, so a wrong one shows up there.
    c.world().lib.password = szPassword;
    return c.result(c.succeed());
}

namespace {

// The time-out and version functions come in pairs that differ only in what they reach.
int32_t setTimeOut(const char *name, int32_t seconds, int32_t Library::*field) {
    Call c(name);
    c.arg(seconds);
    if (auto f = c.failure())
        return c.result(*f);
    if (!validTimeOut(seconds))
        return c.result(c.fail(BadArgument));
    // The member pointer selects which of the two time-outs is set. The value takes effect in
    // later waits, such as GetMsgEx on a channel of the matching kind.
    c.world().lib.*field = seconds;
    return c.result(c.succeed());
}

int32_t getTimeOut(const char *name, int32_t Library::*field) {
    Call c(name);
    if (auto f = c.failure())
        return c.result(*f);
    // The time-out itself is the result, so a 0 here is a stored value of 0 seconds and not a
    // plain success code.
    return c.result(c.world().lib.*field);
}

int32_t getVersion(const char *name, char *buffer, std::string World::*field) {
    Call c(name);
    if (auto f = c.failure())
        return c.result(*f);
    if (!buffer)
        return c.result(-1);
    writeText(buffer, filledCapacity(buffer), c.world().*field);
    return c.result(0);
}

} // namespace

DORVC_EXPORT int32_t Set232TimeOut(int32_t nSeconds) {
    return setTimeOut("Set232TimeOut", nSeconds, &Library::rs232TimeOut);
}

DORVC_EXPORT int32_t SetWinSockTimeOut(int32_t nSeconds) {
    return setTimeOut("SetWinSockTimeOut", nSeconds, &Library::winSockTimeOut);
}

DORVC_EXPORT int32_t Get232TimeOut(void) { return getTimeOut("Get232TimeOut", &Library::rs232TimeOut); }

DORVC_EXPORT int32_t GetWinSockTimeOut(void) { return getTimeOut("GetWinSockTimeOut", &Library::winSockTimeOut); }

// Not one of the library's own functions: a host may show how far a transfer has come.
// Not logged, and it never takes the world, so it answers while the transfer runs.
DORVC_EXPORT int32_t GetTransferProgress(int32_t *pnDone, int32_t *pnTotal) {
    // The figures are gathered in locals, so the caller's variables stay untouched when no
    // transfer runs and -1 is returned.
    int32_t done = 0;
    int32_t total = 0;
    if (!pnDone || !pnTotal || !transferInFlight(done, total))
        return -1;
    *pnDone = done;
    *pnTotal = total;
    return 0;
}

// Not one of the library's own functions either: a host may stop the transfer GetTransferProgress
// reports (on the simulated line). 0 when one was asked to stop: it then ends at once with
// -1 and GetError 18, its file not written (a terminal file stays as it was or absent, a PC
// file as it was); -1 when none runs. Not logged, and it never takes the world.
DORVC_EXPORT int32_t CancelTransfer(void) { return cancelTransferInFlight() ? 0 : -1; }

DORVC_EXPORT int32_t GetDorvcVersion(char *szVersion) {
    return getVersion("GetDorvcVersion", szVersion, &World::dorvcVersion);
}

DORVC_EXPORT int32_t GetVel58cVersion(char *szVersion) {
    return getVersion("GetVel58cVersion", szVersion, &World::vel58cVersion);
}

DORVC_EXPORT int32_t SetIPAddress(const char *szAddress) {
    Call c("SetIPAddress");
    c.text(szAddress);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szAddress || !parseDottedQuad(szAddress))
        return c.result(c.fail(BadArgument));
    c.world().lib.targetAddress = szAddress;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t ChangeAdapter(const char *szAddress) {
    Call c("ChangeAdapter");
    c.text(szAddress);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szAddress || !parseDottedQuad(szAddress))
        return c.result(c.fail(BadArgument));
    c.world().lib.adapterAddress = szAddress;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t SetRemoteUDPPort(int32_t nPort) {
    Call c("SetRemoteUDPPort");
    c.arg(nPort);
    if (auto f = c.failure())
        return c.result(*f);
    if (nPort < 1 || nPort > 65535)
        return c.result(c.fail(BadArgument));
    c.world().lib.remotePort = nPort;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t GetLocalIPAddress(char *szAddress) {
    Call c("GetLocalIPAddress");
    if (auto f = c.failure())
        return c.result(*f);
    if (!szAddress)
        return c.result(-1);
    std::string address = c.world().lib.adapterAddress;
    // An adapter chosen with ChangeAdapter wins. Otherwise the first host address outside the
    // loopback range is taken, and loopback remains when the host has no other.
    if (address.empty()) {
        address = "127.0.0.1";
        for (const std::string &a : hostAdapters(c.world()))
            if (a.rfind("127.", 0) != 0) {
                address = a;
                break;
            }
    }
    writeText(szAddress, filledCapacity(szAddress), address);
    return c.result(0);
}

DORVC_EXPORT int32_t GetAllIPAddress(char *szAddresses) {
    Call c("GetAllIPAddress");
    if (auto f = c.failure())
        return c.result(*f);
    if (!szAddresses)
        return c.result(-1);
    // Whole addresses only, each ended by "|", as many as the buffer holds.
    size_t capacity = filledCapacity(szAddresses);
    // The strict comparison leaves room for the terminator. With a capacity of 30 and addresses of
    // 12 characters, each takes 13 with its "|": 13 and 26 fit, 39 does not. An address that is
    // too long is skipped, and a shorter one after it may still go in.
    std::string all;
    for (const std::string &a : hostAdapters(c.world()))
        if (all.size() + a.size() + 1 < capacity)
            all += a + "|";
    writeText(szAddresses, capacity, all);
    return c.result(0);
}

// Precondition of the box commands on the simulated line: an open channel, of device 6, with the
// box addressed. A closed channel is reported as such; the other two cases look like a box that
// does not answer.
static int32_t boxReady(Call &c) {
    const Channel &ch = c.world().lib.channel;
    if (!ch.open)
        return c.fail(ChannelClosed);
    if (ch.device != 6 || !boxAddressed(c.world()))
        return c.fail(NoAnswer);
    return 0;
}

DORVC_EXPORT int32_t LvxCommand(const char *szCommand, char *szRep) {
    Call c("LvxCommand");
    c.text(szCommand);
    if (auto f = c.failure())
        return c.result(*f);
    if (!szCommand || !szRep)
        return c.result(c.fail(BadArgument));
    // Only a network channel passes the command to a real line. On a serial channel it goes on to
    // boxReady, which refuses it.
    if (c.world().lib.channel.device == 6)
        if (auto r = overRealLine(c, request("LvxCommand", {}, {szCommand}), {{szRep, filledCapacity(szRep)}}))
            return c.result(*r);
    if (boxReady(c) < 0)
        return c.result(-1);
    EthernetBox &box = c.world().box;
    std::string_view cmd(szCommand);
    while (!cmd.empty() && cmd.front() == ' ')
        cmd.remove_prefix(1);
    while (!cmd.empty() && cmd.back() == ' ')
        cmd.remove_suffix(1);
    std::string reply;
    if (cmd == "X" || cmd == "x") {
        reply = boxSettings(box);
    } else if (cmd == "%") {
        // Settings live in two copies. Tag commands change fields, "%" copies fields to saved, and
        // LvxReset copies saved back, so a change not followed by "%" is undone by a reset.
        box.saved = box.fields;
        reply = "OK";
    } else if (!cmd.empty() && BoxTags.find(static_cast<char>(cmd[0] & ~0x20)) != std::string_view::npos) {
        char tag = static_cast<char>(cmd[0] & ~0x20);
        std::string_view value = cmd.substr(1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (value.empty()) {
            // A tag without a value is a query. After "t 1000" has stored the value under 'T', a
            // plain "T" answers "T1000".
            reply = tag + box.fields[tag];
        } else {
            bool ok = value.size() <= 32 && value.find_first_of("\r\n") == std::string_view::npos;
            if (std::string_view("AMGS").find(tag) != std::string_view::npos)
                ok = ok && parseDottedQuad(value);
            // The digit and length tests stand before std::stoi on purpose: && stops at the first
            // failure, so stoi sees one to five digits and cannot throw. "99999" gets that far and
            // is then refused as above 65535.
            if (tag == 'T')
                ok = ok && value.find_first_not_of("0123456789") == std::string_view::npos && value.size() <= 5 &&
                     std::stoi(std::string(value)) >= 1 && std::stoi(std::string(value)) <= 65535;
            if (!ok)
                return c.result(c.fail(BadArgument));
            box.fields[tag] = value;
            reply = "OK";
        }
    } else {
        return c.result(c.fail(UnknownCommand));
    }
    writeText(szRep, filledCapacity(szRep), reply);
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t LvxReset(void) {
    Call c("LvxReset");
    if (auto f = c.failure())
        return c.result(*f);
    if (c.world().lib.channel.device == 6)
        if (auto r = overRealLine(c, request("LvxReset")))
            return c.result(*r);
    if (boxReady(c) < 0)
        return c.result(-1);
    EthernetBox &box = c.world().box;
    box.fields = box.saved;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t DialNumber(const char *szInit, const char *szNumber, int32_t nTimeOut) {
    Call c("DialNumber");
    c.text(szInit).text(szNumber).arg(nTimeOut);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    if (!w.lib.channel.open || w.lib.channel.device == 6)
        return c.result(c.fail(ChannelClosed));
    std::string_view init = szInit ? szInit : "";
    std::string_view number = szNumber ? szNumber : "";
    // One AT command line: a line end inside would let a second command (another dial)
    // past the number's check on a real modem.
    bool initOk = init.empty() || (init.size() >= 2 && (init[0] & ~0x20) == 'A' && (init[1] & ~0x20) == 'T' &&
                                   std::none_of(init.begin(), init.end(), [](unsigned char ch) {
                                       return ch < 0x20 || ch == 0x7f;
                                   }));
    // Blanks, punctuation and dial modifiers are allowed, but at least one digit is required, so
    // "+()" alone is refused. With the listed characters only, no line end can get in here either.
    bool numberOk = !number.empty() && number.size() <= 40 &&
                    number.find_first_not_of("0123456789+*#,WwPpTt -()") == std::string_view::npos &&
                    number.find_first_of("0123456789") != std::string_view::npos;
    if (nTimeOut < 0 || nTimeOut > 120 || !initOk || !numberOk)
        return c.result(c.fail(BadArgument));
    // The local shared_ptr keeps the line alive while the world is unlocked for the dial, even if
    // another call closes or replaces the channel in the meantime.
    if (std::shared_ptr<RealLine> line = w.lib.realLine) {
        // A real modem on the line: time-out 0 waits as long as the line's own time-out.
        const double seconds = nTimeOut > 0 ? nTimeOut : std::max(1, w.lib.rs232TimeOut);
        hayes::DialResult d;
        // Dialling can take up to two minutes, so it runs without the world's lock and other calls
        // can proceed. The line's own turn lock keeps other users of the same open device out.
        // Input left from the dialogue is cleared before the turn ends, so it is not taken for a
        // terminal's answer.
        c.unlocked([&] {
            std::lock_guard<std::mutex> turn(line->turn());
            d = hayes::dial(line->carrier(), init, number, seconds);
            line->clearInput();
        });
        if (d.result != 0)
            return c.result(c.fail(NoConnection, d.result));
        c.world().lib.modemConnected = true;
        c.world().lib.dialled = number;
        // endRealLine reads this flag to know that a call must be ended when the channel closes.
        // HangUp clears it and stops the carrier watch again.
        line->modemCall = true;
        line->carrier().watchCarrier(true);
        return c.result(c.succeed());
    }
    // On the simulated line the number is compared as text, so a busy number written with other
    // blanks or dashes does not match and connects. The time-out has been range-checked but plays
    // no further part.
    if (std::find(w.busyNumbers.begin(), w.busyNumbers.end(), number) != w.busyNumbers.end())
        return c.result(c.fail(NoConnection, -2));
    w.lib.modemConnected = true;
    w.lib.dialled = number;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t HangUp(void) {
    Call c("HangUp");
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    // Modem state follows DialNumber on real and simulated lines alike, so hanging up twice
    // reports NoConnection the second time.
    if (!w.lib.modemConnected)
        return c.result(c.fail(NoConnection));
    if (std::shared_ptr<RealLine> line = w.lib.realLine) {
        bool down = false;
        c.unlocked([&] {
            std::lock_guard<std::mutex> turn(line->turn());
            down = hayes::hangUp(line->carrier());
            line->clearInput();
        });
        // A modem that did not hang up keeps its call: the operator may try again.
        if (!down)
            return c.result(c.fail(NoConnection));
        line->modemCall = false;
        line->carrier().watchCarrier(false);
    }
    c.world().lib.modemConnected = false;
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t GetAllParams(char *szParams) {
    Call c("GetAllParams");
    if (szParams)
        if (auto r = overRealLine(c, request("GetAllParams"), {{szParams, filledCapacity(szParams)}}))
            return c.result(*r);
    int32_t refused = 0;
    Terminal *t = terminalFor(c, szParams, refused);
    if (!t)
        return refused;
    writeText(szParams, filledCapacity(szParams), parameterFileText(*t));
    return c.result(c.succeed());
}

DORVC_EXPORT int32_t SetAllParams(const char *szParams) {
    Call c("SetAllParams");
    c.text(szParams);
    if (szParams)
        if (auto r = overRealLine(c, request("SetAllParams", {}, {szParams})))
            return c.result(*r);
    int32_t refused = 0;
    Terminal *t = terminalFor(c, szParams, refused);
    if (!t)
        return refused;
    // Lines "n=value" or the parameter file's "Par n=value"; all or nothing.
    auto params = t->params;
    std::string_view rest(szParams);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line feed is still handled: rest becomes empty and the loop ends
        // after it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line.substr(0, 3) == "Par")
            line.remove_prefix(3);
        size_t eq = line.find('=');
        std::string_view num = line.substr(0, eq);
        while (!num.empty() && num.front() == ' ')
            num.remove_prefix(1);
        // n stays -1 when there is no "=", no number, a character other than a digit, or more than
        // two digits, and the line is then refused. "Par 12=5" loses "Par" and the blank, leaving
        // number 12 and value "5".
        int n = -1;
        if (eq != std::string_view::npos && !num.empty() && num.size() <= 2 &&
            num.find_first_not_of("0123456789") == std::string_view::npos)
            n = std::stoi(std::string(num));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        if (n < 0 || !validParameterValue(value))
            return c.result(c.fail(BadArgument));
        // Values are collected in the copy, so a number given twice ends with its last value. The
        // terminal changes only when the whole text has been accepted.
        params[static_cast<size_t>(n)] = value;
    }
    t->params = params;
    return c.result(c.succeed());
}

// The one simulated world of the process, its call log and the control interface.
#include "simulator/ostrelsim.h"
#include "simulator/world.h"

#include "common/safefile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ostrelsim {

// A null or empty path answers nullopt before the disk is touched; the limit is handed on to the
// reader.
std::optional<std::string> readPcFile(const char *path, size_t limit) {
    if (!path || !*path)
        return std::nullopt;
    return common::readRegularFile(path, limit);
}

namespace {

// What the process shares, guarded by mutex(). Two counters mirror containers and must change with
// them: logBytes is the size of the log's lines plus one line end each, pendingFailures the number
// of codes waiting in all queues of failures.
struct State {
    World world;
    // False until world() or a reset has built the first world.
    bool ready = false;
    std::deque<std::string> log;
    size_t logBytes = 0;
    std::map<std::string, std::deque<int32_t>, std::less<>> failures;
    size_t pendingFailures = 0;
};

// Recursive because a Call holds it while it runs, and a Call made inside another on the same
// thread locks it again; a plain mutex would deadlock there.
std::recursive_mutex &mutex() {
    static std::recursive_mutex m;
    return m;
}

State &state() {
    static State s;
    return s;
}

constexpr size_t MaxWorldFile = 16 * 1024 * 1024;

std::optional<std::string> readWorldFile(const char *path) { return readPcFile(path, MaxWorldFile); }

// The world a fresh process (or a reset) starts with.
World initialWorld() {
    // An empty variable counts as unset. A file that cannot be read or parsed is reported on
    // stderr and does not stop the process: the built-in world takes its place.
    if (const char *path = std::getenv("MOXTREL_SIM_WORLD"); path && *path) {
        std::string error;
        if (auto text = readWorldFile(path)) {
            if (auto w = parseWorld(*text, &error))
                return std::move(*w);
        } else {
            error = "cannot read the file";
        }
        std::fprintf(stderr, "ostrelsim: world file %s not used (%s); built-in world instead\n", path,
                     error.c_str());
    }
    return builtInWorld();
}

// The caller holds mutex(). Beyond MaxLogLines the oldest lines go first. A line such as
// "PollTerm(5) = 1" has 15 characters and adds 16 to logBytes, the extra one for the line end that
// ostrelsim_call_log writes.
void appendLog(std::string line) {
    State &s = state();
    // Counted before the move below, which leaves the size of line unspecified.
    s.logBytes += line.size() + 1;
    s.log.push_back(std::move(line));
    while (s.log.size() > MaxLogLines) {
        s.logBytes -= s.log.front().size() + 1;
        s.log.pop_front();
    }
}

} // namespace

// Builds the world at its first use. The ready flag is a plain bool, so callers must hold mutex().
World &world() {
    State &s = state();
    if (!s.ready) {
        s.world = initialWorld();
        s.ready = true;
    }
    return s.world;
}

// The texts are string literals, so the pointer stays valid and is not to be freed; an unlisted
// number gets the default text, not null.
const char *errorText(int32_t number) {
    switch (number) {
    case NoError: return "No error";
    case ChannelClosed: return "Communication channel not open";
    case NoAnswer: return "Time-out: no answer from terminal";
    case Checksum: return "Checksum error in terminal reply";
    case BadArgument: return "Invalid argument";
    case NoTerminal: return "No terminal at this address";
    case FileNotFound: return "File not found";
    case PcFile: return "PC file cannot be read or written";
    case UnknownCommand: return "Command not recognised";
    case InBootLoader: return "Terminal is in its boot loader";
    case DriveFull: return "Terminal drive full";
    case NoConnection: return "No modem connection";
    case NotInBootLoader: return "Terminal is not in its boot loader";
    case PasswordNeeded: return "Password required";
    case NoDevice: return "No such device";
    case DeviceForbidden: return "Permission denied on the device";
    case PortBusy: return "Port busy: another program has it open";
    case LineLost: return "Line lost: the device is gone";
    case TransferCancelled: return "Transfer cancelled: nothing was written";
    default: return "Unknown error";
    }
}

// ---- Call -----------------------------------------------------------------------------------

namespace {
// The innermost Call of this thread. Calls nest as a stack: each keeps the one before it in outer_
// and puts it back when it ends. writeText finds the call to charge through it.
thread_local Call *runningCall = nullptr;

// Characters on the wire per byte: start, data, parity, stop.
int bitsPerCharacter(int parity) { return parity == 3 || parity == 4 ? 11 : 10; }

// One microsecond a byte, so 1000 framed bytes take a millisecond.
constexpr double EthernetByteSeconds = 1e-6;
} // namespace

// Takes the world's mutex for the length of the call and begins its log line; arg(), text() and
// masked() extend that line, and result() or done() closes it.
Call::Call(const char *name) : lock_(mutex()), name_(name), outer_(runningCall) {
    line_.reserve(64);
    line_ += name;
    line_ += '(';
    // The first call of the process builds the world here, under the lock just taken. The name is
    // qualified because Call has a member world() of its own.
    ostrelsim::world();
    runningCall = this;
}

namespace {
// One transfer at a time: the terminal line carries one call's bytes at a time.
struct TransferClock {
    // Set while a timed transfer is waited out. It is stored last, with release order, so a reader
    // that sees it true by an acquire load also sees the figures stored before it. The fields are
    // atomics because progress and cancel requests come without the world's mutex.
    std::atomic<bool> on{false};
    // The request to stop; waitLineTime passes its address to pace().
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> startNs{0};
    // A divisor in transferInFlight, hence at least 1 here and wherever it is stored.
    std::atomic<int64_t> lengthNs{1};
    // On a real line: the bytes that have crossed, counted where they cross.
    std::atomic<bool> counted{false};
    std::atomic<int64_t> doneBytes{0};
    std::atomic<int64_t> totalBytes{0};
};

TransferClock &transferClock() {
    static TransferClock clock;
    return clock;
}

// The steady clock, so that setting the PC's time during a transfer does not move its progress.
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Only these names, matched exactly, show progress: for others waitLineTime returns at once and
// the destructor leaves the transfer clock alone.
bool movesAFile(std::string_view function) {
    return function == "SendFile" || function == "RecvFile" || function == "ViewFile" || function == "SendPrg";
}

// The counts are stored before the flag, whose release order pairs with the acquire load in
// transferInFlight: whoever sees the flag on sees these counts or newer ones.
void setLineProgress(bool on, int64_t done, int64_t total) {
    TransferClock &clock = transferClock();
    clock.doneBytes.store(done);
    clock.totalBytes.store(total);
    clock.counted.store(on, std::memory_order_release);
}

// Bytes counted on a real line take precedence; otherwise progress is estimated from the time
// passed. With 2000 bytes over 4 seconds, one second in gives a part of 0.25: done 500, total
// 2000. With no transfer the answer is false and both outputs keep their values.
bool transferInFlight(int32_t &done, int32_t &total) {
    TransferClock &clock = transferClock();
    if (clock.counted.load(std::memory_order_acquire)) {
        total = static_cast<int32_t>(std::min<int64_t>(clock.totalBytes.load(), INT32_MAX));
        // Limited to total, so progress cannot read as more than the whole.
        done = static_cast<int32_t>(std::min<int64_t>(clock.doneBytes.load(), total));
        return true;
    }
    if (!clock.on.load(std::memory_order_acquire))
        return false;
    const int64_t bytes = clock.bytes.load();
    // Clamped because the wait may last a little longer than its computed length before the flag
    // goes off.
    const double part =
        std::clamp(static_cast<double>(steadyNs() - clock.startNs.load()) / static_cast<double>(clock.lengthNs.load()),
                   0.0, 1.0);
    total = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
    done = static_cast<int32_t>(part * total);
    return true;
}

// Looks at the timed transfer only; the bytes counted on a real line play no part here. It raises
// a flag and returns without waiting for the transfer to end.
bool cancelTransferInFlight() {
    TransferClock &clock = transferClock();
    if (!clock.on.load(std::memory_order_acquire))
        return false;
    clock.cancel.store(true);
    return true;
}

// Waits out a file transfer's line time in the middle of the call instead of at its end, so the
// caller can still act on a cancelled one; the result is that of pace(). Nested calls, timing
// switched off, no time to spend and functions that move no file answer true at once.
bool Call::waitLineTime() {
    // The far end of a real line (ostrel-termsim) keeps the world for the whole call: the
    // wire's time is its own, and no other request may run in the middle of this one.
    const double seconds = seconds_ + terminalSeconds();
    if (outer_ || !timing() || bytesOnRealLine() || seconds <= 0 || !movesAFile(name_))
        return true;
    TransferClock &clock = transferClock();
    clock.bytes.store(static_cast<int64_t>(requestBytes_ + replyBytes_));
    clock.startNs.store(steadyNs());
    clock.lengthNs.store(std::max<int64_t>(1, static_cast<int64_t>(seconds * 1e9)));
    // Cleared before the clock goes on, so that a request left from an earlier transfer cannot
    // stop this one.
    clock.cancel.store(false);
    clock.on.store(true, std::memory_order_release);
    // Other threads may use the world during the wait. After the lock is back, whatever the caller
    // looked up before, a terminal or a file, may have changed or gone and must be looked up
    // again.
    lock_.unlock();
    const bool whole = pace(lineId_, seconds, &clock.cancel);
    clock.on.store(false, std::memory_order_release);
    clock.cancel.store(false);
    lock_.lock();
    // Waited: the call's end waits nothing more for these bytes.
    seconds_ = 0;
    // With no charge terminalSeconds() answers 0, so the destructor does not add the same exchange
    // a second time.
    charge_ = Charge::None;
    requestBytes_ = replyBytes_ = 0;
    return whole;
}

// The simulated time is spent here, after the result has been logged and with this call's hold on
// the mutex given up, so that a slow line does not keep other threads from the world. A nested
// call gives up only its own level of the lock; the outer one still holds it.
Call::~Call() {
    // Worked out before the unlock, as it reads the channel's settings from the world.
    double seconds = seconds_ + terminalSeconds();
    runningCall = outer_;
    const size_t bytes = requestBytes_ + replyBytes_;
    lock_.unlock();
    // The bytes cross while the call waits its line time out; that is when they can be counted.
    const bool counted = !outer_ && timing() && seconds > 0 && movesAFile(name_);
    TransferClock &clock = transferClock();
    if (counted) {
        clock.bytes.store(static_cast<int64_t>(bytes));
        clock.startNs.store(steadyNs());
        clock.lengthNs.store(std::max<int64_t>(1, static_cast<int64_t>(seconds * 1e9)));
        clock.on.store(true, std::memory_order_release);
    }
    pace(lineId_, seconds);
    if (counted)
        clock.on.store(false, std::memory_order_release);
}

Call *Call::current() { return runningCall; }

// Only notes the charge. The time is worked out later by terminalSeconds(), when the reply's bytes
// are known too. The delay is copied, so the terminal need not outlive this call. A later
// silence() replaces the charge.
void Call::answeredBy(const Terminal &t) {
    charge_ = Charge::Answer;
    answerDelayMs_ = t.answerDelayMs;
}

void Call::silence() { charge_ = Charge::Silence; }

// Seconds add up over several exchanges, but the line is the last one given: the whole sum is
// waited on that one.
void Call::spend(LineId line, double seconds) {
    lineId_ = line;
    seconds_ += seconds;
}

// Time of the exchange with a terminal, from the bytes noted so far. An answer costs request,
// reply and the terminal's delay; silence costs the request and the channel's time-out. At 1 ms a
// byte, 20 framed bytes out, 100 back and a delay of 50 ms make 0.02 + 0.1 + 0.05 = 0.17 seconds.
double Call::terminalSeconds() const {
    if (charge_ == Charge::None)
        return 0;
    // On a real line the bytes and the silence take their own time; what is left to add is the
    // terminal's delay.
    if (bytesOnRealLine())
        return charge_ == Charge::Answer ? answerDelayMs_ / 1000.0 : 0.0;
    const Library &lib = ostrelsim::world().lib;
    // Device 6 is timed as Ethernet: a fixed time per byte, whatever the baud rate, and the socket
    // time-out in place of the serial one. Both time-outs are added unscaled, so they are in
    // seconds.
    const bool ethernet = lib.channel.device == 6;
    const double perByte =
        ethernet ? EthernetByteSeconds : byteSeconds(lib.channel.baud, bitsPerCharacter(lib.channel.parity));
    const double request = static_cast<double>(framedBytes(requestBytes_)) * perByte;
    if (charge_ == Charge::Silence)
        return request + (ethernet ? lib.winSockTimeOut : lib.rs232TimeOut);
    return request + static_cast<double>(framedBytes(replyBytes_)) * perByte + answerDelayMs_ / 1000.0;
}

// The "any" kind of condition variable, since std::condition_variable cannot wait on a recursive
// mutex.
std::condition_variable_any &worldChange() {
    static std::condition_variable_any cv;
    return cv;
}

void worldChanged() { worldChange().notify_all(); }

// A number counts as two request bytes however many digits it has. Four of them after InitV58
// leave the line at "InitV58(1, 0, 254, 0" and add 8 bytes.
Call &Call::arg(int32_t value) {
    requestBytes_ += 2;
    if (!first_)
        line_ += ", ";
    first_ = false;
    // Room for the longest value, "-2147483648", and its end byte.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    line_ += digits;
    return *this;
}

// Counts the text and its end byte. Null counts one byte and is logged as NULL without quotes,
// which keeps it apart from an empty text.
Call &Call::text(const char *value) {
    requestBytes_ += value ? std::strlen(value) + 1 : 1;
    if (!first_)
        line_ += ", ";
    first_ = false;
    line_ += value ? quoted(value) : std::string("NULL");
    return *this;
}

// Stands in the log for an argument that must not appear there. It adds nothing to the request's
// bytes, so even the length of the argument stays out of the call's record.
Call &Call::masked() {
    if (!first_)
        line_ += ", ";
    first_ = false;
    line_ += "\"***\"";
    return *this;
}

// Takes the next planned failure of this function, if there is one. Codes come out in the order
// they were planned, one a call. The library functions ask right after logging their arguments and
// return the code before they touch the world.
std::optional<int32_t> Call::failure() {
    State &s = state();
    if (s.pendingFailures == 0)
        return std::nullopt;
    // The map compares with std::less<>, so a string_view finds its entry without a string being
    // built. A queue that has run empty keeps its entry, hence the test for empty below.
    auto it = s.failures.find(std::string_view(name_));
    if (it == s.failures.end() || it->second.empty())
        return std::nullopt;
    int32_t code = it->second.front();
    it->second.pop_front();
    --s.pendingFailures;
    return code;
}

// Closes the log line and hands the value back, so that a function can end with "return
// c.result(x)". To be called once: the line is moved into the log, and a second call would log a
// line without name or arguments.
int32_t Call::result(int32_t value) {
    line_ += ") = ";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    line_ += digits;
    appendLog(std::move(line_));
    line_.clear();
    return value;
}

// The end of a call that returns nothing: its log line closes without a value.
void Call::done() {
    line_ += ')';
    appendLog(std::move(line_));
    line_.clear();
}

// Sets the library's error and returns the value for the caller to pass on; the log line stays
// open for result(). The cause is cleared, so a caller with a cause to tell must set it after
// this.
int32_t Call::fail(int32_t error, int32_t value) {
    world().lib.errorNumber = error;
    world().lib.errorCause.clear();
    return value;
}

int32_t Call::succeed(int32_t value) {
    world().lib.errorNumber = NoError;
    return value;
}

// Keeps a logged text to one line of printable ASCII: quotes and backslashes get a backslash,
// other bytes outside 0x20 to 0x7E become hex, so a line feed shows as \x0A.
std::string quoted(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Unsigned, or bytes from 0x80 up could be negative and index outside the hex digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// The library functions get no buffer size; the text a caller has filled the buffer with tells it.
// Twenty characters mean a capacity of 21, an empty text 1, null 0. The buffer must be terminated
// on entry.
size_t filledCapacity(const char *buffer) { return buffer ? std::strlen(buffer) + 1 : 0; }

// Cuts the text to what fits and terminates it: "HELLO" into a capacity of 5 leaves "HELL" and
// returns 4, the end byte not counted. The running call is charged the full length even when
// nothing is stored.
size_t writeText(char *buffer, size_t capacity, std::string_view text) {
    // The terminal sends the whole text; the library keeps what fits.
    if (Call *call = Call::current())
        call->carryIn(text.size());
    if (!buffer || capacity == 0)
        return 0;
    // The return above has ruled out a capacity of 0, for which this subtraction would wrap round
    // to a huge size.
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

// ---- clock ----------------------------------------------------------------------------------

namespace {

// The PC's time plus the offset in seconds, in the PC's time zone.
std::tm localTime(long long offset) {
    std::time_t now = std::time(nullptr) + static_cast<std::time_t>(offset);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing: the caller makes sure that two digits stand at this place. "0830" at 2 gives 30.
int twoDigits(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// A terminal's clock is kept as its distance from the PC's, so it runs on by itself once set; an
// hour ahead is 3600. If mktime cannot represent the time, the old offset stays.
bool setOffsetTo(Terminal &t, std::tm target) {
    // Lets mktime find out whether summer time holds on the target date; the flag taken from the
    // present date could put the clock an hour off.
    target.tm_isdst = -1;
    std::time_t when = std::mktime(&target);
    if (when == static_cast<std::time_t>(-1))
        return false;
    t.clockOffset = static_cast<long long>(when) - static_cast<long long>(std::time(nullptr));
    return true;
}

} // namespace

// Weekday (0 is Sunday), then year, month and day in two digits each: weekday 3, year 24, month 7,
// day 9 give "3240709". setTerminalDate takes the same form.
std::string terminalDate(const Terminal &t) {
    std::tm tm = localTime(t.clockOffset);
    char text[48];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d", tm.tm_wday, tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

std::string terminalTime(const Terminal &t) {
    std::tm tm = localTime(t.clockOffset);
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Keeps the terminal's time of day and changes the date. The weekday digit need only be 0 to 6 and
// is not compared with the date; terminalDate shows the one the calendar gives. Years are 2000 to
// 2099. A refused text leaves the clock as it was.
bool setTerminalDate(Terminal &t, std::string_view text) {
    if (text.size() != 7 || !digitsOnly(text) || text[0] > '6')
        return false;
    int year = 2000 + twoDigits(text, 1), month = twoDigits(text, 3), day = twoDigits(text, 5);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // Needed because mktime would accept day 31 of a 30-day month and roll it over to the first of
    // the next.
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    std::tm tm = localTime(t.clockOffset);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return setOffsetTo(t, tm);
}

// The counterpart of setTerminalDate: the terminal's date stays and the time of day changes. Six
// digits, hours first; 24:00 and a leap second are refused.
bool setTerminalTime(Terminal &t, std::string_view text) {
    if (text.size() != 6 || !digitsOnly(text))
        return false;
    int h = twoDigits(text, 0), m = twoDigits(text, 2), s = twoDigits(text, 4);
    if (h > 23 || m > 59 || s > 59)
        return false;
    std::tm tm = localTime(t.clockOffset);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return setOffsetTo(t, tm);
}

// Last digit of the year, then month and day, by the PC's clock and not a terminal's: 9 July of a
// year ending in 4 gives "40709".
std::string dateDigits(int daysBack) {
    std::tm tm = localTime(0);
    // May go to zero or below; mktime turns that into a day of an earlier month.
    tm.tm_mday -= daysBack;
    // Noon, so that a change to or from summer time in between cannot move the result to a
    // neighbouring day.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char text[48];
    std::snprintf(text, sizeof text, "%d%02d%02d", (tm.tm_year + 1900) % 10, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

// ---- world files ----------------------------------------------------------------------------

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits off the first blank-separated word of s.
std::string_view word(std::string_view &s) {
    // The rest left in s is trimmed at both ends too, so values taken from it lose their outer
    // blanks. "param 3 ON" gives "param" and leaves "3 ON"; with nothing left the word is empty.
    s = trim(s);
    size_t end = s.find_first_of(" \t");
    std::string_view w = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : trim(s.substr(end));
    return w;
}

// Accepts the whole text or nothing: "12x" fails. Up to 18 decimal digits fit a long long, so a
// decimal number cannot overflow. strtoll takes a sign as well, so callers check the range
// themselves.
std::optional<long long> number(std::string_view s, int base = 10) {
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    // strtoll needs a terminated text, which a view does not promise.
    std::string copy(s);
    char *end = nullptr;
    long long v = std::strtoll(copy.c_str(), &end, base);
    if (*end != '\0')
        return std::nullopt;
    return v;
}

int driveIndex(std::string_view s) {
    if (s.size() != 1)
        return -1;
    // Clearing this bit turns a lower-case letter into its capital: 'b' (0x62) becomes 'B' (0x42),
    // drive 1.
    char c = static_cast<char>(s[0] & ~0x20);
    return c >= 'A' && c <= 'C' ? c - 'A' : -1;
}

// "{today}" and "{today-N}" in a file name become the date digits of that day.
std::string expandDate(std::string_view name) {
    // An opening without its closing brace is copied as it stands. A number of days that does not
    // parse, or is not within 0 to 9999, counts as today.
    std::string out;
    while (true) {
        size_t open = name.find("{today");
        if (open == std::string_view::npos)
            break;
        size_t close = name.find('}', open);
        if (close == std::string_view::npos)
            break;
        std::string_view inner = name.substr(open + 6, close - open - 6);
        int back = 0;
        if (!inner.empty() && inner[0] == '-') {
            auto n = number(inner.substr(1));
            back = n && *n >= 0 && *n < 10000 ? static_cast<int>(*n) : 0;
        }
        out += name.substr(0, open);
        out += dateDigits(back);
        name = name.substr(close + 1);
    }
    out += name;
    return out;
}

Terminal newTerminal(int address) {
    Terminal t;
    t.address = address;
    // Parameters the world text does not set read "0", not empty.
    for (auto &p : t.params)
        p = "0";
    return t;
}

} // namespace

// Reads the text line by line into a world of its own and returns it only when the whole text
// holds, so a bad file leaves the running world alone. Some keywords describe the whole world, the
// others the terminal named last, and lines that begin with a bar belong to the file opened last.
// The first error ends the parse, with its line number in error if the caller gave one.
std::optional<World> parseWorld(std::string_view text, std::string *error) {
    World w;
    w.box.fields.clear();
    bool directGiven = false;
    Terminal *term = nullptr;
    // Not null only between a file line and the next line that is not one of its text lines.
    TermFile *file = nullptr;
    int fileDrive = 0;
    int lineNo = 0;
    auto bad = [&](const std::string &why) -> std::optional<World> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    // Records and drive space are checked once the file's text is complete. It must run before
    // another file is opened and once more at the end of the text.
    auto closeFile = [&] {
        if (file) {
            file->records = countRecords(file->text);
            if (usedBytes(*term, fileDrive) > DriveCapacity[fileDrive])
                return false;
        }
        file = nullptr;
        return true;
    };

    while (!text.empty()) {
        ++lineNo;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // Blanks before the bar are dropped, those after it belong to the file: "|  BEEP" adds "
        // BEEP" and a CR LF, whatever line ends the world text uses.
        if (!rest.empty() && rest.front() == '|') {
            if (!file)
                return bad("file line outside a file");
            file->text.append(rest.substr(1));
            file->text += "\r\n";
            continue;
        }
        // Blank lines and comments end a file as well: a text line after one of them is an error.
        if (!closeFile())
            return bad("drive full");
        if (trim(rest).empty() || rest.front() == '#')
            continue;
        std::string_view key = word(rest);

        if (key == "ports") {
            // The line replaces the default ports; without numbers it leaves none.
            w.ports.clear();
            while (!rest.empty()) {
                auto p = number(word(rest));
                if (!p || *p < 1 || *p > 255)
                    return bad("bad port");
                w.ports.push_back(static_cast<int>(*p));
            }
        } else if (key == "direct") {
            auto a = number(word(rest));
            if (!a || *a < 1 || *a > 254 || !rest.empty())
                return bad("bad direct address");
            // The terminal may come further down, so whether it exists is checked at the end.
            w.direct = static_cast<int>(*a);
            directGiven = true;
        } else if (key == "versions") {
            std::string_view d = word(rest), v = word(rest);
            if (d.empty() || v.empty() || d.size() > 15 || v.size() > 15 || !rest.empty())
                return bad("versions needs two texts");
            w.dorvcVersion = d;
            w.vel58cVersion = v;
            // Tells replaceWorld not to carry over the versions of the world before.
            w.versionsGiven = true;
        } else if (key == "box") {
            std::string_view tag = word(rest);
            if (tag.size() != 1 || BoxTags.find(tag[0]) == std::string_view::npos)
                return bad("bad box field");
            w.box.fields[tag[0]] = rest;
        } else if (key == "adapters") {
            while (!rest.empty()) {
                std::string_view a = word(rest);
                if (!parseDottedQuad(a))
                    return bad("bad adapter address");
                w.adapters.emplace_back(a);
            }
            if (w.adapters.empty())
                return bad("adapters needs an address");
        } else if (key == "dialup") {
            if (!rest.empty())
                return bad("extra text after dialup");
            w.dialUp = true;
        } else if (key == "busy") {
            std::string_view n = word(rest);
            if (n.empty() || !rest.empty())
                return bad("bad busy number");
            w.busyNumbers.emplace_back(n);
        } else if (key == "terminal") {
            auto a = number(word(rest));
            if (!a || *a < 1 || *a > 254)
                return bad("bad terminal address");
            if (w.terminals.count(static_cast<int>(*a)))
                return bad("terminal given twice");
            Terminal t = newTerminal(static_cast<int>(*a));
            std::string_view kind = word(rest);
            if (kind == "intermittent")
                t.behaviour = Behaviour::Intermittent;
            else if (kind == "faulty")
                t.behaviour = Behaviour::Faulty;
            else if (kind == "silent")
                t.behaviour = Behaviour::Silent;
            else if (!kind.empty() && kind != "normal")
                return bad("bad terminal behaviour");
            if (!rest.empty())
                return bad("extra text after terminal");
            // Points at the stored terminal, as t has been moved from. The terminal keywords below
            // fill this one until the next terminal line.
            term = &w.terminals.emplace(t.address, std::move(t)).first->second;
        } else if (!term) {
            // This test stands between the world's keywords and the terminal's, so the branches
            // below can use term without a check.
            return bad("unknown keyword or terminal line missing");
        } else if (key == "drive") {
            int d = driveIndex(word(rest));
            if (d < 0 || !rest.empty())
                return bad("bad drive");
            term->drive = d;
        } else if (key == "param") {
            auto n = number(word(rest));
            if (!n || *n < 0 || *n >= ParamCount || !validParameterValue(rest))
                return bad("bad parameter");
            term->params[static_cast<size_t>(*n)] = rest;
        } else if (key == "delay") {
            auto ms = number(word(rest));
            if (!ms || *ms < 0 || *ms > 60000 || !rest.empty())
                return bad("bad answer delay");
            term->answerDelayMs = static_cast<int>(*ms);
        } else if (key == "clock") {
            // A hundred years either way: the clock stays a date the PC's calendar can show.
            constexpr long long kMaxOffset = 100LL * 31557600;
            auto s = number(word(rest));
            if (!s || !rest.empty() || *s > kMaxOffset || *s < -kMaxOffset)
                return bad("bad clock offset");
            term->clockOffset = *s;
        } else if (key == "mem" || key == "text") {
            // Addresses are hexadecimal for both keywords: "mem 0105 0A" puts the byte 0x0A at
            // 0x105.
            auto at = number(word(rest), 16);
            if (!at || *at < 0 || *at >= static_cast<long long>(MemorySize))
                return bad("bad memory address");
            std::string bytes;
            if (key == "text") {
                bytes = rest;
            } else {
                // Blanks go before the digits are paired, so the bytes may be written together or
                // apart.
                std::string digits;
                for (char c : rest)
                    if (c != ' ' && c != '\t')
                        digits += c;
                if (digits.empty() || digits.size() % 2)
                    return bad("bad memory bytes");
                for (size_t i = 0; i < digits.size(); i += 2) {
                    auto b = number(std::string_view(digits).substr(i, 2), 16);
                    // number() would take "-1" or "+1" as a value; as a pair of hex digits they
                    // are refused.
                    if (!b || digits[i] == '-' || digits[i] == '+')
                        return bad("bad memory bytes");
                    bytes += static_cast<char>(*b);
                }
            }
            if (static_cast<size_t>(*at) + bytes.size() > MemorySize)
                return bad("memory bytes past the end");
            std::copy(bytes.begin(), bytes.end(), term->memory.begin() + *at);
        } else if (key == "message") {
            if (term->messages.size() >= MaxQueue)
                return bad("too many messages");
            term->messages.emplace_back(rest);
        } else if (key == "answer" || key == "rewrite") {
            std::string_view first = word(rest);
            if (first.empty())
                return bad("bad message rule");
            // The order of the lines is the order in which SendMsg applies the rules. "answer PING
            // PONG" queues PONG when a message begins with PING; the word "*" meets any message.
            term->messageRules.push_back(MessageRule{std::string(first), std::string(rest), key == "rewrite"});
        } else if (key == "password") {
            if (rest.empty() || rest.size() > 32)
                return bad("bad password");
            term->password = rest;
        } else if (key == "offline") {
            term->online = false;
        } else if (key == "file") {
            // Words are split at blanks, so a file name cannot hold one. The date is filled in
            // before the name is checked, so the length limit applies to the finished name.
            int d = driveIndex(word(rest));
            std::string name = expandDate(word(rest));
            std::string_view flag = word(rest);
            if (d < 0)
                return bad("bad drive");
            auto ref = parseFileName(*term, name);
            if (!ref || !rest.empty() || (!flag.empty() && flag != "packed") || isParameterFile(ref->name) ||
                name.size() > MaxNameLength)
                return bad("bad file name");
            // The drive of the file line counts, whatever drive the parsed name carries, so the
            // search for a duplicate looks on the right one.
            ref->drive = d;
            if (findFile(*term, *ref))
                return bad("file given twice");
            // Starts without text or records: the lines that follow bring the text, closeFile()
            // the record count.
            term->drives[static_cast<size_t>(d)].push_back(TermFile{ref->name, {}, flag == "packed", 0});
            // Taken after the push, which may move the drive's files. closeFile() drops the
            // pointer before another file can be added.
            file = &term->drives[static_cast<size_t>(d)].back();
            fileDrive = d;
        } else {
            return bad("unknown keyword");
        }
    }
    // The last file has no following line to close it.
    if (!closeFile())
        return bad("drive full");
    if (w.terminals.empty())
        return bad("no terminal");
    if (!directGiven)
        w.direct = w.terminals.begin()->first;
    else if (!w.terminals.count(w.direct))
        return bad("direct terminal missing");
    // Copied after the last box line, so the saved settings start out equal to the current ones.
    w.box.saved = w.box.fields;
    return w;
}

// Written as world text and run through parseWorld, so it meets the same checks as a world file. A
// text that fails them is a mistake in this function, and the process stops.
World builtInWorld() {
    struct Spec {
        int address;
        const char *kind;
    };
    static const Spec specs[] = {{1, "normal"}, {2, "normal"}, {5, "normal"},
                                 {7, "intermittent"}, {12, "faulty"}, {254, "normal"}};
    std::string text = "ports 1 2 3 4\n"
                       "direct 1\n"
                       "box A 192.168.1.50\n"
                       "box M 0.0.0.0\n"
                       "box G 192.168.1.1\n"
                       "box S 255.255.255.0\n"
                       "box T 8499\n"
                       "box E 00:0e:c6:51:20:7a\n"
                       "box C 57600,8,n,1\n"
                       "box N 1\n"
                       "box F 2.10\n"
                       "box U rs232\n"
                       "busy 5550000\n";
    for (const Spec &s : specs) {
        std::string a = std::to_string(s.address);
        text += "terminal " + a + " " + s.kind + "\n";
        text += "param 0 " + a + "\nparam 1 19200\nparam 2 1\nparam 3 ON\nparam 4 07:30\n"
                "param 6 12:00\nparam 8 17:30\nparam 20 OSTREL T" + a + "\nparam 50 01/02/03\n"
                "param 52 31/12/99\nparam 88 0\n";
        text += "text 0000 OSTREL T" + a + "\n";
        // HELLO fills 0x100 to 0x104, and the byte 0A comes right behind it at 0x105.
        text += "text 0100 HELLO\nmem 0105 0A\nmem 010F 7F\n";
        text += "text 0200 Terminal " + a + " memory\n";
        text += "file A HELLO\n|Hello from terminal " + a + "\n|Ostrel line simulator\n";
        text += "file A PROC_DEM\n|PROC DEMO\n|  DISPLAY \"READY\"\n|  WAIT KEY\n|  BEEP\n|END\n";
        // The date marks are expanded when the world is built, so a reset on another day gives
        // other file names.
        text += "file A PRE{today}\n|08:01;00417;IN\n|12:30;00417;OUT\n|13:15;00932;IN\n";
        text += "file A PFC{today-1}\n|07:58;00417;IN\n|17:02;00417;OUT\n";
        text += "file B DATA packed\n|0001;WIDGET;12\n|0002;GADGET;7\n|0003;SPROCKET;140\n|0004;FLANGE;3\n";
        text += "file B LOG\n|boot ok\n";
        text += "file C SETUP\n|SPEED=19200\n|ADDRESS=" + a + "\n";
        if (s.address == 5)
            text += "message BADGE 00417 IN\nmessage BADGE 00932 OUT\nmessage DOOR 2 OPEN\n";
        // Gives both kinds of rule something to act on: PING sent to terminal 2 queues PONG for a
        // later poll, and WHO? comes back in the sender's buffer as T002, which has the same four
        // characters and so fits.
        if (s.address == 2)
            text += "answer PING PONG\nrewrite WHO? T002\n";
    }
    std::string error;
    auto w = parseWorld(text, &error);
    if (!w) {
        std::fprintf(stderr, "ostrelsim: built-in world broken: %s\n", error.c_str());
        std::abort();
    }
    w->versionsGiven = false;
    return std::move(*w);
}

} // namespace ostrelsim

// ---- control interface ----------------------------------------------------------------------

using namespace ostrelsim;

extern "C" {

// Starts over as a fresh process would, reading the environment variable again. Unlike
// replaceWorld it also drops the library's own state, such as the open channel, with the planned
// failures, the log and the timing.
void ostrelsim_reset(void) {
    std::lock_guard lock(mutex());
    State &s = state();
    s.world = initialWorld();
    s.ready = true;
    s.failures.clear();
    s.pendingFailures = 0;
    s.log.clear();
    s.logBytes = 0;
    resetTiming();
    resetSpent();
}

// Puts a parsed world in place of the running one. The text was parsed before the lock is taken,
// and a failed parse answers -1 with nothing changed. Log and planned failures stay.
static int32_t replaceWorld(std::optional<World> w) {
    if (!w)
        return -1;
    std::lock_guard lock(mutex());
    World &old = world();
    // The library's state belongs to the calling program, not to the world text: a channel or line
    // it has open survives the change. It must be moved out before old is overwritten.
    w->lib = std::move(old.lib);
    if (!w->versionsGiven) {
        w->dorvcVersion = old.dorvcVersion;
        w->vel58cVersion = old.vel58cVersion;
    }
    old = std::move(*w);
    return 0;
}

// Answers -1 for a file that cannot be read and for one that does not parse, without telling
// which.
int32_t ostrelsim_load_world(const char *path) {
    auto text = readWorldFile(path);
    if (!text)
        return -1;
    return replaceWorld(parseWorld(*text));
}

int32_t ostrelsim_load_world_text(const char *text) {
    if (!text)
        return -1;
    return replaceWorld(parseWorld(text));
}

// Null leaves that version as it is. Longer texts are cut to 15 characters, where a world file
// with one is refused.
void ostrelsim_set_versions(const char *dorvcVersion, const char *vel58cVersion) {
    std::lock_guard lock(mutex());
    World &w = world();
    if (dorvcVersion)
        w.dorvcVersion = std::string(dorvcVersion).substr(0, 15);
    if (vel58cVersion)
        w.vel58cVersion = std::string(vel58cVersion).substr(0, 15);
}

// Plans one failure; further calls for the same function queue behind it. The name is not checked:
// one that matches no library function stays pending until a reset.
void ostrelsim_fail_next(const char *function, int32_t code) {
    if (!function)
        return;
    std::lock_guard lock(mutex());
    State &s = state();
    s.failures[function].push_back(code);
    ++s.pendingFailures;
}

// Address 0 means the direct terminal. A null text, an unknown address or a full queue drops the
// message without a sign to the caller.
void ostrelsim_queue_message(int32_t address, const char *text) {
    if (!text)
        return;
    std::lock_guard lock(mutex());
    World &w = world();
    auto it = w.terminals.find(address == 0 ? w.direct : address);
    if (it == w.terminals.end() || it->second.messages.size() >= MaxQueue)
        return;
    it->second.messages.emplace_back(text);
    worldChanged();
}

void ostrelsim_set_message_source(int32_t address, int32_t source) {
    std::lock_guard lock(mutex());
    World &w = world();
    auto it = w.terminals.find(address);
    // PollTerm puts the source in front of the message as a single byte, hence 0 to 255. Other
    // values give -1, for which it uses the polled address.
    if (it != w.terminals.end())
        it->second.messageSource = source >= 0 && source <= 255 ? source : -1;
    worldChanged();
}

// Returns the size of the whole log, its line ends included and the final zero not, however little
// was copied. Two lines of 10 and 15 characters give 27, so a buffer of 28 takes them all; a call
// with a null buffer asks for the size alone.
size_t ostrelsim_call_log(char *buf, size_t len) {
    std::lock_guard lock(mutex());
    State &s = state();
    if (buf && len > 0) {
        size_t at = 0;
        for (const std::string &line : s.log) {
            if (at + 1 >= len)
                break;
            // One byte is kept back for the final zero, so the last line that fits may be cut
            // short.
            size_t n = std::min(line.size(), len - 1 - at);
            std::memcpy(buf + at, line.data(), n);
            at += n;
            if (at + 1 < len)
                buf[at++] = '\n';
        }
        buf[std::min(at, len - 1)] = '\0';
    }
    return s.logBytes;
}

void ostrelsim_set_timing(int32_t on) { setTiming(on != 0); }

double ostrelsim_line_seconds(void) { return spentSeconds(); }

// Only the log goes; the world and the planned failures stay, unlike in a reset.
void ostrelsim_clear_log(void) {
    std::lock_guard lock(mutex());
    state().log.clear();
    state().logBytes = 0;
}

} // extern "C"

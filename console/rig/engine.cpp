/*
 * Runs one Lua test script against a terminal line and reports how its cases ended. runRig reads
 * the script, opens the reports and the state file, builds an Engine with a reduced Lua state,
 * runs the script and derives the exit code. API functions are C++ that throws: the api template
 * turns an exception into a Lua error, and classify turns a caught error back into an outcome. The
 * Engine holds what they share: line, deadlines, current fleet and stop flag. A count hook and
 * wrapped versions of pcall, xpcall and resume keep deadlines and stops in force.
 */
#include "rig/engine.h"

#include "rig/report.h"
#include "rig/rigline.h"

#include "common/safefile.h"
#include "common/text.h"
#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace rig {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bounds the rig's source at 4 MiB; the next constant bounds a file read by pc_read at 64 MiB.
constexpr size_t kMaxRigSize = 4 << 20;
constexpr size_t kMaxPcFileSize = 64 << 20;
constexpr size_t kMaxLineText = 4096; // a command, a name, a value: more is no terminal's
// The hook runs once per this many Lua instructions. A smaller number notices a deadline sooner
// but slows the rig down.
constexpr int kHookInstructions = 1000;
const char kFailureMeta[] = "rig.failure";
const char kFindKey[] = "rig.find"; // string.find as the sandbox opened it
char kStopSentinel; // its address, raised as light userdata, unwinds a stopped run

// The terminal did not do what the rig asked: the case fails.
struct LineFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The rig asked for something it may not, or asked it wrongly: the case is in error.
struct Misuse : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The run stops here (at the first failure, on an interrupt, at the rig's time limit).
struct StopRun {};

std::string inQuotes(std::string_view bytes) { return "\"" + common::visibleBytes(bytes) + "\""; }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The account of the interpreter's heap. limitedAlloc keeps used equal to the sum of the live
// blocks' sizes, so each change of a block must pass through it.
struct Memory {
    size_t used = 0;
    size_t limit = 0;
};

void *limitedAlloc(void *ud, void *ptr, size_t oldSize, size_t newSize) {
    auto *memory = static_cast<Memory *>(ud);
    // For a new block Lua passes a code for the kind of object in oldSize, not a size. Counting it
    // would make the account wrong.
    if (!ptr)
        oldSize = 0;
    if (newSize == 0) {
        std::free(ptr);
        memory->used -= oldSize;
        return nullptr;
    }
    // Only growth is refused. With limit 100 and used 90, growing a block from 20 to 40 would
    // reach 110 and returns null, on which Lua collects garbage, tries again and then raises a
    // memory error.
    if (newSize > oldSize && memory->used + (newSize - oldSize) > memory->limit)
        return nullptr;
    void *moved = std::realloc(ptr, newSize);
    // When realloc fails the old block is still there, so the account must stay as it was.
    // Shrinking 40 to 20 with 90 used gives 70.
    if (moved)
        memory->used = memory->used - oldSize + newSize;
    return moved;
}

// A fleet's terminal while its function runs: the cases inside it are its terminal's.
struct Fleet {
    // The terminal's position in the fleet and the fleet's size, given to each case recorded
    // inside it.
    Place place;
    // Tells apiEachTerminal whether cases inside the function have already been reported, so that
    // the terminal itself needs no record of its own.
    bool innerRan = false;
    bool innerFailed = false;
};

// One Engine serves one run. The Lua state keeps a raw pointer to it, and the allocator a pointer
// to its memory member, so it must stay where it was built; that is why copying is deleted.
class Engine {
public:
    Engine(Line &line, const RunOptions &options, Reports &reports, StateFile &state);
    // Closing the state frees its blocks through limitedAlloc, which writes to memory. It happens
    // in the destructor's body, while that member still exists.
    ~Engine() {
        if (L)
            lua_close(L); // no finaliser of the rig's runs here: setmetatable refuses __gc
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    lua_State *L = nullptr;
    Line &line;
    const RunOptions &options;
    Reports &reports;
    StateFile &state;
    Memory memory;
    fs::path rigFolder;
    // Absolute paths with links resolved, the rig's folder first. pcPath compares resolved paths
    // with them, so an entry in another form would not match.
    std::vector<fs::path> roots; // where PC files may be
    Clock::time_point started = Clock::now();
    Clock::time_point rigDeadline;
    // The limit in force at the moment, never later than rigDeadline. limitText is the message
    // that goes with it and must change together with it.
    Clock::time_point deadline;
    std::string limitText;
    // The last terminal address known to be selected, or -1 before the first. Cases are recorded
    // and looked up in the state file under it.
    int terminal = -1;
    long standaloneCases = 0;
    // Points to a local variable of apiEachTerminal and is set just while the function runs on one
    // terminal; null means that a case stands alone.
    Fleet *fleet = nullptr;
    bool inCase = false;
    // Once set it stays set. From then on raiseLimit raises the stop sentinel at each check, so
    // the rig's code cannot carry on.
    bool stopping = false;
    std::string stopReason;

    // Lua copies the main state's extra space into each new coroutine, so this works from inside
    // one too.
    static Engine &of(lua_State *L) { return **static_cast<Engine **>(lua_getextraspace(L)); }

    // Gives a case its own time, cut off at the rig's. With 60 s a case and 300 s for the rig, a
    // case begun at 270 s must end at 300 s.
    void caseDeadline() {
        deadline = std::min(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(options.caseSeconds)),
                            rigDeadline);
        // When the two are equal the rig's limit was the nearer one, so the message must name that
        // one.
        limitText = deadline == rigDeadline ? rigLimitText() : caseLimitText();
    }
    void outsideCases() {
        deadline = rigDeadline;
        limitText = rigLimitText();
    }
    std::string caseLimitText() const { return "the case ran past its time limit of " + number(options.caseSeconds) + " s"; }
    std::string rigLimitText() const { return "the rig ran past its time limit of " + number(options.rigSeconds) + " s"; }
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    bool pastDeadline() const { return Clock::now() > deadline; }
    void stop(std::string why) {
        // The first reason wins, so a later interrupt or time limit does not hide why the run
        // began to stop.
        if (!stopping) {
            stopping = true;
            stopReason = std::move(why);
        }
    }
    // Between cases: an interrupt or the rig's time limit ends the run here.
    void checkBetweenCases() {
        if (options.stopRequested && options.stopRequested())
            stop("interrupted");
        if (Clock::now() > rigDeadline)
            stop(rigLimitText());
        // Also ends the run for a stop set earlier, such as the first failure under
        // stopAtFirstFailure.
        if (stopping)
            throw StopRun{};
    }

    void ensureOpen();
    LineResult must(LineResult r, const std::string &call);
    std::string pcPath(const std::string &given, bool writing) const;
    void record(const CaseResult &result, Place place) {
        // The report gets the result before the callback hears of it.
        reports.add(result, place);
        if (options.caseEnded)
            options.caseEnded(result, place);
    }
    void markPassed(const std::string &name, int address);
};

Engine::Engine(Line &l, const RunOptions &o, Reports &r, StateFile &s) : line(l), options(o), reports(r), state(s) {
    // The rig's time runs from the building of the Engine, so opening the channel counts as well.
    // outsideCases copies this value and must come after it.
    rigDeadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.rigSeconds));
    outsideCases();
    std::error_code ec;
    rigFolder = fs::weakly_canonical(fs::absolute(fs::path(o.rigPath), ec).parent_path(), ec);
    roots.push_back(rigFolder);
    for (const std::string &allowed : o.allowedPaths) {
        // Resolved the same way as the paths checked later. A path that cannot be resolved is left
        // out, which allows less, not more.
        const fs::path root = fs::weakly_canonical(fs::absolute(fs::path(allowed), ec), ec);
        if (!ec && !root.empty())
            roots.push_back(root);
    }
    memory.limit = o.memoryBytes;
    // Yields null when the first blocks do not fit the limit or the system has no memory; runRig
    // checks L before it uses it.
    L = lua_newstate(limitedAlloc, &memory);
    if (L)
        *static_cast<Engine **>(lua_getextraspace(L)) = this;
}

// API functions call this before they use the channel, so a rig need not call open. It does
// nothing when the channel is open, and without a known channel it is the rig's error, not the
// terminal's failure.
void Engine::ensureOpen() {
    if (line.isOpen())
        return;
    const ChannelDefaults &c = options.channel;
    if (!c.known)
        throw Misuse("no channel is open and the settings file gives none (" + c.why +
                     "): open one with open{port = ..., mode = ...}");
    const std::string call = "InitCOMM(" + std::to_string(c.port) + ", mode " + std::to_string(c.mode) + ")";
    // The settings may bring their own way to open the channel, which then goes before the plain
    // open with port, mode, baud and parity.
    must(c.open ? c.open() : line.open(c.port, c.mode, c.baud, c.parity), call);
}

// A call's failure as the rig reads it: `SendCommand("VER") failed: -1, no answer`.
std::string failureText(const LineResult &r, const std::string &call) {
    std::string text = call + " failed: " + std::to_string(r.result);
    if (!r.errorText.empty())
        text += ", " + common::visibleBytes(r.errorText);
    return text;
}

LineResult Engine::must(LineResult r, const std::string &call) {
    // InitCOMM succeeds just with a positive result, so 0 counts as a failure there. Other calls
    // are judged by the result's own ok().
    const bool ok = r.function == "InitCOMM" ? r.result > 0 : r.ok();
    if (ok)
        return r;
    throw LineFailure(failureText(r, call));
}

// Compares whole path components, not characters: /rigs/a holds /rigs/a/x.txt and itself, but not
// /rigs/ab. Both paths must be resolved beforehand.
bool within(const fs::path &path, const fs::path &root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// A PC path of the rig's: relative to the rig's folder, and only under it or under a path
// the operator named. Links are followed before the check, so none leads outside.
std::string Engine::pcPath(const std::string &given, bool writing) const {
    if (given.empty() || given.find('\0') != std::string::npos)
        throw Misuse("a PC path must be a text without NUL bytes");
    fs::path path(given);
    if (path.is_relative())
        path = rigFolder / path;
    std::error_code ec;
    fs::path resolved;
    if (writing) {
        const fs::path name = path.filename();
        if (name.empty() || name == "." || name == "..")
            throw Misuse("the PC path " + inQuotes(given) + " names no file");
        // A file to be written may not exist yet, so its folder is resolved and the name put back
        // on.
        resolved = fs::weakly_canonical(path.parent_path(), ec) / name;
        // A link is followed by hand: one whose target does not exist yet is written
        // through as well, and weakly_canonical would leave it as it is.
        for (int hops = 0; !ec && fs::is_symlink(resolved); ++hops) {
            // Gives up after 40 links, so that a chain of them cannot keep the loop going.
            if (hops == 40)
                throw Misuse("the PC path " + inQuotes(given) + " leads through too many links");
            const fs::path target = fs::read_symlink(resolved, ec);
            // A relative target counts from the folder that holds the link; an absolute one
            // replaces the whole path.
            if (!ec)
                resolved = fs::weakly_canonical(resolved.parent_path() / target, ec);
        }
    } else {
        resolved = fs::weakly_canonical(path, ec);
    }
    if (ec)
        throw Misuse("the PC path " + inQuotes(given) + " cannot be used: " + ec.message());
    for (const fs::path &root : roots)
        if (within(resolved, root))
            return resolved.string();
    throw Misuse("the PC path " + inQuotes(given) +
                 " is outside the rig's folder and the paths given with --file: refused");
}

void Engine::markPassed(const std::string &name, int address) {
    // Without a state file there is nothing to keep. A failed write is raised to the rig, since a
    // later run would otherwise repeat the case without a word of why.
    if (!state.active())
        return;
    std::string why;
    if (!state.markPassed(name, address, why))
        throw Misuse("cannot write the state file: " + why);
}

// ---- reading arguments without raising, so that no Lua error jumps over C++ frames

bool present(lua_State *L, int i) { return lua_type(L, i) > LUA_TNIL; }

// Takes strings and numbers, so 5 reads as "5"; nil, booleans and tables are refused. The length
// comes from Lua, so NUL bytes inside are kept.
std::string text(lua_State *L, int i, const char *what) {
    const int type = lua_type(L, i);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        throw Misuse(std::string(what) + " must be a text");
    size_t length = 0;
    const char *bytes = lua_tolstring(L, i, &length);
    return std::string(bytes, length);
}

// A text that crosses to a library: no NUL (the library would stop there), not endless.
std::string lineText(lua_State *L, int i, const char *what) {
    // The checks apply to the copy. Exactly 4096 bytes still pass; 4097 are refused.
    std::string t = text(L, i, what);
    if (t.find('\0') != std::string::npos)
        throw Misuse(std::string(what) + " holds a NUL byte");
    if (t.size() > kMaxLineText)
        throw Misuse(std::string(what) + " is longer than " + std::to_string(kMaxLineText) + " bytes");
    return t;
}

// Accepts what Lua can turn into an integer: 5, 5.0 and "5" pass, 5.5 and nil do not. Both bounds
// are included.
int64_t whole(lua_State *L, int i, const char *what, int64_t low, int64_t high) {
    int isNumber = 0;
    const lua_Integer value = lua_tointegerx(L, i, &isNumber);
    if (!isNumber || value < low || value > high)
        throw Misuse(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
    return value;
}

// A field of the table at `table` onto the stack top (popped by the caller). Read raw: a
// metamethod would run the rig's code, and raise, over the C++ frames of the call.
int field(lua_State *L, int table, const char *name) {
    // Made absolute before the name is pushed, for a negative index would then point one slot too
    // high.
    table = lua_absindex(L, table);
    lua_pushstring(L, name);
    return lua_rawget(L, table);
}

int64_t wholeField(lua_State *L, int table, const char *name, int64_t fallback, int64_t low, int64_t high) {
    field(L, table, name);
    // An absent field gives the fallback as it is, without the range check, so callers must pass a
    // fallback that makes sense to them.
    const int64_t value = present(L, -1) ? whole(L, -1, name, low, high) : fallback;
    lua_pop(L, 1);
    return value;
}

void pushText(lua_State *L, const std::string &t) { lua_pushlstring(L, t.data(), t.size()); }

// Leaves one table on the stack whose message begins with the rig's position, such as
// "smoke.lua:12: ". The metatable marks it as a failure, which isFailure looks for.
void pushFailure(lua_State *L, const char *message, int level) {
    luaL_where(L, level);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_createtable(L, 0, 1);
    lua_insert(L, -2);
    lua_setfield(L, -2, "message");
    luaL_setmetatable(L, kFailureMeta);
}

// `level` names the rig's line the limit struck at: 0 in a hook (the running function),
// 1 in a C function (its caller).
void raiseLimit(lua_State *L, Engine &e, int level = 1) {
    // The stop goes before the deadline, so that a stopped run unwinds as a stop and is not
    // reported as a time limit. Both paths leave through lua_error and do not return here.
    if (e.stopping) {
        lua_pushlightuserdata(L, &kStopSentinel);
        lua_error(L);
    }
    // The limit is a plain text error, so classify makes it Error, not Failed. It is raised again
    // at each check until another deadline is set.
    if (e.pastDeadline()) {
        luaL_where(L, level);
        lua_pushstring(L, e.limitText.c_str());
        lua_concat(L, 2);
        lua_error(L);
    }
}

// Every function of the rig API: C++ that throws, made a Lua function that raises.
using ApiFunction = int (*)(Engine &, lua_State *);
// Wraps one API function for Lua. Lua's error jump may skip destructors, so F and its C++ objects
// must be finished before lua_error is reached; just the plain reason buffer lives on.
template <ApiFunction F>
int api(lua_State *L) {
    Engine &e = Engine::of(L);
    // The reason leaves the catch as plain bytes: pushing it there could raise (no memory)
    // and jump out of a handler that has not ended.
    enum { None, Failure, Stop, Misused } raised = None;
    // Longer messages are cut to 2047 bytes by snprintf, which still ends them with a NUL.
    char reason[2048] = {};
    int results = 0;
    try {
        results = F(e, L);
    } catch (const LineFailure &failure) {
        std::snprintf(reason, sizeof reason, "%s", failure.what());
        raised = Failure;
    } catch (const StopRun &) {
        // Must stand apart from the handler below: StopRun is no std::exception, and nothing else
        // here would catch it.
        raised = Stop;
    } catch (const std::exception &misuse) {
        std::snprintf(reason, sizeof reason, "%s", misuse.what());
        raised = Misused;
    }
    switch (raised) {
    case None:
        raiseLimit(L, e); // a line call that took past the limit ends the case now
        return results;
    case Failure:
        pushFailure(L, reason, 1);
        break;
    case Stop:
        lua_pushlightuserdata(L, &kStopSentinel);
        break;
    case Misused:
        luaL_where(L, 1);
        lua_pushstring(L, reason);
        lua_concat(L, 2);
        break;
    }
    return lua_error(L);
}

// ---- the rig API: channel and terminal

int32_t modeNumber(lua_State *L, int i) {
    // A string is looked up as a name, in upper or lower case alike: "dorv" gives 3. A number in
    // quotes such as "3" is therefore refused; the number itself is taken.
    if (lua_type(L, i) == LUA_TSTRING) {
        static const std::pair<const char *, int> names[] = {{"VEL58O", 0}, {"VEL58N", 1}, {"QTRA/3I", 2},
                                                             {"DORV", 3},   {"IDORV", 4},  {"VEL58E", 5},
                                                             {"ETHERNET", 6}, {"RADIO01", 8}};
        std::string name = lua_tostring(L, i);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        for (const auto &[known, number] : names)
            if (name == known)
                return number;
        throw Misuse("no channel mode is called " + inQuotes(name));
    }
    const int64_t mode = whole(L, i, "mode", 0, 8);
    // The range check lets 0 to 8 through, so the gap at 7 needs a check of its own.
    if (mode == 7)
        throw Misuse("there is no channel mode 7");
    return static_cast<int32_t>(mode);
}

int apiOpen(Engine &e, lua_State *L) {
    // Without an argument the settings file's channel is opened and true is returned; with a table
    // the call's result number is returned instead.
    if (!present(L, 1)) {
        if (e.line.isOpen())
            throw Misuse("the channel is open already");
        e.ensureOpen();
        lua_pushboolean(L, 1);
        return 1;
    }
    if (!lua_istable(L, 1))
        throw Misuse("open takes a table: open{port = 1, mode = \"DORV\", baud = 9600, parity = 0}");
    ChannelDefaults c = e.options.channel;
    if (field(L, 1, "mode") != LUA_TNIL)
        c.mode = modeNumber(L, -1);
    lua_pop(L, 1);
    // A field not given comes from the settings file when it is known, otherwise from the fixed
    // value. With port 3 in the settings, open{mode = "DORV"} opens port 3 in mode 3.
    c.port = static_cast<int32_t>(wholeField(L, 1, "port", c.known ? c.port : 1, 0, 65535));
    c.baud = static_cast<int32_t>(wholeField(L, 1, "baud", c.known ? c.baud : 9600, 0, 921600));
    c.parity = static_cast<int32_t>(wholeField(L, 1, "parity", c.known ? c.parity : 0, 0, 4));
    const LineResult r = e.must(e.line.open(c.port, c.mode, c.baud, c.parity),
                                "InitCOMM(" + std::to_string(c.port) + ", mode " + std::to_string(c.mode) + ")");
    lua_pushinteger(L, r.result);
    return 1;
}

int apiClose(Engine &e, lua_State *) {
    // Closing a closed channel is no error, so a rig can end with close() whatever went before.
    if (!e.line.isOpen())
        return 0;
    e.must(e.line.close(), "ExitCOMM");
    return 0;
}

int selectTerminal(Engine &e, int address) {
    e.ensureOpen();
    e.must(e.line.select(address), "SetTerminal(" + std::to_string(address) + ")");
    // Set after must has returned, so a refused selection leaves the earlier address in place.
    e.terminal = address;
    return address;
}

int apiSelect(Engine &e, lua_State *L) {
    const ChannelDefaults &c = e.options.channel;
    int address = c.terminal;
    if (present(L, 1)) {
        address = static_cast<int>(whole(L, 1, "terminal address", 0, 254));
    } else if (address < 0) {
        throw Misuse("select needs a terminal address (the settings file names none)");
    } else if (!e.line.isOpen() && c.open) {
        e.ensureOpen(); // the settings file's channel comes with its terminal selected
        e.terminal = address;
        lua_pushinteger(L, address);
        return 1;
    }
    lua_pushinteger(L, selectTerminal(e, address));
    return 1;
}

int apiTerminal(Engine &e, lua_State *L) {
    if (e.terminal < 0)
        lua_pushnil(L);
    else
        lua_pushinteger(L, e.terminal);
    return 1;
}

// ---- commands and replies

int apiCommand(Engine &e, lua_State *L) {
    // The argument is checked before ensureOpen, here and in the functions below, so that a wrong
    // call is reported without opening a channel.
    const std::string command = lineText(L, 1, "command");
    e.ensureOpen();
    const LineResult r = e.must(e.line.command(command), "SendCommand(" + inQuotes(command) + ")");
    // The rig gets two values, the reply and then the result number.
    pushText(L, r.reply);
    lua_pushinteger(L, r.result);
    return 2;
}

int apiPost(Engine &e, lua_State *L) {
    const std::string command = lineText(L, 1, "command");
    e.ensureOpen();
    lua_pushinteger(L, e.must(e.line.post(command), "PostCommand(" + inQuotes(command) + ")").result);
    return 1;
}

// The next reply of a post (or a message): nil when nothing waits.
int apiCollect(Engine &e, lua_State *L) {
    e.ensureOpen();
    const LineResult r = e.line.collect();
    // An empty queue is normal, so it does not pass through must: the rig gets nil and the error
    // text and decides for itself.
    if (!r.ok()) {
        lua_pushnil(L);
        pushText(L, r.errorText);
        return 2;
    }
    pushText(L, r.reply);
    return 1;
}

// Waits for a message that matches a pattern; the ones that do not match are passed over.
int apiWaitMessage(Engine &e, lua_State *L) {
    // The pattern is used by Lua alone and goes to no library, so text is enough and the limits of
    // lineText do not apply.
    const std::string pattern = text(L, 1, "pattern");
    const double seconds = present(L, 2) ? static_cast<double>(whole(L, 2, "seconds", 0, 86400)) : 10.0;
    e.ensureOpen();
    // Counted from after ensureOpen, so the time to open the channel is not taken from the wait.
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The stack slot the next push will fill. string.find stays there for the whole loop and is
    // copied for each message.
    const int find = lua_gettop(L) + 1;
    lua_getfield(L, LUA_REGISTRYINDEX, kFindKey); // not the rig's globals, which it may change
    for (;;) {
        const LineResult r = e.line.message();
        if (r.ok()) {
            lua_pushvalue(L, find);
            pushText(L, r.reply);
            pushText(L, pattern);
            // A malformed pattern raises inside find. The protected call catches that here, where
            // a raw Lua error would jump over live C++ strings.
            if (lua_pcall(L, 2, 1, 0) != LUA_OK)
                throw Misuse(std::string("wait_message: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "bad pattern"));
            const bool matched = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (matched) {
                pushText(L, r.reply);
                return 1;
            }
            continue;
        }
        // Looked at after asking for a message, so a wait of 0 seconds still asks once.
        if (Clock::now() >= until)
            throw LineFailure("no message matching " + inQuotes(pattern) + " came within " + Engine::number(seconds) +
                              " s");
        if (e.pastDeadline())
            return 0; // the API's own check raises the time limit
        // Asks about 50 times a second without keeping the processor busy. No Lua instructions run
        // meanwhile, so the hook cannot fire and the loop checks the deadline itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- terminal files

int apiFiles(Engine &e, lua_State *L) {
    const std::string pattern = present(L, 1) ? lineText(L, 1, "pattern") : std::string();
    e.ensureOpen();
    const LineResult r = e.must(e.line.list(pattern), "ListFiles(" + inQuotes(pattern) + ")");
    // 16-byte records: the name padded to 8, the size right aligned in 7, "P" for packed.
    lua_newtable(L);
    lua_Integer n = 0;
    // Only whole records are read: a reply of 40 bytes gives those at 0 and 16, and the last 8
    // bytes are ignored.
    for (size_t at = 0; at + 16 <= r.reply.size(); at += 16) {
        const std::string_view record(r.reply.data() + at, 16);
        // A view into r.reply, valid as long as r lives; it is copied before it is pushed.
        const std::string_view name = common::trimBlanks(record.substr(0, 8));
        const std::string size(common::trimBlanks(record.substr(8, 7)));
        // A record with a blank name is passed over without advancing n, so the rig's list has no
        // holes.
        if (name.empty())
            continue;
        lua_createtable(L, 0, 3);
        pushText(L, std::string(name));
        lua_setfield(L, -2, "name");
        // A blank size field reads as 0, because strtoll finds no digits in it.
        lua_pushinteger(L, std::strtoll(size.c_str(), nullptr, 10));
        lua_setfield(L, -2, "size");
        lua_pushboolean(L, record[15] == 'P');
        lua_setfield(L, -2, "packed");
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int apiView(Engine &e, lua_State *L) {
    const std::string name = lineText(L, 1, "terminal file name");
    // Asks for 8192 when the rig gives no length; the largest it may give is 1048576.
    const int32_t length = present(L, 2) ? static_cast<int32_t>(whole(L, 2, "length", 1, 1 << 20)) : 8192;
    e.ensureOpen();
    const LineResult r = e.must(e.line.view(name, length), "ViewFile(" + inQuotes(name) + ")");
    pushText(L, r.reply);
    return 1;
}

int apiSend(Engine &e, lua_State *L) {
    const std::string pc = e.pcPath(text(L, 1, "PC path"), false);
    const std::string name = lineText(L, 2, "terminal file name");
    int32_t packed = 0, record = 0;
    if (present(L, 3)) {
        if (!lua_istable(L, 3))
            throw Misuse("send's options are a table: {packed = true, record = 80}");
        field(L, 3, "packed");
        // Lua's idea of truth applies: whatever is not nil or false packs the file, so packed = 0
        // packs it too.
        packed = lua_toboolean(L, -1) ? 1 : 0;
        lua_pop(L, 1);
        record = static_cast<int32_t>(wholeField(L, 3, "record", 0, 0, 999));
    }
    e.ensureOpen();
    lua_pushinteger(L, e.must(e.line.send(pc, name, packed, record), "SendFile(" + inQuotes(name) + ")").result);
    return 1;
}

int apiReceive(Engine &e, lua_State *L) {
    const std::string name = lineText(L, 1, "terminal file name");
    // Resolved as a path to write, since the file need not exist yet.
    const std::string pc = e.pcPath(text(L, 2, "PC path"), true);
    e.ensureOpen();
    lua_pushinteger(L, e.must(e.line.receive(name, pc), "RecvFile(" + inQuotes(name) + ")").result);
    return 1;
}

int apiDelete(Engine &e, lua_State *L) {
    const std::string name = lineText(L, 1, "terminal file name");
    e.ensureOpen();
    e.must(e.line.remove(name), "DeleFile(" + inQuotes(name) + ")");
    return 0;
}

// ---- clock and parameters

int apiClock(Engine &e, lua_State *L) {
    e.ensureOpen();
    pushText(L, e.must(e.line.getDate(), "GetDate").reply);
    pushText(L, e.must(e.line.getTime(), "GetTime").reply);
    return 2;
}

int apiSetClock(Engine &e, lua_State *L) {
    const std::string date = present(L, 1) ? lineText(L, 1, "date") : std::string();
    const std::string time = present(L, 2) ? lineText(L, 2, "time") : std::string();
    // An empty string counts as not given, so two empty strings are refused like no arguments at
    // all.
    if (date.empty() && time.empty())
        throw Misuse("set_clock needs a date (\"wYYMMDD\"), a time (\"HHMMSS\") or both");
    e.ensureOpen();
    // The date goes first. If the time is then refused, the terminal keeps the new date.
    if (!date.empty())
        e.must(e.line.setDate(date), "SetDate(" + inQuotes(date) + ")");
    if (!time.empty())
        e.must(e.line.setTime(time), "SetTime(" + inQuotes(time) + ")");
    return 0;
}

int apiParam(Engine &e, lua_State *L) {
    const auto number = static_cast<int32_t>(whole(L, 1, "parameter number", 0, 99));
    e.ensureOpen();
    pushText(L, e.must(e.line.getParameter(number), "GetParameter(" + std::to_string(number) + ")").reply);
    return 1;
}

int apiSetParam(Engine &e, lua_State *L) {
    const auto number = static_cast<int32_t>(whole(L, 1, "parameter number", 0, 99));
    const std::string value = lineText(L, 2, "parameter value");
    e.ensureOpen();
    e.must(e.line.setParameter(number, value),
           "SetParameter(" + std::to_string(number) + ", " + inQuotes(value) + ")");
    return 0;
}

// ---- program and firmware

int apiLoadProgram(Engine &e, lua_State *L) {
    const std::string pc = e.pcPath(text(L, 1, "PC path"), false);
    e.ensureOpen();
    lua_pushinteger(L, e.must(e.line.loadProgram(pc), "SendPrg(" + inQuotes(pc) + ")").result);
    return 1;
}

LineResult mustCommand(Engine &e, const std::string &command) {
    return e.must(e.line.command(command), "SendCommand(" + inQuotes(command) + ")");
}

// The erase sequence the window's xFlash sends, the load, the restart, then the version the
// terminal reports: with `version`, it must be that one.
int apiUpdateFirmware(Engine &e, lua_State *L) {
    const std::string pc = e.pcPath(text(L, 1, "PC path"), false);
    const std::string expected = present(L, 2) ? lineText(L, 2, "version") : std::string();
    std::string why;
    // The image is decoded and checked before the channel opens, so a file that cannot be read or
    // writes no page leaves the terminal untouched.
    const auto mask = firmware::XBHLoader().Decode(pc, &why);
    if (!mask)
        throw Misuse("cannot read the image " + inQuotes(pc) + ": " + why);
    if (firmware::selectsNoPage(*mask))
        throw Misuse("the image " + inQuotes(pc) + " writes no flash page");
    e.ensureOpen();
    e.line.activity("Firmware start " + pc);
    // The steps depend on each other: the commands that enter the boot loader, then the erase
    // commands, then the load. A failed step throws, so no later one is sent.
    const firmware::FlashCommands commands = firmware::flashCommandsFor(*mask);
    for (const std::string &command : firmware::bootLoaderEntry(commands))
        mustCommand(e, command);
    for (const std::string &command : commands.erase)
        mustCommand(e, command);
    const LineResult loaded = e.must(e.line.loadProgram(pc), "SendPrg(" + inQuotes(pc) + ")");
    mustCommand(e, "CFG 88 0");
    mustCommand(e, "%%");
    std::string version = mustCommand(e, "VER").reply;
    // Takes off the echo of the command: "VER 1.20" becomes "1.20", and a reply without that start
    // is compared as it came.
    if (version.rfind("VER ", 0) == 0)
        version.erase(0, 4);
    // Logged before the comparison, so the activity log shows the version also when it is the
    // wrong one.
    e.line.activity("Firmware end " + pc + " lines " + std::to_string(loaded.result) + " version " + version);
    if (!expected.empty() && version != expected)
        throw LineFailure("after the update the terminal runs " + inQuotes(version) + ", not " + inQuotes(expected));
    pushText(L, version);
    return 1;
}

// ---- poller library

int apiPoller(Engine &e, lua_State *L) {
    int32_t port = 1, rts = 0, highest = 254;
    if (present(L, 1)) {
        if (!lua_istable(L, 1))
            throw Misuse("poller takes a table: poller{port = 1, rts = 0, max = 254}");
        port = static_cast<int32_t>(wholeField(L, 1, "port", 1, 0, 255));
        rts = static_cast<int32_t>(wholeField(L, 1, "rts", 0, 0, 2));
        highest = static_cast<int32_t>(wholeField(L, 1, "max", 254, 1, 254));
    }
    // Uses the poller calls of the line and does not go through ensureOpen, so a rig that only
    // polls needs no channel in the settings file.
    e.must(e.line.initPoller(port, rts, highest), "InitV58(" + std::to_string(port) + ")");
    return 0;
}

// A poll: the message the terminal had (without its address byte), or nil when it only
// answered; a terminal that does not answer fails.
int apiPoll(Engine &e, lua_State *L) {
    const auto address = static_cast<int32_t>(whole(L, 1, "terminal address", 1, 254));
    LineResult r = e.line.poll(address);
    if (r.result < 1) {
        // A result of 0 becomes -1 and an empty error text gets words, so the rig reads
        // "PollTerm(5) failed: -1, the terminal did not answer".
        r.result = r.result == 0 ? -1 : r.result;
        r.errorText = r.errorText.empty() ? std::string("the terminal did not answer") : r.errorText;
        e.must(r, "PollTerm(" + std::to_string(address) + ")");
    }
    // Result 2 comes with a message whose first byte is dropped: a 4-byte reply gives the rig 3
    // bytes. The result number follows as the second value in either case.
    if (r.result == 2 && !r.reply.empty())
        pushText(L, r.reply.substr(1));
    else
        lua_pushnil(L);
    lua_pushinteger(L, r.result);
    return 2;
}

int apiSendMessage(Engine &e, lua_State *L) {
    const auto address = static_cast<int32_t>(whole(L, 1, "terminal address", 1, 254));
    const std::string message = lineText(L, 2, "message");
    LineResult r = e.line.sendMessage(address, message);
    // Puts words to the result codes where the library gave none; a text from the library is kept.
    if (r.result < 0 && r.errorText.empty())
        r.errorText = r.result == -2 ? "no answer" : r.result == -3 ? "the terminal refused it" : "cannot be sent";
    e.must(r, "SendMsg(" + std::to_string(address) + ", " + inQuotes(message) + ")");
    lua_pushinteger(L, r.result);
    return 1;
}

// ---- PC files, only where the operator allowed

int apiPcRead(Engine &e, lua_State *L) {
    const std::string pc = e.pcPath(text(L, 1, "PC path"), false);
    std::string why;
    const auto bytes = common::readRegularFile(pc, kMaxPcFileSize, &why);
    if (!bytes)
        throw Misuse("cannot read " + inQuotes(pc) + ": " + why);
    pushText(L, *bytes);
    return 1;
}

int apiPcWrite(Engine &e, lua_State *L) {
    const std::string pc = e.pcPath(text(L, 1, "PC path"), true);
    // Read with text, not lineText, so the file may hold NUL bytes and be longer than 4096 bytes.
    const std::string bytes = text(L, 2, "PC file text");
    // pcPath has already followed the links, so a link found at this path now has appeared since,
    // and the policy refuses it.
    const common::FileResult written = common::replaceFile(pc, bytes, common::LinkPolicy::Refuse);
    if (!written)
        throw Misuse("cannot write " + inQuotes(pc) + ": " + written.error);
    return 0;
}

// ---- cases

struct Ended {
    // Passed is also the value while stop is set, so callers must look at stop before they take
    // the outcome as a result.
    Outcome outcome = Outcome::Passed;
    std::string message;
    bool stop = false;
};

// Known by the metatable itself, not by its fields. A failure the rig catches and raises again is
// the same table and still counts as Failed, while a table the rig made with a message field does
// not.
bool isFailure(lua_State *L, int index) {
    if (!lua_istable(L, index) || !lua_getmetatable(L, index))
        return false;
    luaL_getmetatable(L, kFailureMeta);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// What a protected call of a case's function ended with; pops the error.
Ended classify(lua_State *L, int status) {
    Ended end;
    if (status == LUA_OK)
        return end;
    // Compared by address. lua_touserdata gives null for values that are no userdata, so other
    // errors do not match.
    if (lua_touserdata(L, -1) == &kStopSentinel) {
        end.stop = true;
    } else if (isFailure(L, -1)) {
        end.outcome = Outcome::Failed;
        field(L, -1, "message");
        end.message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "failed";
        lua_pop(L, 1);
    } else {
        end.outcome = Outcome::Error;
        // An error may be any Lua value. One that is neither string nor number is named by its
        // type, as in "error object is a table value".
        end.message = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                          ? lua_tostring(L, -1)
                          : std::string("error object is a ") + luaL_typename(L, -1) + " value";
    }
    lua_pop(L, 1);
    return end;
}

// Runs the function at `function` with `arguments` values above it as one case.
Ended runProtected(Engine &e, lua_State *L, int function, int arguments) {
    // Function and arguments are copied, because the call consumes them and apiEachTerminal needs
    // the function again for the next terminal.
    lua_pushvalue(L, function);
    for (int i = 0; i < arguments; ++i)
        lua_pushvalue(L, function + 1 + i);
    const int status = lua_pcall(L, arguments, 0, 0);
    Ended end = classify(L, status);
    // The rig's function may have returned or raised another error after the stop was set; the
    // flag makes sure that the caller still stops.
    if (e.stopping)
        end.stop = true;
    return end;
}

int apiCase(Engine &e, lua_State *L) {
    const std::string name = text(L, 1, "case name");
    if (lua_type(L, 2) != LUA_TFUNCTION)
        throw Misuse("case needs a name and a function: case(\"version\", function() ... end)");
    if (e.inCase)
        throw Misuse("a case cannot hold another case");
    // A case alone takes the next number and a total of 0. In a fleet each case takes its
    // terminal's place, so several can share one.
    const Place place = e.fleet ? e.fleet->place : Place{++e.standaloneCases, 0};
    const int address = e.terminal;
    // Within a fleet the state file is not asked here: the terminal as a whole is kept under the
    // fleet's name, and its cases run again together. A skipped case returns true, as if it had
    // passed.
    if (!e.fleet && e.state.passed(name, address)) {
        e.record({name, address, Outcome::Skipped, 0, "passed in an earlier run"}, place);
        lua_pushboolean(L, 1);
        return 1;
    }
    // In a fleet the deadline was set for the terminal, and its cases share that time instead of
    // starting anew.
    if (!e.fleet)
        e.caseDeadline();
    e.inCase = true;
    const Clock::time_point started = Clock::now();
    // Drops further arguments, so the function stays at index 2, where runProtected expects it.
    lua_settop(L, 2);
    const Ended end = runProtected(e, L, 2, 0);
    e.inCase = false;
    // The rig's limit must be back before this function returns. Otherwise the check in api would
    // raise the case's expired limit once more, outside the case.
    if (!e.fleet)
        e.outsideCases();
    // A stop that came with a failure or an error goes on, so that the case is still recorded.
    if (end.stop && end.message.empty() && end.outcome == Outcome::Passed)
        throw StopRun{}; // stopped from outside: nothing of this case to tell
    e.record({name, address, end.outcome, secondsSince(started), end.message}, place);
    const bool passed = end.outcome == Outcome::Passed;
    if (e.fleet) {
        e.fleet->innerRan = true;
        e.fleet->innerFailed = e.fleet->innerFailed || !passed;
    } else if (passed) {
        e.markPassed(name, address);
    }
    if (!passed && e.options.stopAtFirstFailure)
        e.stop("stopped at the first failure");
    // Interrupts and the rig's time are looked at between cases standing alone. In a fleet just a
    // stop already set unwinds here, and apiEachTerminal makes the full check after the terminal.
    if (!e.fleet)
        e.checkBetweenCases();
    else if (e.stopping)
        throw StopRun{};
    // A failed case raises nothing. The rig goes on with its next line and can act on the false.
    lua_pushboolean(L, passed);
    return 1;
}

// "5", 5, "10-20": the addresses of a fleet, in the order given, each once.
void addAddresses(lua_State *L, int i, std::vector<int> &addresses) {
    // Refuses addresses outside 0 to 254 and drops repeats: 1, "3-5" and 4 give 1, 3, 4, 5.
    auto add = [&](int64_t a) {
        if (a < 0 || a > 254)
            throw Misuse("terminal address " + std::to_string(a) + " is not 0 to 254");
        if (std::find(addresses.begin(), addresses.end(), a) == addresses.end())
            addresses.push_back(static_cast<int>(a));
    };
    if (lua_type(L, i) == LUA_TNUMBER) {
        add(whole(L, i, "terminal address", 0, 254));
        return;
    }
    const std::string range = text(L, i, "terminal address or range");
    const size_t dash = range.find('-');
    auto number = [&](std::string_view digits) -> int64_t {
        digits = common::trimBlanks(digits);
        // At most three digits pass, so stoi cannot overflow. "-5" has an empty first half and is
        // refused here as well.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            throw Misuse("terminal range " + inQuotes(range) + " is not like \"10-20\"");
        return std::stoi(std::string(digits));
    };
    if (dash == std::string::npos) {
        add(number(range));
        return;
    }
    const int64_t from = number(std::string_view(range).substr(0, dash));
    const int64_t to = number(std::string_view(range).substr(dash + 1));
    // "10-5" is an error instead of an empty range; "5-5" gives the one address.
    if (from > to)
        throw Misuse("terminal range " + inQuotes(range) + " runs backwards");
    for (int64_t a = from; a <= to; ++a)
        add(a);
}

int apiEachTerminal(Engine &e, lua_State *L) {
    if (!lua_istable(L, 1))
        throw Misuse("each_terminal takes a table: each_terminal{1, \"3-7\", name = \"audit\", function(t) ... end}");
    // A fleet's function may hold cases but no second fleet, since e.fleet has room for one.
    if (e.inCase || e.fleet)
        throw Misuse("each_terminal cannot run inside a case");
    lua_settop(L, 1);
    std::vector<int> addresses;
    const lua_Integer items = static_cast<lua_Integer>(lua_rawlen(L, 1));
    int function = 0;
    for (lua_Integer i = 1; i <= items; ++i) {
        lua_rawgeti(L, 1, i);
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            // The index is kept, not the value, so the function must stay in this slot until the
            // loop over the terminals ends. If the list holds several functions, the last one is
            // used.
            function = lua_gettop(L); // stays on the stack
            continue;
        }
        addAddresses(L, -1, addresses);
        lua_pop(L, 1);
    }
    if (!function) {
        // Without a function in the list, the field "run" may name one. It too stays on the stack
        // for the loop.
        if (field(L, 1, "run") != LUA_TFUNCTION)
            throw Misuse("each_terminal needs a function to run on each terminal");
        function = lua_gettop(L);
    }
    if (addresses.empty())
        throw Misuse("each_terminal needs at least one terminal address");
    std::string name = "each_terminal";
    if (field(L, 1, "name") != LUA_TNIL)
        name = text(L, -1, "name");
    lua_pop(L, 1);
    field(L, 1, "stop_at_failure");
    const bool stopAtFailure = lua_toboolean(L, -1);
    lua_pop(L, 1);

    const long total = static_cast<long>(addresses.size());
    long passedCount = 0;
    for (long i = 0; i < total; ++i) {
        const int address = addresses[static_cast<size_t>(i)];
        Fleet fleet{{i + 1, total}};
        // A terminal that passed in an earlier run counts as passed, so a fleet whose terminals
        // are all skipped still returns true.
        if (e.state.passed(name, address)) {
            e.record({name, address, Outcome::Skipped, 0, "passed in an earlier run"}, fleet.place);
            ++passedCount;
            continue;
        }
        // Set before the channel is opened and the terminal selected, so both count towards this
        // terminal's time.
        e.caseDeadline();
        const Clock::time_point started = Clock::now();
        Ended end;
        // Does not go through must: a terminal that cannot be selected is recorded as failed and
        // the loop goes on with the next one.
        const LineResult selected = (e.ensureOpen(), e.line.select(address));
        if (!selected.ok()) {
            end.outcome = Outcome::Failed;
            end.message = failureText(selected, "SetTerminal(" + std::to_string(address) + ")");
        } else {
            e.terminal = address;
            e.fleet = &fleet;
            lua_pushinteger(L, address);
            end = runProtected(e, L, function, 1);
            lua_pop(L, 1);
            // runProtected comes back here after the function's Lua errors too, so the pointer is
            // cleared before fleet goes out of scope.
            e.fleet = nullptr;
        }
        e.outsideCases();
        // A stop leaves at once only when nothing failed. After a failure the code below goes on,
        // so that it can be recorded first.
        if (end.stop && end.outcome == Outcome::Passed && !fleet.innerFailed)
            throw StopRun{};
        // Cases inside have been recorded already. With two of them and a function that ended
        // normally, the terminal adds no third record; a function that ran no case, or ended badly
        // itself, gets one.
        if (!fleet.innerRan || end.outcome != Outcome::Passed)
            e.record({name, address, end.outcome, secondsSince(started), end.message}, fleet.place);
        // A failed case inside does not raise, so the function may end well; innerFailed keeps the
        // terminal from counting as passed.
        const bool passed = end.outcome == Outcome::Passed && !fleet.innerFailed;
        if (passed) {
            ++passedCount;
            e.markPassed(name, address);
        } else if (e.options.stopAtFirstFailure) {
            e.stop("stopped at the first failure");
        }
        e.checkBetweenCases();
        // The rig's stop_at_failure ends this fleet alone and lets the rig go on, whereas
        // stopAtFirstFailure ended the run in the check just above.
        if (!passed && stopAtFailure)
            break;
    }
    // The first value tells whether the whole fleet passed, the second how many did. With three
    // terminals, where the second fails under stop_at_failure, that is false and 1.
    lua_pushboolean(L, passedCount == total);
    lua_pushinteger(L, passedCount);
    return 2;
}

// ---- plain Lua functions (no C++ object lives while they may raise)

int luaFail(lua_State *L) {
    // Level 1 names the line that called fail. The prelude's expect passes 2, so the message names
    // the rig's line that called expect.
    const int level = static_cast<int>(luaL_optinteger(L, 2, 1));
    pushFailure(L, luaL_checkstring(L, 1), level);
    return lua_error(L);
}

int luaVisible(lua_State *L) {
    size_t length = 0;
    const char *bytes = luaL_checklstring(L, 1, &length);
    const std::string shown = common::visibleBytes(std::string_view(bytes, length));
    lua_pushlstring(L, shown.data(), shown.size());
    return 1;
}

// print: one line on standard error, terminal bytes escaped.
int luaPrint(lua_State *L) {
    const int n = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        // Converts as Lua's tostring does, __tostring included. These conversions may raise, so
        // they come before the C++ string below is made.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&buffer);
        if (i < n)
            luaL_addchar(&buffer, '\t');
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char *bytes = lua_tolstring(L, -1, &length);
    std::FILE *err = Engine::of(L).options.err;
    const std::string shown = "rig: " + common::visibleBytes(std::string_view(bytes, length)) + "\n";
    std::fputs(shown.c_str(), err);
    std::fflush(err);
    return 0;
}

// pcall, xpcall and coroutine.resume as the rig sees them: they catch the rig's own
// errors, never the time limit or a stop, which go on up to the case.
int luaGuardedCall(lua_State *L) {
    const int n = lua_gettop(L);
    // The wrapped function is the closure's first upvalue. It is put below the arguments, called,
    // and its results go back unchanged.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    // If the call caught a time limit or a stop, the deadline is still past or the flag still set,
    // so the same error is raised again here.
    raiseLimit(L, Engine::of(L));
    return lua_gettop(L);
}

// An xpcall's message handler. The time limit raised from the hook reaches it with the hook
// still off, where the rig's handler could loop for ever: that error goes by it, as it is.
int luaMessageHandler(lua_State *L) {
    const Engine &e = Engine::of(L);
    // Returns the error object on top of the stack untouched.
    if (e.stopping || e.pastDeadline())
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int luaXpcall(lua_State *L) {
    // Puts the rig's handler inside luaMessageHandler. Something that is no function is left as it
    // is for the wrapped xpcall to deal with.
    if (lua_type(L, 2) == LUA_TFUNCTION) {
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, luaMessageHandler, 1);
        lua_replace(L, 2);
    }
    // A plain C call, so the upvalue luaGuardedCall reads is still this closure's own, the
    // original xpcall.
    return luaGuardedCall(L);
}

// setmetatable as the rig sees it: no finaliser, for Lua runs those with the hook off, where
// no time limit reaches them.
int luaSetMetatable(lua_State *L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        // Any value other than nil is refused. Checking at this moment is enough, because Lua
        // marks an object for finalising when the metatable is set, not when __gc is added later.
        if (lua_rawget(L, 2) != LUA_TNIL)
            return luaL_error(L, "a rig's metatable may not have __gc: a finaliser runs outside the time limit");
        lua_pop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void guard(lua_State *L, int table, const char *name) {
    // The index must be absolute, since the value pushed next would shift a negative one.
    table = lua_absindex(L, table);
    lua_getfield(L, table, name);
    lua_pushcclosure(L, luaGuardedCall, 1);
    lua_setfield(L, table, name);
}

void hook(lua_State *L, lua_Debug *) { raiseLimit(L, Engine::of(L), 0); }

// Lua source that defines expect. Its helpers come in as arguments and are kept as locals, so a
// rig that redefines type or tostring does not change it. A nil value is shown as nothing and
// matches no pattern, but a check function does get to see it. On success the value is returned,
// so expect can wrap a call.
const char kPrelude[] = R"lua(
local fail, visible, find, type, tostring = ...
function expect(value, check, text)
  text = text or "expectation"
  local shown = value == nil and "nothing" or ('"' .. visible(tostring(value)) .. '"')
  if type(check) == "function" then
    local ok, why = check(value)
    if not ok then
      fail(text .. ": got " .. shown .. (why ~= nil and (", " .. tostring(why)) or ""), 2)
    end
  elseif type(check) == "string" then
    if value == nil or not find(tostring(value), check) then
      fail(text .. ": got " .. shown .. ", expected a match of \"" .. visible(check) .. "\"", 2)
    end
  else
    error("expect needs a pattern or a function to check the value with", 2)
  end
  return value
end
)lua";

bool openSandbox(Engine &e) {
    lua_State *L = e.L;
    static const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},       {LUA_TABLIBNAME, luaopen_table},
                                         {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
                                         {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
                                         {LUA_OSLIBNAME, luaopen_os}};
    for (const luaL_Reg &library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    // Nothing that reaches files, programs, native code or the interpreter's insides.
    for (const char *name : {"dofile", "loadfile", "load", "require", "collectgarbage"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // Strings find their methods in this same table, so removing dump here also removes it from
    // method calls on a string.
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_getfield(L, -1, "find");
    lua_setfield(L, LUA_REGISTRYINDEX, kFindKey);
    lua_pop(L, 1);
    lua_getglobal(L, "os");
    // A new table with four chosen functions replaces os. Whatever else the library holds is left
    // out without having to be named.
    lua_createtable(L, 0, 4);
    for (const char *name : {"clock", "time", "date", "difftime"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "os");
    lua_pop(L, 1);
    // The table of globals stays on the stack until the pop of two values further down, which
    // removes it together with coroutine.
    lua_pushglobaltable(L);
    guard(L, -1, "pcall");
    lua_getfield(L, -1, "xpcall");
    lua_pushcclosure(L, luaXpcall, 1);
    lua_setfield(L, -2, "xpcall");
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, luaSetMetatable, 1);
    lua_setglobal(L, "setmetatable");
    lua_getglobal(L, "coroutine");
    guard(L, -1, "resume");
    guard(L, -1, "close"); // it runs the coroutine's __close handlers
    lua_pop(L, 2);

    luaL_newmetatable(L, kFailureMeta);
    // Out of the rig's reach, so that no __gc is added to it.
    lua_pushliteral(L, "rig.failure");
    // The rig's getmetatable then gives this text instead of the table, and Lua refuses to set
    // another metatable on a failure.
    lua_setfield(L, -2, "__metatable");
    // Lets tostring and print show a caught failure as its message instead of a table address.
    lua_pushcfunction(L, [](lua_State *S) -> int {
        lua_getfield(S, 1, "message");
        return 1;
    });
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);

    // These become globals and must be set after the libraries are opened, for print and select
    // replace Lua's own functions of those names.
    static const luaL_Reg functions[] = {
        {"open", api<apiOpen>},
        {"close", api<apiClose>},
        {"select", api<apiSelect>},
        {"terminal", api<apiTerminal>},
        {"command", api<apiCommand>},
        {"post", api<apiPost>},
        {"collect", api<apiCollect>},
        {"wait_message", api<apiWaitMessage>},
        {"files", api<apiFiles>},
        {"view", api<apiView>},
        {"send", api<apiSend>},
        {"receive", api<apiReceive>},
        {"delete", api<apiDelete>},
        {"clock", api<apiClock>},
        {"set_clock", api<apiSetClock>},
        {"param", api<apiParam>},
        {"set_param", api<apiSetParam>},
        {"load_program", api<apiLoadProgram>},
        {"update_firmware", api<apiUpdateFirmware>},
        {"poller", api<apiPoller>},
        {"poll", api<apiPoll>},
        {"send_message", api<apiSendMessage>},
        {"pc_read", api<apiPcRead>},
        {"pc_write", api<apiPcWrite>},
        {"case", api<apiCase>},
        {"each_terminal", api<apiEachTerminal>},
        {"print", luaPrint},
    };
    for (const luaL_Reg &function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setglobal(L, function.name);
    }
    // The size leaves out the literal's closing NUL, and mode "t" accepts source text alone.
    if (luaL_loadbufferx(L, kPrelude, sizeof kPrelude - 1, "=rig", "t") != LUA_OK)
        return false;
    // Five values in the order in which the prelude's first line takes them; a change to one needs
    // a change to the other.
    lua_pushcfunction(L, luaFail);
    lua_pushcfunction(L, luaVisible);
    lua_getfield(L, LUA_REGISTRYINDEX, kFindKey);
    lua_getglobal(L, "type");
    lua_getglobal(L, "tostring");
    if (lua_pcall(L, 5, 0, 0) != LUA_OK)
        return false;
    // Set last, so the setup runs without it. Coroutines made later take the hook over from the
    // state that creates them.
    lua_sethook(L, hook, LUA_MASKCOUNT, kHookInstructions);
    return true;
}

void say(std::FILE *err, const std::string &text) {
    const std::string line = "moxtrel: " + common::visibleName(text) + "\n";
    std::fputs(line.c_str(), err);
    std::fflush(err);
}

} // namespace

std::string suiteNameOf(const std::string &rigPath) {
    std::string name = fs::path(rigPath).filename().string();
    // "tests/smoke.lua" gives "smoke". A file called just ".lua" keeps its name, since otherwise
    // nothing would be left.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
        name.resize(name.size() - 4);
    return name;
}

int runRig(Line &line, const RunOptions &options) {
    std::FILE *err = options.err;
    std::string why;
    const auto source = common::readRegularFile(options.rigPath, kMaxRigSize, &why);
    if (!source) {
        say(err, "cannot read the rig " + options.rigPath + ": " + why);
        return 1;
    }
    // Reports and state file are opened before anything reaches the terminal, so a path that
    // cannot be used ends the run with exit code 1 and no case run.
    Reports reports(err, suiteNameOf(options.rigPath));
    if (!options.junitPath.empty() && !reports.openJunit(options.junitPath, why)) {
        say(err, "cannot write the JUnit report " + options.junitPath + ": " + why);
        return 1;
    }
    if (!options.jsonPath.empty() && !reports.openJson(options.jsonPath, why)) {
        say(err, "cannot write the JSON report " + options.jsonPath + ": " + why);
        return 1;
    }
    StateFile state;
    if (!options.statePath.empty() && !state.load(options.statePath, why)) {
        say(err, "cannot use the state file " + options.statePath + ": " + why);
        return 1;
    }
    // The Engine keeps references to the reports and the state, so it is declared after them and
    // destroyed before them.
    Engine e(line, options, reports, state);
    if (!e.L || !openSandbox(e)) {
        say(err, "cannot start the rig's interpreter");
        return 1;
    }
    // The "@" tells Lua that the chunk's name is a file name, so positions read "smoke.lua:12:".
    const std::string chunk = "@" + fs::path(options.rigPath).filename().string();
    // Text only: a precompiled chunk could do what no rig's text may.
    if (luaL_loadbufferx(e.L, source->data(), source->size(), chunk.c_str(), "t") != LUA_OK) {
        say(err, lua_tostring(e.L, -1) ? lua_tostring(e.L, -1) : "the rig cannot be loaded");
        return 1;
    }
    line.activity("Rig start " + options.rigPath);
    // Remembered so that the end of the run closes a channel the rig opened but leaves one that
    // was open before.
    const bool openBefore = line.isOpen();
    if (openBefore)
        e.terminal = options.channel.terminal; // the window's channel comes with its terminal selected
    const int status = lua_pcall(e.L, 0, 0, 0);
    const Ended end = classify(e.L, status);
    int exitCode = 0;
    // An error outside the cases ends the rig itself and gives 1, a terminal failure there
    // included. Failed cases, cases in error or a stopped run give 2. Skipped cases change
    // nothing.
    if (status != LUA_OK && !end.stop) {
        say(err, end.message);
        exitCode = 1;
    } else if (e.stopping || reports.count(Outcome::Failed) + reports.count(Outcome::Error) > 0) {
        exitCode = 2;
    }
    if (e.stopping)
        say(err, "rig " + suiteNameOf(options.rigPath) + " " + e.stopReason);
    const double seconds = secondsSince(e.started);
    char summary[160];
    std::snprintf(summary, sizeof summary, "%ld passed, %ld failed, %ld in error, %ld skipped in %.3f s",
                  reports.count(Outcome::Passed), reports.count(Outcome::Failed), reports.count(Outcome::Error),
                  reports.count(Outcome::Skipped), seconds);
    std::fprintf(err, "rig: %s\n", summary);
    std::fflush(err);
    line.activity("Rig end " + options.rigPath + " " + summary);
    if (!openBefore && line.isOpen())
        line.close();
    // The state file goes away just after a run without failure, error or stop. In other cases it
    // stays, so that the next run can skip what has passed.
    if (exitCode == 0 && state.active() && !state.clear(why)) {
        say(err, "cannot remove the state file " + options.statePath + ": " + why);
        exitCode = 1;
    }
    // Comes after the other steps, and a failure here gives 1 whatever the cases gave, since the
    // results could not be written down.
    if (!reports.finish(seconds, why)) {
        say(err, "cannot write the reports: " + why);
        return 1;
    }
    return exitCode;
}

} // namespace rig

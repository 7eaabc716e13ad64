/*
 * Forwards calls on Dorvc and Vel58c to functions of the same name in shared libraries opened at
 * first need. A generated method binds its symbol through its class's FunctionTable, which asks
 * SharedLibrary to open the file; a null symbol ends the call there. Otherwise an opening function
 * records its port, and invoke calls under that port's lock, either directly or inside the work
 * given to the thread's CallRunner. The progress and cancel methods skip runner and lock, because
 * the transfer they ask about holds that lock until it ends.
 */
#include "linklibs/binding.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace linklibs {

std::string programFolder() {
    static const std::string folder = [] {
        char path[4096];
        // readlink writes no terminating zero, so the string is built from the returned length n.
        // "/opt/app/console" gives "/opt/app/".
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return std::string("./");
        std::string p(path, static_cast<size_t>(n));
        return p.substr(0, p.rfind('/') + 1);
    }();
    return folder;
}

// The zero counts in the string's size: makeBuffer(3, '-') has size 4.
std::string makeBuffer(size_t count, char filler) {
    std::string buffer(count + 1, filler);
    buffer[count] = '\0';
    return buffer;
}

SharedLibrary::SharedLibrary(std::string fileName, std::string overrideVariable)
    : fileName_(std::move(fileName)), overrideVariable_(std::move(overrideVariable)) {
    if (const char *v = std::getenv(overrideVariable_.c_str()); v && *v)
        fileName_ = v;
    // Taken after the override, so reopenAs with an empty name returns to the overriding file when
    // one is set.
    defaultName_ = fileName_;
}

SharedLibrary::~SharedLibrary() {
    if (handle_)
        dlclose(handle_);
}

namespace {
// The loader's reason, naming the file.
std::string loadError(const std::string &path) {
    // dlerror hands out the latest failure once and clears it, so this has to follow the failed
    // dlopen before any other loader call.
    const char *why = dlerror();
    std::string text = why ? why : "unknown reason";
    return text.find(path) == std::string::npos ? path + ": " + text : text;
}
} // namespace

bool SharedLibrary::available() {
    // The first outcome, failure included, stands until reopenAs; a library file put in place
    // later is not noticed before that.
    if (tried_)
        return handle_ != nullptr;
    tried_ = true;
    loadFailure_.clear();
    unavailable_.clear();
    // A file that is there but does not load is told apart from one that is nowhere.
    const bool plainName = fileName_.find('/') == std::string::npos;
    if (plainName) {
        const std::string beside = programFolder() + fileName_;
        // RTLD_NOW resolves the library's undefined functions while opening, so a missing one is
        // reported here and not in the middle of a call.
        handle_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_ && access(beside.c_str(), F_OK) == 0)
            loadFailure_ = loadError(beside);
    }
    if (!handle_) {
        handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failure already noted for the file beside the program is kept, as it says more than
        // the search path's "No such file".
        if (!handle_ && loadFailure_.empty()) {
            std::string why = loadError(fileName_);
            unavailable_ = plainName ? fileName_ + " is neither in " + programFolder() +
                                           " nor on the library search path (" + why + ")"
                                     : why;
            // On the search path a missing file says "No such file"; any other refusal is
            // a file that was found.
            const bool isThere = plainName ? why.find("No such file") == std::string::npos
                                           : access(fileName_.c_str(), F_OK) == 0;
            if (isThere)
                loadFailure_ = std::move(why);
        }
    }
    if (handle_) {
        // The search path may succeed after the file beside the program failed, so that earlier
        // reason is dropped.
        loadFailure_.clear();
        unavailable_.clear();
    } else if (!loadFailure_.empty()) {
        unavailable_ = loadFailure_; // a file that is there tells why it did not load
    }
    return handle_ != nullptr;
}

// Null stands for an absent library as well as an absent function. FunctionTable does not keep a
// null, so it asks again at the next call.
void *SharedLibrary::symbol(const char *name) { return available() ? dlsym(handle_, name) : nullptr; }

// Only closes; the next available() opens the new file. Raising the generation makes FunctionTable
// drop pointers into the closed library. No call may still be inside it, since dlclose can unmap
// its code.
void SharedLibrary::reopenAs(std::string fileName) {
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    tried_ = false;
    fileName_ = fileName.empty() ? defaultName_ : std::move(fileName);
    ++generation_;
}

namespace {
// The if constexpr lets the same template serve void functions, which simply return.
template <typename R> R missingFunction() {
    if constexpr (!std::is_void_v<R>)
        return -1;
}

// One slot serves the whole process: installing a runner on a second thread replaces the first
// thread's.
struct RunnerSlot {
    std::atomic<CallRunner *> runner{nullptr};
    std::atomic<std::thread::id> owner{};
};

RunnerSlot &runnerSlot() {
    static RunnerSlot slot;
    return slot;
}

CallRunner *runnerHere() {
    RunnerSlot &slot = runnerSlot();
    // Acquire pairs with the exchange in setCallRunner: whoever sees the runner also sees the
    // owner stored before it, so the owner can be read relaxed.
    CallRunner *runner = slot.runner.load(std::memory_order_acquire);
    return runner && slot.owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? runner : nullptr;
}

// Only the file operations name what they move; other texts (commands, passwords) stay out.
bool namesFiles(const char *function) {
    for (const char *name : {"SendFile", "RecvFile", "ViewFile", "SendPrg", "DeleFile", "ListFiles"})
        if (!std::strcmp(function, name))
            return true;
    return false;
}

// The overloads sort arguments by type: constant texts are recorded, a null one as an empty
// string, and numbers add nothing. ListFiles therefore records its pattern but not its output
// buffer.
void addFile(std::vector<std::string> &files, const char *text) { files.emplace_back(text ? text : ""); }
void addFile(std::vector<std::string> &, char *) {} // an output buffer
template <typename T> void addFile(std::vector<std::string> &, T) {}

template <typename... Args>
CallInfo callInfo(CallInfo::Library library, const char *function, Args... args) {
    CallInfo info{library, function, {}};
    if (namesFiles(function))
        (addFile(info.files, args), ...);
    return info;
}

// Atomic because one thread may open a line while another reads the port for its lock. Libraries
// opened on the same port number share one lock.
std::atomic<int> &portOf(CallInfo::Library library) {
    static std::atomic<int> ports[2]{};
    return ports[library == CallInfo::Library::Dorvc ? 0 : 1];
}

// InitCOMM and InitV58 move their library to the line of their first argument.
template <bool Opens, typename... Args> void noteLine(CallInfo::Library library, Args... args) {
    if constexpr (Opens) {
        const auto first = [](auto port, auto...) { return static_cast<int>(port); };
        portOf(library).store(first(args...));
    }
}

// The call itself, holding its line's lock.
template <typename Fn, typename... Args> auto onLine(CallInfo::Library library, Fn fn, Args... args) {
    // The port is read when the call starts on its final thread, not when it is handed to a
    // runner.
    std::lock_guard line(lineLock(portOf(library).load()));
    return fn(args...);
}

// Straight in, or through the runner installed for this thread.
template <typename Fn, typename... Args>
auto invoke(CallInfo::Library library, const char *function, Fn fn, Args... args) {
    using R = decltype(fn(args...));
    CallRunner *runner = runnerHere();
    if (!runner)
        return onLine(library, fn, args...);
    const CallInfo info = callInfo(library, function, args...);
    if constexpr (std::is_void_v<R>) {
        runner->run(info, [&] { onLine(library, fn, args...); });
    } else {
        // The work refers to this frame's arguments and result, so run must not return before the
        // work is done, nor keep it afterwards.
        R result{};
        runner->run(info, [&] { result = onLine(library, fn, args...); });
        return result;
    }
}
} // namespace

std::mutex &lineLock(int port) {
    static std::mutex registry;
    static std::map<int, std::unique_ptr<std::mutex>> locks;
    // Guards only the map. Entries are never removed, so the returned reference stays good after
    // this lock is released.
    std::lock_guard lock(registry);
    auto &slot = locks[port];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

int linePort(CallInfo::Library library) { return portOf(library).load(); }

CallRunner *setCallRunner(CallRunner *runner) {
    RunnerSlot &slot = runnerSlot();
    // The owner goes in before the exchange publishes the runner; in the other order this thread
    // could be missed or a former owner matched. The returned runner lets a caller put the
    // previous one back.
    slot.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return slot.runner.exchange(runner, std::memory_order_acq_rel);
}

// The order matters: a function that cannot be bound leaves the noted port alone, and the port is
// noted before invoke picks the lock.
#define LINKLIBS_DEFINE(Cls, ret, name, params, args)                                                  \
    ret Cls::name params {                                                                             \
        using Fn = ret(*) params;                                                                      \
        auto fn = reinterpret_cast<Fn>(functions_.bind(library_, Index_##name, #name));               \
        if (!fn)                                                                                       \
            return missingFunction<ret>();                                                             \
        noteLine<std::string_view(#name) == "InitCOMM" || std::string_view(#name) == "InitV58">(     \
            CallInfo::Library::Cls LINKLIBS_COMMA_ARGS args);                                          \
        return invoke(CallInfo::Library::Cls, #name, fn LINKLIBS_COMMA_ARGS args);                    \
    }
// (a, b) becomes , a, b so that a function without arguments passes none.
#define LINKLIBS_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

namespace {
#define LINKLIBS_INDEX(ret, name, params, args) Index_##name,
// Indices follow the table's order, and the two optional functions take the last slots. They match
// the 2 that starts FunctionTable's size in Dorvc; another optional function needs both raised, or
// bind would index past the array.
enum DorvcIndex : size_t { DORVC_FUNCTIONS(LINKLIBS_INDEX) Index_GetTransferProgress, Index_CancelTransfer };
enum Vel58cIndex : size_t { VEL58C_FUNCTIONS(LINKLIBS_INDEX) };
#undef LINKLIBS_INDEX
} // namespace

Dorvc::Dorvc() : library_("libdorvc.so", "MOXTREL_DORVC_LIB") {}

Dorvc &Dorvc::instance() {
    static Dorvc dorvc;
    return dorvc;
}

#define LINKLIBS_DORVC(ret, name, params, args) LINKLIBS_DEFINE(Dorvc, ret, name, params, args)
DORVC_FUNCTIONS(LINKLIBS_DORVC)
#undef LINKLIBS_DORVC

std::optional<TransferProgress> Dorvc::transferProgress() {
    using Fn = int32_t (*)(int32_t *, int32_t *);
    auto fn = reinterpret_cast<Fn>(functions_.bind(library_, Index_GetTransferProgress, "GetTransferProgress"));
    TransferProgress progress;
    // A missing function and a nonzero answer both become nullopt, so callers cannot tell them
    // apart here.
    if (!fn || fn(&progress.done, &progress.total) != 0)
        return std::nullopt;
    return progress;
}

bool Dorvc::canCancelTransfer() {
    // Binds without calling, which may open the library.
    return functions_.bind(library_, Index_CancelTransfer, "CancelTransfer") != nullptr;
}

bool Dorvc::cancelTransfer() {
    using Fn = int32_t (*)();
    auto fn = reinterpret_cast<Fn>(functions_.bind(library_, Index_CancelTransfer, "CancelTransfer"));
    return fn && fn() == 0;
}

Vel58c::Vel58c() : library_("libvel58c.so", "MOXTREL_VEL58C_LIB") {}

Vel58c &Vel58c::instance() {
    static Vel58c vel58c;
    return vel58c;
}

#define LINKLIBS_VEL58C(ret, name, params, args) LINKLIBS_DEFINE(Vel58c, ret, name, params, args)
VEL58C_FUNCTIONS(LINKLIBS_VEL58C)
#undef LINKLIBS_VEL58C

} // namespace linklibs

// Bindings to the two outside libraries, reached only by file name and function name.
//
// The library file is looked for in the program's own folder first, then on the system's
// library search path; MOXTREL_DORVC_LIB / MOXTREL_VEL58C_LIB name another file. Each
// function is bound at its first call; a function the library lacks answers -1 (and a
// function without result does nothing). One instance per library per process.
//
// A host may install a CallRunner for its thread: every call made there is then handed to
// it (bound already, with a note of what it is), and the host decides where it runs.
#pragma once

#include "linklibs/dorvc.h"
#include "linklibs/vel58c.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linklibs {

// One call on its way into a library, as a runner sees it.
struct CallInfo {
    enum class Library { Dorvc, Vel58c };
    Library library = Library::Dorvc;
    const char *function = ""; // the library's name for it ("SendFile")
    // The file names of a file operation, in the order the function takes them; empty
    // for every other call (no command, reply or password text ever lands here).
    std::vector<std::string> files;
};

// Where the calls made on one thread go instead of straight into the library: a host
// whose window must stay alive hands them to a thread of its own. `work` makes the call
// with the caller's arguments and stores its result; run returns once it has.
class CallRunner {
public:
    virtual ~CallRunner() = default;
    virtual void run(const CallInfo &call, const std::function<void()> &work) = 0;
};

// One lock per line: every call into either library holds the lock of the line that
// library was opened on (InitCOMM's and InitV58's port; line 0 before either) for the time
// of the call, on whatever thread it runs. So the control's polls and the console's calls on
// one line take turns, and neither starts in the middle of the other. A holder of the lock
// never calls a library with it held from another thread (it would wait for itself).
std::mutex &lineLock(int port);
// The line a library's calls take the lock of now.
int linePort(CallInfo::Library library);

// Installs the runner for the calls made on the calling thread (null: straight calls
// again); calls from other threads always go straight in. Gives the one installed before.
CallRunner *setCallRunner(CallRunner *runner);

// How far the transfer in the library has come, when the library tells it.
struct TransferProgress {
    int32_t done = 0;
    int32_t total = 0;
};

// A library opened lazily by file name. Not copyable; closes on destruction.
class SharedLibrary {
public:
    SharedLibrary(std::string fileName, std::string overrideVariable);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // True when the library file can be opened (opens it on first use).
    bool available();
    // When a library file was found but could not be loaded: its path and the loader's
    // reason; empty otherwise.
    const std::string &loadFailure() const { return loadFailure_; }
    // When the library is not available: where it was looked for and the loader's reason.
    const std::string &unavailableReason() const { return unavailable_; }
    void *symbol(const char *name);
    // Closes the library and forgets the bound functions; an empty name keeps the usual one.
    void reopenAs(std::string fileName);
    const std::string &fileName() const { return fileName_; }
    // Counts reopenAs calls, so bound function pointers know when to bind again.
    unsigned generation() const { return generation_; }

private:
    std::string defaultName_;
    std::string fileName_;
    std::string overrideVariable_;
    void *handle_ = nullptr;
    bool tried_ = false;
    std::string loadFailure_;
    std::string unavailable_;
    unsigned generation_ = 0;
};

// Function pointers bound by name at their first use, forgotten when the library reopens.
// Safe from several threads at once: the session thread binds the progress and cancel
// functions while the worker is inside a call it bound.
template <size_t N> class FunctionTable {
public:
    void *bind(SharedLibrary &library, size_t index, const char *name) {
        std::lock_guard lock(mutex_);
        if (generation_ != library.generation()) {
            bound_.fill(nullptr);
            generation_ = library.generation();
        }
        if (!bound_[index])
            bound_[index] = library.symbol(name);
        return bound_[index];
    }

private:
    std::mutex mutex_;
    std::array<void *, N> bound_{};
    unsigned generation_ = 0;
};

#define LINKLIBS_COUNT(ret, name, params, args) +1
#define LINKLIBS_MEMBER(ret, name, params, args) ret name params;

class Dorvc {
public:
    static Dorvc &instance();
    SharedLibrary &library() { return library_; }
    bool available() { return library_.available(); }
    DORVC_FUNCTIONS(LINKLIBS_MEMBER)
    // The bytes of the transfer in flight, asked on one thread while another makes the
    // call; nothing when the library has no progress function or no transfer is under way.
    // Never through a runner: it must answer while the runner's call is in the library.
    std::optional<TransferProgress> transferProgress();
    // Whether the library can stop a transfer in flight (it has the optional function).
    bool canCancelTransfer();
    // Asks the library to stop the transfer in flight, from another thread than the call's;
    // true when it took the request (the call then ends with -1). False when the library
    // has no such function or no transfer runs. Never through a runner either.
    bool cancelTransfer();

private:
    Dorvc();
    SharedLibrary library_;
    FunctionTable<2 DORVC_FUNCTIONS(LINKLIBS_COUNT)> functions_;
};

class Vel58c {
public:
    static Vel58c &instance();
    SharedLibrary &library() { return library_; }
    bool available() { return library_.available(); }
    VEL58C_FUNCTIONS(LINKLIBS_MEMBER)

private:
    Vel58c();
    SharedLibrary library_;
    FunctionTable<0 VEL58C_FUNCTIONS(LINKLIBS_COUNT)> functions_;
};

#undef LINKLIBS_MEMBER
#undef LINKLIBS_COUNT

// A caller's output buffer: `count` filler characters and one zero byte.
std::string makeBuffer(size_t count, char filler);

// The text a library wrote into a buffer: up to the first zero inside the buffer, never
// past its end when there is none.
inline std::string_view bufferText(std::string_view buffer) {
    const size_t zero = buffer.find('\0');
    return zero == std::string_view::npos ? buffer : buffer.substr(0, zero);
}

// The folder of the running program, ending with "/".
std::string programFolder();

} // namespace linklibs

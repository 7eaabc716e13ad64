#include "linklibs/binding.h"

#include <cstdlib>
#include <dlfcn.h>
#include <type_traits>
#include <unistd.h>

namespace linklibs {

std::string programFolder() {
    static const std::string folder = [] {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return std::string("./");
        std::string p(path, static_cast<size_t>(n));
        return p.substr(0, p.rfind('/') + 1);
    }();
    return folder;
}

std::string makeBuffer(size_t count, char filler) {
    std::string buffer(count + 1, filler);
    buffer[count] = '\0';
    return buffer;
}

SharedLibrary::SharedLibrary(std::string fileName, std::string overrideVariable)
    : fileName_(std::move(fileName)), overrideVariable_(std::move(overrideVariable)) {
    if (const char *v = std::getenv(overrideVariable_.c_str()); v && *v)
        fileName_ = v;
    defaultName_ = fileName_;
}

SharedLibrary::~SharedLibrary() {
    if (handle_)
        dlclose(handle_);
}

namespace {
// The loader's reason, naming the file.
std::string loadError(const std::string &path) {
    const char *why = dlerror();
    std::string text = why ? why : "unknown reason";
    return text.find(path) == std::string::npos ? path + ": " + text : text;
}
} // namespace

bool SharedLibrary::available() {
    if (tried_)
        return handle_ != nullptr;
    tried_ = true;
    loadFailure_.clear();
    unavailable_.clear();
    // A file that is there but does not load is told apart from one that is nowhere.
    const bool plainName = fileName_.find('/') == std::string::npos;
    if (plainName) {
        const std::string beside = programFolder() + fileName_;
        handle_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_ && access(beside.c_str(), F_OK) == 0)
            loadFailure_ = loadError(beside);
    }
    if (!handle_) {
        handle_ = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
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
        loadFailure_.clear();
        unavailable_.clear();
    } else if (!loadFailure_.empty()) {
        unavailable_ = loadFailure_; // a file that is there tells why it did not load
    }
    return handle_ != nullptr;
}

void *SharedLibrary::symbol(const char *name) { return available() ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::reopenAs(std::string fileName) {
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    tried_ = false;
    fileName_ = fileName.empty() ? defaultName_ : std::move(fileName);
    ++generation_;
}

namespace {
template <typename R> R missingFunction() {
    if constexpr (!std::is_void_v<R>)
        return -1;
}
} // namespace

#define LINKLIBS_DEFINE(Cls, ret, name, params, args)                                                  \
    ret Cls::name params {                                                                             \
        using Fn = ret(*) params;                                                                      \
        auto fn = reinterpret_cast<Fn>(functions_.bind(library_, Index_##name, #name));                                     \
        if (!fn)                                                                                       \
            return missingFunction<ret>();                                                             \
        return fn args;                                                                                \
    }

namespace {
#define LINKLIBS_INDEX(ret, name, params, args) Index_##name,
enum DorvcIndex : size_t { DORVC_FUNCTIONS(LINKLIBS_INDEX) };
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

Vel58c::Vel58c() : library_("libvel58c.so", "MOXTREL_VEL58C_LIB") {}

Vel58c &Vel58c::instance() {
    static Vel58c vel58c;
    return vel58c;
}

#define LINKLIBS_VEL58C(ret, name, params, args) LINKLIBS_DEFINE(Vel58c, ret, name, params, args)
VEL58C_FUNCTIONS(LINKLIBS_VEL58C)
#undef LINKLIBS_VEL58C

} // namespace linklibs

// Runs a piece of a test in a forked child that, when the tests run as root (as in CI),
// first gives up its user and groups for nobody's (65534): a case about what a user may
// not open then runs there too. Toolkit-free, so the plain tests use it as well.
#pragma once

#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

constexpr uid_t kNobody = 65534;

// The child's exit code: what `body` returned (0 to 119), 120 when the user could not be
// dropped, -1 when no child ran or it died. Nothing the child does reaches the parent's
// test results: `body` tells what it saw through its return value.
inline int runAsNobody(const std::function<int()> &body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testsupport

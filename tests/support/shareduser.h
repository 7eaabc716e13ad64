// A machine shared with other users, for tests: work done as another, unprivileged user,
// and a small file system that runs out of blocks or inodes. Toolkit-free.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

constexpr uid_t kNobody = 65534;
// Another user who is neither root nor the operator: owns the planted links and files.
constexpr uid_t kStranger = 4242;

// Drops this process to `uid` for good, with no supplementary groups left: nothing to do
// when it is the current user already; false when it could not.
inline bool becomeUser(uid_t uid) {
    return uid == ::geteuid() || (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0);
}

// Runs `work` in a forked child, as `uid` (dropped to for good when it is not ours), and
// gives what it returned (at most 4 KB); a child that could not change its user gives
// "cannot run as <uid>".
inline std::string runInChild(const std::function<std::string()> &work, uid_t uid = ::geteuid()) {
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string said = becomeUser(uid) ? work() : "cannot run as " + std::to_string(uid);
        said.resize(std::min<size_t>(said.size(), 4096));
        (void)!::write(ends[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

// Runs `work` as `uid`: in this process for the current user, else in a child.
inline std::string runAs(uid_t uid, const std::function<std::string()> &work) {
    return uid == ::geteuid() ? work() : runInChild(work, uid);
}

// The operator's private file (`name` in `home`, "private") and another user's link to it
// at `name` in `shared`, a shared folder (sticky, writable by all) made under a parent
// others may enter. Needs root: nothing when it cannot be made.
struct PlantedLink {
    std::string file, link;
    explicit operator bool() const { return !link.empty(); }
};
inline PlantedLink plantStrangersLink(const std::string &home, const std::string &shared,
                                      const std::string &name) {
    const std::string file = home + "/" + name, link = shared + "/" + name;
    const std::string parent = shared.substr(0, shared.rfind('/'));
    ::mkdir(shared.c_str(), 0755);
    ::unlink(link.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, "private", 7) == 7;
    if (fd >= 0)
        ::close(fd);
    if (!written || ::geteuid() != 0 || ::chmod(parent.c_str(), 0755) != 0 ||
        ::chmod(shared.c_str(), 01777) != 0 || ::symlink(file.c_str(), link.c_str()) != 0 ||
        ::lchown(link.c_str(), kStranger, kStranger) != 0)
        return {};
    return {file, link};
}

// The users a test of a shared machine runs its operator as: root, and nobody where the
// test runs as root (as an unprivileged user, that user alone).
inline std::vector<uid_t> operators() {
    return ::geteuid() == 0 ? std::vector<uid_t>{0, kNobody} : std::vector<uid_t>{::geteuid()};
}

// A tmpfs of `kilobytes` and `inodes`, mounted at `where` (an empty folder), open to every
// user (mode 1777): in a mount namespace of this process alone where it can have one (a
// single thread), else on the machine until the object goes. Needs root; `error` says why
// it could not be had.
class SmallDisk {
public:
    SmallDisk(const std::string &where, unsigned kilobytes, unsigned inodes) : where_(where) {
        if (::unshare(CLONE_NEWNS) == 0)
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        const std::string options =
            "size=" + std::to_string(kilobytes) + "k,nr_inodes=" + std::to_string(inodes) + ",mode=1777";
        if (::mount("smalldisk", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            error = std::string("no tmpfs: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    explicit operator bool() const { return mounted_; }

    // Takes every free block: one file grown until the disk is full.
    void fillBlocks() const {
        const int fd = ::open((where_ + "/.blocks").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::string chunk(4096, 'f');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        char one = 'f';
        while (fd >= 0 && ::write(fd, &one, 1) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Takes every free inode: empty files until no more can be made.
    void fillInodes() const {
        for (int i = 0;; ++i) {
            const int fd = ::open((where_ + "/.inode" + std::to_string(i)).c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
    }

    std::string error;

private:
    std::string where_;
    bool mounted_ = false;
};

} // namespace testsupport

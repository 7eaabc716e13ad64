// Outside files opened without waiting on them, outputs replaced whole, and the texts
// printed on an operator's terminal.
#include "common/safefile.h"
#include "common/text.h"
#include "shareduser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/safefileXXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        common::setBeforeRenameHookForTesting(nullptr);
        fs::remove_all(dir);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    static void put(const std::string &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static std::string get(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names in the folder other than the given ones.
    std::vector<std::string> others(std::initializer_list<std::string> known) const {
        std::vector<std::string> found;
        for (const auto &e : fs::directory_iterator(dir))
            if (std::find(known.begin(), known.end(), e.path().filename().string()) == known.end())
                found.push_back(e.path().filename().string());
        return found;
    }
    fs::path dir;
};

TEST_F(Files, HardLinkedOutputIsReplacedAsANewFileAndTheLinkKeepsTheOldText) {
    put(path("PROC_abc"), "old program\r\n");
    ::chmod(path("PROC_abc").c_str(), 0640);
    fs::create_hard_link(path("PROC_abc"), path("elsewhere"));
    const common::FileResult r = common::replaceFile(path("PROC_abc"), "new\r\n", common::LinkPolicy::Refuse);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.linksLeft);
    EXPECT_EQ(get(path("PROC_abc")), "new\r\n");
    EXPECT_EQ(get(path("elsewhere")), "old program\r\n");
    EXPECT_EQ(fs::hard_link_count(path("PROC_abc")), 1u);
    EXPECT_EQ(fs::status(path("PROC_abc")).permissions() & fs::perms::all, fs::perms(0640));

    // Without other links nothing is said; asked to keep links, the file is written in place.
    EXPECT_FALSE(common::replaceFile(path("PROC_abc"), "again", common::LinkPolicy::Refuse).linksLeft);
    fs::create_hard_link(path("PROC_abc"), path("settings-link"));
    ASSERT_TRUE(common::replaceFile(path("PROC_abc"), "kept", common::LinkPolicy::Follow, common::HardLinks::Keep));
    EXPECT_EQ(get(path("settings-link")), "kept");
}

// The writer dies between writing the new file and renaming it.
TEST_F(Files, WriterKilledBeforeTheRenameLeavesTheOldFileWholeAndItsLeftoverIsSweptNextTime) {
    const std::string old(100000, 'o');
    put(path("out"), old);
    fs::create_hard_link(path("out"), path("link"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        common::setBeforeRenameHookForTesting([](const std::string &) { ::raise(SIGKILL); });
        common::replaceFile(path("out"), std::string(50000, 'n'), common::LinkPolicy::Refuse);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the fault was reached";
    EXPECT_EQ(get(path("out")), old);
    EXPECT_EQ(get(path("link")), old);
    const auto left = others({"out", "link"});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".out.", 0), 0u) << left[0];

    put(path(".out.notours"), "someone else's"); // not one of our names: it stays
    ASSERT_TRUE(common::replaceFile(path("out"), "new", common::LinkPolicy::Refuse));
    EXPECT_EQ(get(path("out")), "new");
    EXPECT_EQ(get(path("link")), old);
    EXPECT_EQ(others({"out", "link"}), std::vector<std::string>{".out.notours"});
}

// A second write of the same target while the first is between write and rename: the
// first one's file is held, not a leftover.
TEST_F(Files, TemporaryFileOfARunningWriterIsNotSwept) {
    static std::string target;
    target = path("list.txt");
    common::setBeforeRenameHookForTesting([](const std::string &) {
        common::setBeforeRenameHookForTesting(nullptr);
        ASSERT_TRUE(common::replaceFile(target, "second", common::LinkPolicy::Refuse));
    });
    const common::FileResult first = common::replaceFile(target, "first", common::LinkPolicy::Refuse);
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_EQ(get(target), "first");
    EXPECT_TRUE(others({"list.txt"}).empty());
}

TEST_F(Files, NewFileBesideIsPutInPlaceOnlyOnCommit) {
    put(path("recv"), "before");
    {
        common::NewFileBeside file(path("recv"));
        ASSERT_TRUE(file) << file.status().error;
        put(file.path(), "half"); // a transfer that failed
    }
    EXPECT_EQ(get(path("recv")), "before");
    EXPECT_TRUE(others({"recv"}).empty());
    common::NewFileBeside file(path("recv"));
    put(file.path(), "whole");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(get(path("recv")), "whole");
    EXPECT_TRUE(others({"recv"}).empty());
}

TEST_F(Files, InputsThatWouldHangOrNeverEndAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string &name : {path("fifo"), std::string("/dev/zero"), dir.string()}) {
        for (bool streams : {false, true}) {
            const common::Input in = common::openInput(name, streams);
            EXPECT_FALSE(in) << name;
            EXPECT_FALSE(in.error.empty()) << name;
        }
        std::string why;
        EXPECT_FALSE(common::readRegularFile(name, 1 << 20, &why)) << name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nothing waited";

    // A sparse file of 2 GB is refused by its size, before anything is read.
    {
        std::ofstream(path("sparse")).flush();
        fs::resize_file(path("sparse"), 2ull << 30);
    }
    std::string why;
    EXPECT_FALSE(common::readRegularFile(path("sparse"), 1 << 20, &why));
    EXPECT_EQ(why, "is larger than 1048576 bytes");
    EXPECT_EQ(common::openInput(path("sparse"), false).size, 2ull << 30);
}

TEST_F(Files, PipeHandedOverByNameIsAStreamWhereStreamsAreAllowed) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string name = "/dev/fd/" + std::to_string(ends[0]);
    EXPECT_FALSE(common::openInput(name, false)) << "a pipe is no regular file";
    common::Input in = common::openInput(name, true);
    ASSERT_TRUE(in) << in.error;
    EXPECT_EQ(in.kind, common::InputKind::Stream);
    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
    ::close(ends[1]);
    ::close(ends[0]); // the input holds its own descriptor
    char buffer[8];
    EXPECT_EQ(common::readSome(in.fd.get(), buffer, sizeof buffer), 2);
    EXPECT_EQ(common::readSome(in.fd.get(), buffer, sizeof buffer), 0);

    put(path("rig.opx"), "ECHO\n");
    EXPECT_EQ(common::openInput(path("rig.opx"), true).kind, common::InputKind::Regular);
    EXPECT_FALSE(common::openInput("/dev/fd/999", true));
}

// ---- a machine shared with other users ------------------------------------------------------

// Another user's link in a shared folder (sticky, writable by all) that names the
// operator's private file, at the target of every kind of write, for root and for an
// unprivileged operator: refused, and the private file keeps its bytes. The operator's own
// link there, and any link in a folder only the operator can write, is followed.
TEST_F(Files, AnotherUsersLinkInASharedFolderIsNeverFollowed) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
    using Writer = std::function<common::FileResult(const std::string &)>;
    const std::pair<const char *, Writer> writers[] = {
        {"replaceFile", [](const std::string &p) { return common::replaceFile(p, "new", common::LinkPolicy::Follow); }},
        {"replaceFile keeping links",
         [](const std::string &p) {
             return common::replaceFile(p, "new", common::LinkPolicy::Follow, common::HardLinks::Keep);
         }},
        {"NewFileBeside",
         [](const std::string &p) {
             common::NewFileBeside file(p);
             if (!file)
                 return file.status();
             put(file.path(), "new");
             return file.commit();
         }},
    };
    for (const uid_t op : testsupport::operators()) {
        const std::string home = path("home" + std::to_string(op));
        fs::create_directory(home);
        ASSERT_EQ(::chown(home.c_str(), op, op), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        const std::string secret = home + "/secret";
        for (const auto &[name, write] : writers) {
            SCOPED_TRACE(std::string(name) + " as " + std::to_string(op));
            put(secret, "private");
            ASSERT_EQ(::chown(secret.c_str(), op, op), 0);
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            const std::string planted = path("shared/out");
            fs::remove(planted);
            fs::create_symlink(secret, planted);
            const uid_t stranger = op == testsupport::kStranger ? testsupport::kNobody : testsupport::kStranger;
            ASSERT_EQ(::lchown(planted.c_str(), stranger, stranger), 0);
            const std::string said = testsupport::runAs(op, [&] {
                const common::FileResult r = write(planted);
                return r ? std::string("written") : r.error;
            });
            EXPECT_EQ(said, "is a symbolic link of another user in a folder others can write: not followed");
            EXPECT_EQ(get(secret), "private");
            EXPECT_TRUE(fs::is_symlink(planted));

            // The operator's own link is the operator's choice.
            ASSERT_EQ(::lchown(planted.c_str(), op, op), 0);
            EXPECT_EQ(testsupport::runAs(op, [&] { return write(planted) ? std::string("written") : "refused"; }),
                      "written");
            EXPECT_EQ(get(secret), "new");
            EXPECT_TRUE(fs::is_symlink(planted));

            // A stranger's link in the operator's own folder was put there with the
            // operator's leave (by root): followed.
            put(secret, "private");
            const std::string own = home + "/link";
            fs::remove(own);
            fs::create_symlink("secret", own);
            ASSERT_EQ(::lchown(own.c_str(), stranger, stranger), 0);
            EXPECT_EQ(testsupport::runAs(op, [&] { return write(own) ? std::string("written") : "refused"; }),
                      "written");
            EXPECT_EQ(get(secret), "new");
        }
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(home))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"link", "secret"})) << "no temporary file stays";
    }
}

// A link swapped in at the target after it was checked is replaced, not followed: the
// write acts on the folder it checked, by name.
TEST_F(Files, LinkSwappedInAfterTheCheckIsReplacedNotFollowed) {
    static std::string target, victim;
    target = path("out");
    victim = path("victim");
    put(target, "old");
    put(victim, "private");
    common::setBeforeRenameHookForTesting([](const std::string &) {
        fs::remove(target);
        fs::create_symlink(victim, target);
    });
    ASSERT_TRUE(common::replaceFile(target, "new", common::LinkPolicy::Follow));
    EXPECT_EQ(get(victim), "private");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(get(target), "new");
}

// A file system out of blocks, of inodes, or of both, for every kind of write and both
// kinds of operator: the old file stays byte for byte and the error names the cause; only
// the settings file, written in place, may still be written whole where blocks are left.
TEST_F(Files, FullDiskNeverDestroysTheOldFile) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    fs::create_directory(dir / "disk");
    testsupport::SmallDisk disk(path("disk"), 256, 64);
    if (!disk)
        GTEST_SKIP() << "a small file system cannot be had here: " << disk.error;
    const std::string old(20000, 'o'), longer(40000, 'n');
    const struct {
        const char *name;
        bool blocks, inodes;
        common::HardLinks links;
        bool hardLinked;
        bool written; // whole, in place
    } cases[] = {
        {"out of blocks", true, false, common::HardLinks::Break, false, false},
        {"out of inodes", false, true, common::HardLinks::Break, false, false},
        {"out of both", true, true, common::HardLinks::Break, false, false},
        {"settings file, out of blocks", true, false, common::HardLinks::Keep, false, false},
        {"settings file, out of inodes", false, true, common::HardLinks::Keep, false, true},
        {"linked settings file, out of blocks", true, false, common::HardLinks::Keep, true, false},
        {"linked settings file, out of both", true, true, common::HardLinks::Keep, true, false},
        {"linked settings file, out of inodes", false, true, common::HardLinks::Keep, true, true},
    };
    for (const uid_t op : testsupport::operators()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(op));
            for (const auto &e : fs::directory_iterator(path("disk")))
                fs::remove(e.path());
            const std::string target = path("disk/Moxtrel.INI");
            put(target, old);
            ASSERT_EQ(::chown(target.c_str(), op, op), 0);
            if (c.hardLinked)
                fs::create_hard_link(target, path("disk/link"));
            if (c.blocks)
                disk.fillBlocks();
            if (c.inodes)
                disk.fillInodes();
            const std::string said = testsupport::runAs(op, [&] {
                const common::FileResult r = common::replaceFile(target, longer, common::LinkPolicy::Follow, c.links);
                return r ? std::string("written") : r.error;
            });
            if (c.written) {
                EXPECT_EQ(said, "written");
                EXPECT_TRUE(get(target) == longer) << "not the whole new text";
            } else {
                EXPECT_EQ(said, "No space left on device");
                EXPECT_TRUE(get(target) == old) << "the old file changed";
            }
            if (c.hardLinked) {
                EXPECT_TRUE(get(path("disk/link")) == get(target));
            }
            for (const auto &e : fs::directory_iterator(path("disk"))) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name == "Moxtrel.INI" || name == "link" || name.starts_with(".blocks") ||
                            name.starts_with(".inode"))
                    << name << " stayed";
            }
        }
    }
}

// Fifty writers killed at any moment, a link library's writer among them (it writes the
// new file it was handed through a new file of its own): the next write of the same
// target leaves nothing of theirs, for root and for an unprivileged operator.
TEST_F(Files, FiftyKilledWritersLeaveNothingAfterTheNextWrite) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string big(1 << 20, 'n');
    for (const uid_t op : testsupport::operators()) {
        const std::string folder = path("kills" + std::to_string(op));
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), op, op), 0);
        const std::string target = folder + "/RECV.TXT";
        put(target, "old");
        ASSERT_EQ(::chown(target.c_str(), op, op), 0);
        for (int kill = 0; kill < 50; ++kill) {
            const bool nested = kill % 2 == 1;
            const bool atRename = kill % 5 == 0;
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                if (!testsupport::becomeUser(op))
                    ::_exit(3);
                if (atRename)
                    common::setBeforeRenameHookForTesting([](const std::string &) { ::raise(SIGKILL); });
                (void)!::write(ready[1], "g", 1);
                if (nested) {
                    common::NewFileBeside incoming(target);
                    common::replaceFile(incoming.path(), big, common::LinkPolicy::Follow);
                    incoming.commit();
                } else {
                    common::replaceFile(target, big, common::LinkPolicy::Follow);
                }
                ::_exit(0);
            }
            ::close(ready[1]);
            char go;
            ASSERT_EQ(::read(ready[0], &go, 1), 1);
            ::close(ready[0]);
            if (!atRename) {
                ::usleep(static_cast<useconds_t>(kill * 97 % 3000));
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "cannot run as " << op;
            const std::string now = get(target);
            ASSERT_TRUE(now == "old" || now == big) << "a killed writer left the target neither old nor new";
        }
        EXPECT_EQ(testsupport::runAs(op, [&] {
                      return common::replaceFile(target, "last", common::LinkPolicy::Follow) ? std::string("written")
                                                                                             : "refused";
                  }),
                  "written");
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"RECV.TXT"});
        EXPECT_EQ(get(target), "last");
    }
}

// No descriptor left to open (the process's table full, as the system's would be): every
// kind of write fails with the cause and the old file keeps its bytes.
TEST_F(Files, NoDescriptorLeftFailsTheWriteAndKeepsTheOldFile) {
    put(path("Moxtrel.INI"), "old settings");
    fs::create_hard_link(path("Moxtrel.INI"), path("link.ini"));
    put(path("PROC_abc"), "old program");
    const std::string said = testsupport::runInChild([&] {
        // Every slot below the lowest free one is taken: a limit there leaves none.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0)
            return std::string("no descriptor to start with");
        ::close(lowest);
        const rlimit none{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
            return std::string("no limit");
        std::string out;
        for (const auto &[target, links] : {std::pair{path("PROC_abc"), common::HardLinks::Break},
                                            std::pair{path("Moxtrel.INI"), common::HardLinks::Keep}}) {
            const common::FileResult r = common::replaceFile(target, "new", common::LinkPolicy::Follow, links);
            out += (r ? std::string("written") : r.error) + ";";
        }
        common::NewFileBeside file(path("PROC_abc"));
        return out + (file ? std::string("made") : file.status().error) + ";";
    });
    EXPECT_EQ(said, "Too many open files;Too many open files;Too many open files;");
    EXPECT_EQ(get(path("PROC_abc")), "old program");
    EXPECT_EQ(get(path("Moxtrel.INI")), "old settings");
    EXPECT_EQ(get(path("link.ini")), "old settings");
    EXPECT_TRUE(others({"PROC_abc", "Moxtrel.INI", "link.ini"}).empty());
}

// Only our own temporary names are swept, however deep a writer made them.
TEST_F(Files, SweeperTakesOnlyOurTemporaryNames) {
    const std::string hex = "0123456789abcdef";
    put(path("cfgs.txt"), "old");
    const std::string ours[] = {".cfgs.txt." + hex, "..cfgs.txt." + hex + "." + hex,
                                "...cfgs.txt." + hex + "." + hex + "." + hex};
    const std::string theirs[] = {".cfgs.txt.notours", ".cfgs.txt." + hex.substr(1), ".other.txt." + hex,
                                  "..cfgs.txt." + hex, ".cfgs.txt." + hex + ".x", "cfgs.txt." + hex,
                                  ".cfgs.txt.0123456789ABCDEF"};
    for (const std::string &name : ours)
        put(path(name), "left by a killed writer");
    for (const std::string &name : theirs)
        put(path(name), "someone else's");
    ASSERT_TRUE(common::replaceFile(path("cfgs.txt"), "new", common::LinkPolicy::Refuse));
    for (const std::string &name : ours)
        EXPECT_FALSE(fs::exists(path(name))) << name;
    for (const std::string &name : theirs)
        EXPECT_EQ(get(path(name)), "someone else's") << name;
}

// A program's own temporary folder, killed fifty times with a file in it: the next one
// made removes them all, but never one a running program holds, another user's, a link,
// or a name not of our rule; for root and for an unprivileged operator.
TEST_F(Files, FoldersOfKilledProgramsAreSweptByTheNextOne) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    for (const uid_t op : testsupport::operators()) {
        SCOPED_TRACE("as " + std::to_string(op));
        const std::string tmp = path("tmp" + std::to_string(op));
        fs::create_directory(tmp);
        ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
        // Not ours: another user's folder, a link to one of ours, a longer name.
        fs::create_directory(tmp + "/moxtrel-editor-strang");
        ASSERT_EQ(::chown((tmp + "/moxtrel-editor-strang").c_str(), testsupport::kStranger, testsupport::kStranger), 0);
        fs::create_directory(tmp + "/kept");
        fs::create_directory_symlink(tmp + "/kept", tmp + "/moxtrel-editor-linked");
        ASSERT_EQ(::lchown((tmp + "/moxtrel-editor-linked").c_str(), op, op), 0);
        fs::create_directory(tmp + "/moxtrel-editor-toolong");
        ASSERT_EQ(::chown((tmp + "/moxtrel-editor-toolong").c_str(), op, op), 0);

        auto runChild = [&](bool die, int holdFd) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (!testsupport::becomeUser(op))
                    ::_exit(3);
                {
                    common::OwnTempFolder folder("moxtrel-editor-", tmp);
                    if (!folder)
                        ::_exit(4);
                    put(folder.path() + "/PROC_ABC", "sent");
                    fs::create_directory(folder.path() + "/inner");
                    if (holdFd >= 0) {
                        char c;
                        (void)!::write(holdFd, "r", 1);
                        (void)!::read(holdFd, &c, 1); // until the parent is done
                    }
                    if (die)
                        ::raise(SIGKILL);
                }
                ::_exit(0);
            }
            return child;
        };
        for (int kill = 0; kill < 50; ++kill) {
            const pid_t child = runChild(true, -1);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "child said " << WEXITSTATUS(status);
        }
        auto ours = [&] {
            int n = 0;
            for (const auto &e : fs::directory_iterator(tmp)) {
                const std::string name = e.path().filename().string();
                n += name.starts_with("moxtrel-editor-") && name.size() == 21 && !fs::is_symlink(e.path()) &&
                     name != "moxtrel-editor-strang";
            }
            return n;
        };
        EXPECT_EQ(ours(), 1) << "each run swept the folders killed runs left";

        int hold[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, hold), 0);
        const pid_t running = runChild(false, hold[1]);
        char c;
        ASSERT_EQ(::read(hold[0], &c, 1), 1);
        EXPECT_EQ(ours(), 1) << "the running program's folder alone: it swept the last killed one";
        EXPECT_EQ(testsupport::runAs(op, [&] {
                      common::OwnTempFolder next("moxtrel-editor-", tmp);
                      return next ? std::to_string(ours()) : next.error();
                  }),
                  "2");
        EXPECT_EQ(ours(), 1) << "the next one went with its program";
        (void)!::write(hold[0], "x", 1);
        int status = 0;
        ASSERT_EQ(::waitpid(running, &status, 0), running);
        ::close(hold[0]);
        ::close(hold[1]);
        EXPECT_EQ(ours(), 0);
        for (const char *stays : {"moxtrel-editor-strang", "moxtrel-editor-linked", "moxtrel-editor-toolong", "kept"})
            EXPECT_TRUE(fs::exists(fs::symlink_status(tmp + "/" + stays))) << stays;
    }
}

TEST(VisibleText, ControlBytesBecomeEscapesAndNamesKeepTheirUtf8) {
    const struct {
        std::string in, bytes, name;
    } cases[] = {
        {"plain\ttab", "plain\ttab", "plain\ttab"},
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a\r\nb", "a\\x0d\\x0ab", "a\\x0d\\x0ab"},
        {"\x7f\x9b", "\\x7f\\x9b", "\\x7f\\x9b"},           // DEL and the 8-bit CSI
        {"caf\xe9", "caf\xc3\xa9", "caf\\xe9"},             // Latin-1 e-acute; no UTF-8 as a name
        {"caf\xc3\xa9", "caf\xc3\x83\xc2\xa9", "caf\xc3\xa9"},
        {"\xc2\x9b[2J", "\xc3\x82\\x9b[2J", "\\xc2\\x9b[2J"}, // CSI in UTF-8 is a control too
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\\x80", "\\xed\\xa0\\x80"}, // a surrogate is no UTF-8
    };
    for (const auto &c : cases) {
        EXPECT_EQ(common::visibleBytes(c.in), c.bytes) << c.in;
        EXPECT_EQ(common::visibleName(c.in), c.name) << c.in;
    }
}

} // namespace

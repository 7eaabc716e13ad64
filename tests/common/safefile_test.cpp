// Outside files opened without waiting on them, outputs replaced whole, and the texts
// printed on an operator's terminal.
#include "common/safefile.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The image decoder, its command-line front and the erase commands made from a mask.
#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"
#include "shareduser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using firmware::XBHLoader;

namespace {

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "xbh_test_XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's, so it needs the string's own buffer;
        // dir is set only once the folder exists.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are written
    // before the path is returned.
    fs::path write(const std::string &name, const std::string &bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    // An image that gives no mask becomes a text that no row expects, so the comparison fails with
    // a message instead of reading an empty optional.
    std::string decode(const std::string &bytes) {
        auto mask = XBHLoader().Decode(write("image.xbh", bytes));
        return mask ? *mask : "<unread>";
    }

    fs::path dir;
};

// With a piece of 1, "@05" arrives as three feeds and must still count as one code. substr
// shortens the last piece. piece must not be 0, or the loop would never advance. An empty image
// feeds nothing, so its mask is the scanner's initial one.
std::string decodeInPieces(std::string_view bytes, size_t piece) {
    firmware::PageScanner scanner;
    for (size_t at = 0; at < bytes.size(); at += piece)
        scanner.feed(bytes.substr(at, piece));
    return scanner.mask();
}

struct Case {
    const char *name;
    std::string image;
    const char *mask;
};

// The code is the number in the two characters after an @ that starts a line. Code 05 sets the
// first two positions, and 07, 09, 11, 13, 15 and 17 set the third to the eighth, so 05 and 11
// give 11001000. Other numbers neither set nor clear anything. In the 1 MB row the @05 behind the
// A's is skipped, the line of @ signs holds no number, and @09 alone gives 00010000.
const Case kCases[] = {
    {"codes 05 and 11", "@05\n:1000\n@11 data\n:00000001FF\n", "11001000"},
    {"no @ lines", ":10000000AA\n:00000001FF\n", "00000000"},
    {"empty file", "", "00000000"},
    {"codes 06 and 19 only", "@06\n@19\n@00\n@4\n@-5\n", "00000000"},
    {"@5x counts as 5", "@5x\n", "11000000"},
    {"every page", "@05\n@07\n@09\n@11\n@13\n@15\n@17\n", "11111111"},
    {"pages stay set", "@17\n@06\n@17\n", "00000001"},
    {"@ not at a line start", "x@05\n:@07 @09\n", "00000000"},
    {"CR LF and lone CR end lines", "a\r\n@07\rb\r@09", "00110000"},
    {"code cut by the line end", "@1\n1\n", "00000000"},
    {"code at the file's end", "x\n@7", "00100000"},
    {"blank inside the code", "@ 7\n", "00100000"},
    {"half rounds to even", "@7.\n@.5\n", "00100000"},
    {"hexadecimal prefix is not a number of two characters", "@&H\n", "00000000"},
    {"binary bytes", std::string("\0\xff\n@15\n\x01\x80\n@13", 13), "00000110"},
    {"line of 1 MB", std::string(1 << 20, 'A') + "@05\n" + std::string(1 << 20, '@') + "\n@09", "00010000"},
};

TEST_F(Images, DecodedMaskFromEachKindOfImage) {
    for (const Case &c : kCases) {
        EXPECT_EQ(decode(c.image), c.mask) << c.name;
        // The same whatever pieces the stream arrives in.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(4096)})
            EXPECT_EQ(decodeInPieces(c.image, piece), c.mask) << c.name << ", pieces of " << piece;
    }
}

TEST_F(Images, ImageThatCannotBeReadGivesNoMaskAndSaysWhy) {
    std::string why;
    EXPECT_EQ(XBHLoader().Decode(dir / "missing.xbh", &why), std::nullopt);
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_EQ(XBHLoader().Decode(dir, &why), std::nullopt);
    EXPECT_EQ(why, "Is a directory");
    // A named pipe without a writer would block a plain open: refused at once.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(XBHLoader().Decode(dir / "pipe", &why), std::nullopt);
    // A file its user may not read, tried as an unprivileged user (root reads it anyway).
    fs::path locked = write("locked.xbh", "@05\n");
    fs::permissions(locked, fs::perms::none);
    // mkdtemp makes the folder for its owner alone. Without the search bits the other user would
    // be stopped at the folder, and the same message would come back without the file's own mode
    // being tested.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string said = testsupport::runInChild(
        [&] {
            std::string reason;
            return XBHLoader().Decode(locked, &reason) ? std::string("decoded") : reason;
        },
        ::geteuid() == 0 ? testsupport::kNobody : ::geteuid());
    EXPECT_EQ(said, "Permission denied");
}

// ---- xbhpages ---------------------------------------------------------------------------------

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal; an exit status is 0
    // to 255, so the two cannot be confused.
    int exitCode = -1;
    std::string out, err;
};

class Command : public Images {
protected:
    Outcome run(const std::vector<std::string> &args) {
        std::vector<char *> argv{const_cast<char *>(XBHPAGES_PROGRAM)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both streams go to files, so the child cannot block on a full pipe while run() waits for
        // it. O_TRUNC matters when a test calls run() again: without it a shorter output would
        // keep the tail of the last one.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        Outcome r;
        const int spawned = posix_spawn(&pid, XBHPAGES_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << XBHPAGES_PROGRAM;
            return r;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        return r;
    }
    static std::string slurp(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Command, PrintsMaskAndPages) {
    // 05 sets positions 0 and 1, which together are page 0; 11 sets position 4, page 3; 17 sets
    // position 7, page 6. After page 0, a page's position is its number plus one.
    Outcome r = run({write("fw.xbh", "@05\n@11\n@17\n").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "11001001\npages: 0 3 6\n");
    EXPECT_EQ(r.err, "");

    r = run({write("none.xbh", ":00000001FF\n").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "00000000\npages: none\n");
}

TEST_F(Command, UnreadableImageOrWrongArgumentsExitOne) {
    const std::string missing = (dir / "gone.xbh").string();
    Outcome r = run({missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "xbhpages: cannot read " + missing + ": No such file or directory\n");

    r = run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Usage: xbhpages IMAGE.xbh"), std::string::npos);
    r = run({"a.xbh", "b.xbh"});
    EXPECT_EQ(r.exitCode, 1);
    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

// ---- masks and erase commands -----------------------------------------------------------------

TEST(PageMask, PagesSetAndClearTheirPositions) {
    std::string mask(firmware::kNoPages);
    firmware::setPage(mask, 0, true);
    EXPECT_EQ(mask, "11000000");
    firmware::setPage(mask, 4, true);
    firmware::setPage(mask, 6, true);
    EXPECT_EQ(mask, "11000101");
    firmware::setPage(mask, 0, false);
    EXPECT_EQ(mask, "00000101");
    EXPECT_TRUE(firmware::pageSet(mask, 6));
    EXPECT_FALSE(firmware::pageSet(mask, 0));
    // Pages run from 0 to 6. Page 7 would need a ninth position and -1 has none, so both calls
    // leave the mask as it is.
    firmware::setPage(mask, 7, true);
    firmware::setPage(mask, -1, true);
    EXPECT_EQ(mask, "00000101");
    EXPECT_TRUE(firmware::selectsNoPage("00000000"));
    EXPECT_TRUE(firmware::selectsNoPage(""));
    EXPECT_FALSE(firmware::selectsNoPage("00000001"));
}

// The mask is erased in up to three groups: positions 0 to 3, 4 and 5, and 6 and 7. A group's
// command holds zeros for the positions before it and then its own part of the mask, and a group
// without a page has no command: 00001001 gives %%F000010 and %%F00000001. In these rows a single
// page starts with its own code, such as 11 for 00001000, while several pages start with 5, even
// when page 0 is not among them.
TEST(PageMask, EraseCommandsForEachKindOfSelection) {
    struct Row {
        const char *mask, *start;
        std::vector<std::string> erase;
    };
    const Row rows[] = {
        {"11111111", "@CFG 88 5", {"%%F1111", "%%F000011", "%%F00000011"}},
        {"11110001", "@CFG 88 5", {"%%F1111", "%%F00000001"}},
        {"00001000", "@CFG 88 11", {"%%F000010"}},
        {"00000100", "@CFG 88 13", {"%%F000001"}},
        {"11000000", "@CFG 88 5", {"%%F1100"}},
        {"00000010", "@CFG 88 15", {"%%F00000010"}},
        {"00100000", "@CFG 88 7", {"%%F0010"}},
        {"00000001", "@CFG 88 17", {"%%F00000001"}},
        {"00001001", "@CFG 88 5", {"%%F000010", "%%F00000001"}},
    };
    for (const Row &r : rows) {
        const firmware::FlashCommands c = firmware::flashCommandsFor(r.mask);
        EXPECT_EQ(c.start, r.start) << r.mask;
        EXPECT_EQ(c.erase, r.erase) << r.mask;
        EXPECT_EQ(firmware::bootLoaderEntry(c),
                  (std::vector<std::string>{"@MEM 667B 05", "@CFG 00 0", r.start, "%%"}));
    }
    EXPECT_TRUE(firmware::flashCommandsFor("00000000").erase.empty());
}

} // namespace

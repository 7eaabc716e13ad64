// The stand-in's RecvFile writing a PC file on a machine shared with others: another
// user's link at the path, a disk out of blocks or of inodes. The old file stays, and
// GetError names the cause.
#include "common/safefile.h"
#include "shareduser.h"
#include "simtest.h"

#include <filesystem>
#include <sys/stat.h>

using namespace simtest;
namespace fs = std::filesystem;

namespace {

// Reads the text GetError gives for the latest failure. GetError's own return value is dropped, so
// call this straight after the call under test, before another library call can replace the error.
std::string errorText(linklibs::Dorvc &d) {
    std::string buf = linklibs::makeBuffer(130, '-');
    d.GetError(buf.data());
    return std::string(linklibs::bufferText(buf));
}

TEST_F(SimTest, RecvFileThatCannotWriteThePcFileKeepsItAndSaysWhy) {
    open();
    TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    testsupport::SmallDisk small(disk, 64, 16);
    if (!small)
        GTEST_SKIP() << "a small file system cannot be had here: " << small.error;
    // World-writable with the sticky bit, like /tmp: the link case needs a folder others can
    // write, as its expected text says.
    ASSERT_EQ(::chmod(disk.c_str(), 01777), 0);
    // Kept outside the small disk, so emptying the disk between cases leaves it alone, and a write
    // that followed the link would show up here.
    const std::string secret = dir.file("secret");
    const struct {
        const char *name;
        bool link, blocks, inodes;
        bool throughNewFile; // as the console receives: into a new file beside the PC file
        std::string said;
    } cases[] = {
        {"another user's link", true, false, false, false,
         "PC file cannot be read or written: is a symbolic link of another user in a folder others can "
         "write: not "
         "followed"},
        {"out of blocks", false, true, false, false,
         "PC file cannot be read or written: No space left on device"},
        {"out of inodes", false, false, true, false,
         "PC file cannot be read or written: No space left on device"},
        {"out of blocks, through a new file", false, true, false, true,
         "PC file cannot be read or written: No space left on device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the case before left, fillers included, goes first; otherwise the full disk
        // would have no room for the next old copy.
        for (const auto &e : fs::directory_iterator(disk))
            fs::remove(e.path());
        dir.write("secret", "private");
        const std::string pc = disk + "/HELLO.TXT";
        if (c.link) {
            fs::create_symlink(secret, pc);
            // lchown changes the owner of the link itself; chown would follow it and give away the
            // secret file instead.
            ASSERT_EQ(::lchown(pc.c_str(), testsupport::kStranger, testsupport::kStranger), 0);
        } else {
            // Written before the disk is filled, while there is still room for it.
            dir.write("disk/HELLO.TXT", "old copy");
        }
        if (c.blocks)
            small.fillBlocks();
        if (c.inodes)
            small.fillInodes();
        if (c.throughNewFile) {
            // Created when blocks are already gone but inodes are not, so an empty file can still
            // be made and the failure comes from RecvFile's writing. It goes out of scope before
            // the check for leftovers below.
            common::NewFileBeside incoming(pc);
            ASSERT_TRUE(incoming) << incoming.status().error;
            EXPECT_EQ(d.RecvFile("HELLO", incoming.path().c_str()), -1);
        } else {
            EXPECT_EQ(d.RecvFile("HELLO", pc.c_str()), -1);
        }
        // The number is 7 in each case, so only the text tells the causes apart.
        EXPECT_EQ(lastError(), 7);
        EXPECT_EQ(errorText(d), c.said);
        EXPECT_EQ(TempDir::read(secret), "private");
        if (!c.link) {
            EXPECT_EQ(TempDir::read(pc), "old copy");
        }
        // Only the PC file and the disk's fillers may remain; a half-written temporary file under
        // another name fails here.
        for (const auto &e : fs::directory_iterator(disk)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "HELLO.TXT" || name.starts_with(".blocks") || name.starts_with(".inode"))
                << name << " stayed";
        }
    }
    // A later failure of another kind says only its own text.
    EXPECT_EQ(d.RecvFile("NONE", dir.file("n").c_str()), -1);
    EXPECT_EQ(errorText(d), "File not found");
}

} // namespace

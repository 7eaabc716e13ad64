// The safe writer as the system sees it: the new file's bytes reach the disk (fsync) before
// the new file is renamed over the old one, so that a crash leaves the old file or the whole
// new one, never an empty or half-written file under the kept name.
#include "common/safefile.h"
#include "syscallrecorder.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

struct Inode {
    unsigned long long dev = 0, ino = 0;
    bool operator==(const Inode &) const = default;
};

Inode inodeOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

class SyncOrder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }
    void TearDown() override { recorder_stop(); }
    // Runs `write` with the recorder on and gives what it asked of the system.
    std::vector<recorded_call> record(const std::function<void()> &write) {
        recorder_start();
        write();
        recorder_stop();
        std::vector<recorded_call> calls;
        for (int i = 0; i < recorder_count(); ++i)
            calls.push_back(*recorder_call(i));
        return calls;
    }
    // The file now under the target's name was synced, and synced before it was renamed there.
    void expectSyncedThenRenamed(const std::vector<recorded_call> &calls) {
        const Inode written = inodeOf(target);
        ASSERT_NE(written.ino, 0u);
        int synced = -1, renamed = -1;
        for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
            const Inode file{calls[i].dev, calls[i].ino};
            if (file != written)
                continue;
            if (calls[i].kind == RECORDED_FSYNC && synced < 0)
                synced = i;
            if (calls[i].kind == RECORDED_RENAME && calls[i].to == target)
                renamed = i;
        }
        ASSERT_GE(renamed, 0) << "the new file is renamed over the target";
        ASSERT_GE(synced, 0) << "the new file is synced";
        EXPECT_LT(synced, renamed) << "synced before the rename, not after";
    }
    testsupport::TempFolder folder{"syncorder"};
    const fs::path &dir = folder.path();
    const std::string target = (dir / "Moxtrel.INI").string();
};

} // namespace

TEST_F(SyncOrder, ReplacedFileIsSyncedBeforeItIsRenamedOverTheOldOne) {
    std::ofstream(target) << "old settings\n";
    const Inode old = inodeOf(target);
    const auto calls = record([&] {
        const common::FileResult r = common::replaceFile(target, "new settings\n", common::LinkPolicy::Follow);
        EXPECT_TRUE(r.ok) << r.error;
    });
    EXPECT_NE(inodeOf(target), old) << "a new file took the old one's place";
    expectSyncedThenRenamed(calls);

    // A file that did not exist yet goes the same way.
    fs::remove(target);
    expectSyncedThenRenamed(record([&] {
        EXPECT_TRUE(common::replaceFile(target, "first\n", common::LinkPolicy::Refuse).ok);
    }));
}

TEST_F(SyncOrder, FileALibraryFilledIsSyncedBeforeItIsRenamedOverTheOldOne) {
    std::ofstream(target) << "old capture\n";
    const auto calls = record([&] {
        common::NewFileBeside incoming(target);
        ASSERT_TRUE(incoming) << incoming.status().error;
        std::ofstream(incoming.path()) << "received whole\n";
        EXPECT_TRUE(incoming.commit().ok);
    });
    expectSyncedThenRenamed(calls);
}

TEST_F(SyncOrder, FileRewrittenInPlaceIsSyncedAndNeverRenamed) {
    // A settings file with another name kept is rewritten where it is.
    std::ofstream(target) << "old settings\n";
    fs::create_hard_link(target, dir / "link");
    const Inode kept = inodeOf(target);
    const auto calls = record([&] {
        EXPECT_TRUE(common::replaceFile(target, "new\n", common::LinkPolicy::Follow, common::HardLinks::Keep).ok);
    });
    EXPECT_EQ(inodeOf(target), kept);
    bool synced = false;
    for (const recorded_call &c : calls) {
        EXPECT_NE(c.kind, RECORDED_RENAME) << c.to;
        synced = synced || (c.kind == RECORDED_FSYNC && Inode{c.dev, c.ino} == kept);
    }
    EXPECT_TRUE(synced) << "the rewritten bytes are synced before the write counts as done";
}

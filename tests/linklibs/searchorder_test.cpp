// Where a link library named without a folder is looked for: beside the program first, and
// only then on the system's library search path, so that an installed copy elsewhere never
// takes the place of the one shipped with the program.
#include "linklibs/binding.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
namespace fs = std::filesystem;

namespace {

class SearchOrder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // The file the probe program loaded for `library`, with `elsewhere` on its search path.
    std::string loadedFile(const std::string &library, const std::string &symbol) {
        const std::string probe = linklibs::programFolder() + "libraryprobe";
        const std::string result = (elsewhere / "loaded").string();
        std::vector<std::string> env{"LD_LIBRARY_PATH=" + elsewhere.string()};
        for (char **e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 16) != "LD_LIBRARY_PATH=")
                env.emplace_back(*e);
        std::vector<char *> envp, argv;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{probe, library, symbol, result};
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << probe;
            return {};
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(result);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    testsupport::TempFolder folder{"searchorder"};
    const fs::path &elsewhere = folder.path();
};

} // namespace

TEST_F(SearchOrder, TheLibraryBesideTheProgramComesBeforeTheSearchPath) {
    // Another library under the same name, earlier on the search path than anything.
    fs::copy_file(FAULTY_LIBRARY, elsewhere / "libdorvc.so");
    ASSERT_TRUE(fs::exists(linklibs::programFolder() + "libdorvc.so"));
    EXPECT_EQ(loadedFile("libdorvc.so", "GetDorvcVersion"), linklibs::programFolder() + "libdorvc.so");

    // A name that is only on the search path is found there.
    fs::copy_file(FAULTY_LIBRARY, elsewhere / "libonlyelsewhere.so");
    EXPECT_EQ(loadedFile("libonlyelsewhere.so", "GetDorvcVersion"), (elsewhere / "libonlyelsewhere.so").string());
}

// ostrel-termsim on a machine shared with other users: its UDP port serves only the user
// that started it and holds a bounded amount for its senders; its scratch folder never
// outlives the next run.
#include "linklibs/binding.h"
#include "shareduser.h"
#include "simulator/remotecall.h"
#include "simulator/udpguard.h"
#include "simulator/wire.h"
#include "simtest.h"
#include "tempfolder.h"
#include "termsimproc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;
using namespace ostrelsim;
using simtest::RawSender;

namespace {

// The program, copied with its libraries into a folder every user may run from, started as
// `uid` with TMPDIR at `tmp`.
class Program {
public:
    Program(uid_t uid, const std::string &tmp, std::vector<std::string> options) {
        char name[] = "/tmp/termsim-shared-XXXXXX";
        if (!::mkdtemp(name))
            return;
        dir_ = name;
        ::chmod(dir_.c_str(), 0755);
        const std::string bin = linklibs::programFolder();
        for (const char *file : {"ostrel-termsim", "libdorvc.so", "libvel58c.so", "libostrelsim.so"})
            fs::copy_file(bin + file, dir_ + "/" + file);
        const std::string out = dir_ + "/stdout";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            if (!testsupport::becomeUser(uid))
                ::_exit(3);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            // A sanitized build keeps freed memory aside for a while: what it holds would not
            // show what the program keeps.
            ::setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0", 1);
            std::vector<std::string> args{dir_ + "/ostrel-termsim"};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const bool udp = std::find(options.begin(), options.end(), "--udp") != options.end();
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            std::istringstream lines(simtest::TempDir::read(out));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("udp 127.0.0.1:", 0) == 0)
                    port_ = std::atoi(line.c_str() + 14);
                if (line.rfind("/", 0) == 0 || line.find("/dev/pts") != std::string::npos)
                    pty_ = true;
            }
            if (udp ? port_ > 0 : pty_)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Program() {
        kill(SIGTERM);
        fs::remove_all(dir_);
    }
    void kill(int signal) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int port() const { return port_; }
    bool up() const { return port_ > 0 || pty_; }
    // Resident memory in KB.
    long residentKb() const {
        std::istringstream status(simtest::TempDir::read("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return -1;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool pty_ = false;
};

remote::Request deleteHello() {
    return remote::Request{6, 77, "DeleFile", {}, {"HELLO"}, {}};
}

constexpr int32_t FileNotFound = 6;

// A request forged by another user (DeleFile HELLO, as the stand-in would send it) gets no
// answer and deletes nothing; the same request from the user that started the program
// deletes the file. Both ways round: started by root and by nobody.
TEST(TermSimShared, UdpPortServesOnlyTheUserThatStartedIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user is needed: runs as root";
    for (const auto &[owner, stranger] :
         {std::pair<uid_t, uid_t>{0, testsupport::kNobody}, {testsupport::kNobody, 0}}) {
        SCOPED_TRACE("started by " + std::to_string(owner));
        Program sim(owner, "/tmp", {"--instant", "--udp", "0", "--no-pty"});
        ASSERT_TRUE(sim.up());
        const std::string forged = testsupport::runAs(stranger, [&] {
            RawSender s(sim.port());
            return s.ask(deleteHello(), 1, 1, 400) ? std::string("answered") : "silence";
        });
        EXPECT_EQ(forged, "silence");
        auto own = [&](uint8_t sequence) {
            return testsupport::runAs(owner, [&] {
                RawSender s(sim.port());
                const auto a = s.ask(deleteHello(), sequence, 1);
                return a ? std::to_string(a->result) + " " + std::to_string(a->error)
                         : std::string("silence");
            });
        };
        EXPECT_EQ(own(2), "0 0") << "HELLO was still there";
        EXPECT_EQ(own(3), "-1 " + std::to_string(FileNotFound)) << "the request deletes what it names";
    }
}

// The owner's socket as the kernel's tables list it: the port must match, the address be
// the sender's or any, and every socket on the port must be the same user's.
TEST(TermSimShared, OwnerOfASenderComesFromTheSocketTable) {
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    auto line = [](const char *local, int uid) {
        return std::string("  1: ") + local + " 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 " +
               std::to_string(uid) + " 0 12345 2 0000000000000000 0\n";
    };
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(0xA1B2);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string six = "  sl  local_address                         remote_address\n";
    const struct {
        std::string udp, udp6;
        long owner;
    } cases[] = {
        {heading + line("0100007F:A1B2", 1000), six, 1000},
        {heading + line("00000000:A1B2", 1000), six, 1000},                          // bound to any address
        {heading + line("0200007F:A1B2", 1000), six, -1},                            // another address
        {heading + line("0100007F:A1B3", 1000), six, -1},                            // another port
        {heading + line("0100007F:A1B2", 1000) + line("00000000:A1B2", 0), six, -1}, // two users
        {heading, six + line("00000000000000000000000000000000:A1B2", 65534), 65534},
        {"", "", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UdpGuard::ownerIn(c.udp, c.udp6, from), c.owner) << c.udp << c.udp6;
}

// Forty senders of the user that started it, each with a megabyte request it never ends,
// and another user's forty megabytes: what the program holds stays within its bound.
TEST(TermSimShared, PendingRequestsHoldABoundedAmount) {
    Program sim(::geteuid(), "/tmp", {"--instant", "--udp", "0", "--no-pty"});
    ASSERT_TRUE(sim.up());
    const long before = sim.residentKb();
    ASSERT_GT(before, 0);
    // A megabyte request without its last frame.
    std::vector<std::string> unfinished = wire::encodeMessage(
        1, 5, 0,
        remote::encode(remote::Request{6, 78, "SendFile", {0, 0}, {std::string(1 << 20, 'x'), "BIG"}, {}}));
    unfinished.pop_back();
    auto flood = [&](uid_t uid) {
        return testsupport::runAs(uid, [&] {
            for (int i = 0; i < 40; ++i) {
                RawSender s(sim.port());
                s.send(unfinished);
                std::this_thread::sleep_for(std::chrono::milliseconds(15)); // within its receive buffer
            }
            return std::string("sent");
        });
    };
    ASSERT_EQ(flood(::geteuid()), "sent");
    if (::geteuid() == 0) {
        ASSERT_EQ(flood(testsupport::kNobody), "sent");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long grown = sim.residentKb() - before;
    EXPECT_LT(grown, 24 * 1024) << "KB held after 40 MB of unfinished requests";
    // It still serves its own user.
    RawSender s(sim.port());
    const auto a = s.ask(remote::Request{6, 79, "DeleFile", {}, {"NOSUCH"}, {}}, 1, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->error, FileNotFound);
}

// Fifty runs killed outright: the next run sweeps their scratch folders, and leaves none
// when it stops; for root and for nobody.
TEST(TermSimShared, ScratchFoldersOfKilledRunsAreSweptByTheNextRun) {
    for (const uid_t op : testsupport::operators()) {
        SCOPED_TRACE("as " + std::to_string(op));
        const testsupport::TempFolder scratch("termsim-tmp-");
        ASSERT_FALSE(scratch.empty());
        const std::string tmp = scratch.path().string();
        ::chmod(tmp.c_str(), 01777);
        auto scratchFolders = [&] {
            std::vector<std::string> names;
            for (const auto &e : fs::directory_iterator(tmp))
                if (e.path().filename().string().rfind("ostrel-termsim-", 0) == 0)
                    names.push_back(e.path().filename().string());
            return names;
        };
        // A run's own folder, once made, is the only one: it swept the one the run before
        // left when it was killed.
        auto ownFolder = [&](const std::string &previous) {
            std::vector<std::string> now;
            for (int i = 0; i < 300; ++i) {
                now = scratchFolders();
                if (now.size() == 1 && now[0] != previous)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return now;
        };
        std::string previous;
        for (int kill = 0; kill < 50; ++kill) {
            Program sim(op, tmp, {"--instant", "--udp", "0", "--no-pty"});
            ASSERT_TRUE(sim.up()) << "run " << kill;
            const std::vector<std::string> now = ownFolder(previous);
            ASSERT_EQ(now.size(), 1u) << "run " << kill;
            ASSERT_NE(now[0], previous) << "run " << kill;
            previous = now[0];
            sim.kill(SIGKILL);
        }
        {
            Program sim(op, tmp, {"--instant", "--udp", "0", "--no-pty"});
            ASSERT_TRUE(sim.up());
            const std::vector<std::string> now = ownFolder(previous);
            EXPECT_EQ(now.size(), 1u);
            EXPECT_NE(now, std::vector<std::string>{previous}) << "the last killed run's is swept";
            sim.kill(SIGTERM);
        }
        EXPECT_TRUE(scratchFolders().empty()) << "a run that stops leaves none";
    }
}

} // namespace

// ostrel-termsim run as a child process for a test: its pseudo-terminal as COM n, its UDP
// port (with "--udp 0") as mode 6's far end, stopped (and waited for, with a bound) at the
// end of the test.
#pragma once

#include "linklibs/binding.h"
#include "simulator/remotecall.h"
#include "simulator/wire.h"

#include <algorithm>
#include <sys/socket.h>
#include <poll.h>
#include <optional>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace simtest {

class TermSim {
public:
    // Starts the program with these options; `ready()` tells whether its line came up.
    explicit TermSim(std::vector<std::string> options, int port = 1) : port_(port) {
        char dir[] = "/tmp/termsim-test-XXXXXX";
        if (!mkdtemp(dir))
            return;
        dir_ = dir;
        link_ = dir_ + "/line";
        std::vector<std::string> args{linklibs::programFolder() + "ostrel-termsim", "--link", link_};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const bool pty = std::find(options.begin(), options.end(), "--no-pty") == options.end();
        const bool udp = std::find(options.begin(), options.end(), "--udp") != options.end();
        // The link appears once the line is up; the UDP port is printed once it is bound.
        for (int i = 0; i < 250 && pid_ > 0; ++i) {
            struct stat st {};
            if ((pty || udp) && (!pty || lstat(link_.c_str(), &st) == 0) && (!udp || readUdpPort())) {
                ready_ = true;
                break;
            }
            int st2 = 0;
            if (waitpid(pid_, &st2, WNOHANG) == pid_) { // it refused to start
                status_ = WIFEXITED(st2) ? WEXITSTATUS(st2) : -1;
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pty)
            setenv(variable().c_str(), link_.c_str(), 1);
        if (udp)
            setenv("MOXTREL_UDP", "1", 1);
    }

    ~TermSim() {
        stop();
        unsetenv(variable().c_str());
        unsetenv("MOXTREL_UDP");
        std::remove((dir_ + "/stderr").c_str());
        std::remove((dir_ + "/stdout").c_str());
        ::rmdir(dir_.c_str());
    }

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    const std::string &device() const { return link_; }
    // The UDP port it serves on 127.0.0.1, 0 without one.
    int udpPort() const { return udpPort_; }

    // Stops it with SIGTERM; its exit status, or -1 when it had to be killed.
    int stop() {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return status_ = -1;
    }

    // What it wrote to standard error (its summary line once stopped).
    std::string errors() const {
        std::ifstream in(dir_ + "/stderr");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    bool readUdpPort() {
        std::ifstream in(dir_ + "/stdout");
        std::string line;
        while (std::getline(in, line) && !in.eof())
            if (line.rfind("udp 127.0.0.1:", 0) == 0)
                udpPort_ = std::atoi(line.c_str() + 14);
        return udpPort_ > 0;
    }

    std::string variable() const { return "MOXTREL_COM" + std::to_string(port_); }

    int port_;
    std::string dir_;
    std::string link_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int status_ = -1;
    int udpPort_ = 0;
};

// A UDP sender of its own, speaking the frames straight: one request, its answer.
class RawSender {
public:
    explicit RawSender(int port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr *>(&to_), sizeof to_);
    }
    ~RawSender() { ::close(fd_); }
    RawSender(const RawSender &) = delete;
    RawSender &operator=(const RawSender &) = delete;
    // At terminal 5 unless told; nothing when no answer comes within `waitMs`.
    std::optional<ostrelsim::remote::Answer> ask(const ostrelsim::remote::Request &q, uint8_t sequence,
                                                 uint8_t address = 5, int waitMs = 2000) {
        using namespace ostrelsim;
        send(wire::encodeMessage(address, sequence, 0, remote::encode(q)));
        return answer(sequence, waitMs);
    }
    // Frames as they are, as many to a datagram as fit in 2 KB.
    void send(const std::vector<std::string> &frames) {
        std::string datagram;
        for (const std::string &f : frames) {
            if (!datagram.empty() && datagram.size() + f.size() > 2048) {
                ::send(fd_, datagram.data(), datagram.size(), 0);
                datagram.clear();
            }
            datagram += f;
        }
        if (!datagram.empty())
            ::send(fd_, datagram.data(), datagram.size(), 0);
    }
    std::optional<ostrelsim::remote::Answer> answer(uint8_t sequence, int waitMs) {
        using namespace ostrelsim;
        wire::Assembler assembler;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            wire::Reader reader;
            reader.feed(std::string_view(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))));
            while (auto f = reader.next())
                if (f->sequence == sequence)
                    if (auto whole = assembler.add(*f).whole)
                        return remote::decodeAnswer(*whole);
        }
        return std::nullopt;
    }

private:
    int fd_;
    sockaddr_in to_{};
};

} // namespace simtest

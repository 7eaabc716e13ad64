// Shared pieces of the simulator tests: a fresh built-in world per test, the call log, and
// caller buffers with a guard region behind them.
#pragma once

#include "linklibs/binding.h"
#include "simulator/ostrelsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {

// A caller's buffer: `filler` characters and a zero, then a guard region that no library
// call may touch.
class Guarded {
public:
    explicit Guarded(size_t filler, char fill = '-') : bytes_(filler + 1 + Guard, 'G'), filler_(filler) {
        std::fill(bytes_.begin(), bytes_.begin() + static_cast<long>(filler), fill);
        bytes_[filler] = '\0';
    }
    char *data() { return bytes_.data(); }
    // The text written, up to the first zero within the buffer.
    std::string text() const {
        std::string_view b(bytes_.data(), filler_ + 1);
        return std::string(b.substr(0, b.find('\0')));
    }
    bool guardIntact() const { return bytes_.find_first_not_of('G', filler_ + 1) == std::string::npos; }

private:
    static constexpr size_t Guard = 32;
    std::string bytes_;
    size_t filler_;
};

inline std::string callLog() {
    size_t n = ostrelsim_call_log(nullptr, 0);
    std::string s(n + 1, '\0');
    ostrelsim_call_log(s.data(), s.size());
    s.resize(n);
    return s;
}

inline std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::string all = callLog();
    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        lines.push_back(all.substr(at, nl - at));
        at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
}

inline bool logHas(const std::string &line) {
    for (const std::string &l : logLines())
        if (l == line)
            return true;
    return false;
}

// How long `call` took, in seconds of the steady clock.
inline double secondsOf(const std::function<void()> &call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A folder of its own for the PC files of one test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "simtest-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MOXTREL_SIM_WORLD");
        setenv("MOXTREL_SIM_TIME", "0", 0);
        ostrelsim_reset();
        ostrelsim_set_timing(0);
        ASSERT_TRUE(d.available()) << "libdorvc.so not found beside the test program";
    }

    // Opens the channel in a device mode and selects a terminal.
    void open(int32_t device = 3, int32_t address = 0) {
        int32_t port = device == 6 ? 8499 : 1;
        ASSERT_GT(d.InitCOMM(port, device, device == 6 ? 0 : 9600, 0), 0);
        if (device == 6) { // the built-in world's box
            ASSERT_EQ(d.SetIPAddress("192.168.1.50"), 0);
        }
        ASSERT_EQ(d.ChgTerminal(address), 0);
    }

    // One SendCommand with a console reply buffer; the reply text, or "<n>" for a result n != 0.
    std::string send(const std::string &command) {
        std::string buf = linklibs::makeBuffer(130, '-');
        int32_t r = d.SendCommand(command.c_str(), buf.data());
        return r == 0 ? std::string(linklibs::bufferText(buf)) : "<" + std::to_string(r) + ">";
    }

    int32_t lastError() {
        std::string buf = linklibs::makeBuffer(130, '-');
        return d.GetError(buf.data());
    }

    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    linklibs::Vel58c &v = linklibs::Vel58c::instance();
};

} // namespace simtest

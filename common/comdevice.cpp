/*
 * Keeps the COM-to-device mapping in two sets of environment variables, with no other state.
 * Lookup asks the override first and the operator's choice second, and choosing writes only the
 * second set, so a choice never displaces an override. Numbers outside 1 to kMaxComPort have no
 * device and cannot be given one.
 */
#include "common/comdevice.h"

#include <cstdlib>

namespace common {

namespace {
std::string overrideName(int n) { return "MOXTREL_COM" + std::to_string(n); }
std::string choiceName(int n) { return "MOXTREL_CHOSEN_COM" + std::to_string(n); }

std::optional<std::string> variable(const std::string &name) {
    const char *value = std::getenv(name.c_str());
    // A variable set to nothing counts as unset, so an empty override lets the choice through.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}
} // namespace

std::optional<std::string> comDeviceOf(int n) {
    if (n < 1 || n > kMaxComPort)
        return std::nullopt;
    // The override is returned unchecked; only the choice must pass isDevicePath.
    if (auto device = variable(overrideName(n)))
        return device;
    if (auto device = variable(choiceName(n)); device && isDevicePath(*device))
        return device;
    return std::nullopt;
}

void chooseComDevice(int n, std::string_view device) {
    if (n < 1 || n > kMaxComPort)
        return;
    if (device.empty() || !isDevicePath(device))
        ::unsetenv(choiceName(n).c_str());
    else
        ::setenv(choiceName(n).c_str(), std::string(device).c_str(), 1);
}

void forgetComDevices() {
    for (int n = 1; n <= kMaxComPort; ++n) {
        ::unsetenv(overrideName(n).c_str());
        ::unsetenv(choiceName(n).c_str());
    }
}

bool isDevicePath(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() != '/')
        return false;
    // Unsigned, so that bytes above 0x7F in UTF-8 names do not compare as negative and get
    // refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return false;
    // No step that climbs or stands still: a stored value names the device plainly.
    size_t start = 1;
    // With "/dev/.." the steps are "dev" and "..", and the second refuses the path. Empty steps,
    // as in "/dev//x", pass.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view step = path.substr(start, end - start);
        if (step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace common

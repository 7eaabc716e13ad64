// Which device the serial port number COM n stands for, one rule for the console and for the
// link libraries loaded into it: the device MOXTREL_COM<n> names (the user's override), else
// the device the operator chose for COM n, else none (the console then looks for
// /dev/ttyS<n-1>; the stand-ins keep their simulated line). The choice is kept in the
// process's environment, so a library loaded into the process sees it without a call of its
// own. Toolkit-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

inline constexpr int kMaxComPort = 255;

std::optional<std::string> comDeviceOf(int n);
// Maps COM n to the device for this process; an empty or unusable path forgets the choice.
void chooseComDevice(int n, std::string_view device);
// Forgets every mapping, overrides included (a process that must stay on its own line).
void forgetComDevices();

// A device path a settings value or a choice may hold: absolute, at most 1024 bytes, no
// control character (so never a line break), no "." or ".." step.
bool isDevicePath(std::string_view path);

} // namespace common

// `moxtrel --rig FILE.lua ...`: a test rig run without any window, on the session.
#pragma once

#include <optional>

namespace rig {

// The exit code of a rig run when the command line asks for one (--rig), else nothing and
// the program goes on as usual. Needs no application object and no display.
std::optional<int> runFromCommandLine(int argc, char **argv);

// The options' lines of the program's --help.
extern const char kRigUsage[];

} // namespace rig

// The rig engine: runs a rig, a Lua 5.4 program, against a line and reports its cases.
//
// The rig's Lua is a sandbox: the base library without dofile, loadfile, load or require,
// and string (without dump), table, math, utf8 and coroutine, and of os only clock, time,
// date and difftime; setmetatable takes no __gc, for Lua runs finalisers where no time limit
// reaches. It has no io, no package, no debug and no native code; PC files are
// reached only through the rig API, and only under the rig's folder or a path the operator
// gave (`allowedPaths`). A time limit holds each case and the whole rig (checked while the
// rig's code runs and after each line call), and its memory has a ceiling.
//
// Exit code: 0 when every case passed (or was skipped as passed before), 2 when a case
// failed or the run was stopped, 1 when the rig cannot run (it cannot be read, a Lua error
// outside any case - named by file and line -, a report that cannot be written).
//
// A channel the rig found open (the window's) stays open when it ends; one it opened is
// closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace rig {

class Line;

struct LineResult;
struct CaseResult;
struct Place;

// The channel a rig uses when it opens none itself: the settings file's. `open`, when set,
// opens it as the window's start-up does (answering what InitCOMM did); else the numbers
// below are opened. They are also what open{...} takes for what it is not given.
struct ChannelDefaults {
    bool known = false;
    int32_t port = 1, mode = 1, baud = 9600, parity = 0;
    // The settings file's terminal, for select() without an address; on a channel open
    // before the rig (the window's), the terminal selected on it.
    int32_t terminal = -1;
    std::string why;       // why there is none
    std::function<LineResult()> open;
};

struct RunOptions {
    std::string rigPath;
    std::vector<std::string> allowedPaths; // PC files or folders the operator named
    double caseSeconds = 300;
    double rigSeconds = 3600;
    size_t memoryBytes = size_t(256) << 20;
    ChannelDefaults channel;
    std::string junitPath, jsonPath, statePath;
    bool stopAtFirstFailure = false;
    std::FILE *err = stderr;
    std::function<bool()> stopRequested; // an interrupt: stop after the case in progress
    std::function<void(const CaseResult &, Place)> caseEnded; // each case as it is reported
};

int runRig(Line &line, const RunOptions &options);

// The name the reports give a rig's cases: its file name without ".lua".
std::string suiteNameOf(const std::string &rigPath);

} // namespace rig

// Test rigs against the simulated line: the rig API's calls and what they reach, fleet
// runs over a line with faulty terminals, resume from the state file, the reports (the
// JUnit file checked against the schema subset CI servers read, by parsing it), the exit
// codes, and every call the sandbox refuses.
#include "rig/engine.h"
#include "rig/sessionline.h"

#include "flashstate.h"
#include "freshsimline.h"
#include "reportchecks.h"
#include "session/session.h"
#include "simulator/ostrelsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The simulator's return value is taken as the log's length and capped at one less than the
// buffer, so at most 1048575 bytes come back and a longer log is cut there.
std::string callLog() {
    std::string log(1 << 20, '\0');
    log.resize(std::min(log.size() - 1, ostrelsim_call_log(log.data(), log.size())));
    return log;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What one run left behind: runRig's exit code and all it wrote to its error stream. The -1 stands
// until runRig has returned and is none of the codes the tests expect.
struct Outcomes {
    int code = -1;
    std::string err;
};

// Thirty terminals on one line; 4, 11 and 23 fail every exchange, 17 never answers.
const std::set<int> kFaulty = {4, 11, 17, 23};
// Terminal 17 is in kFaulty as well, so it has to be tested first to come out silent. Terminal 4
// gives "terminal 4 faulty" followed by "  param 1 19200". Terminal 9 answers but holds 9600, so a
// check for 19200 fails on five terminals: 4, 9, 11, 17 and 23.
std::string fleetWorld() {
    std::string world;
    for (int a = 1; a <= 30; ++a) {
        world += "terminal " + std::to_string(a) + (a == 17 ? " silent" : kFaulty.count(a) ? " faulty" : "") + "\n";
        world += "  param 1 " + std::string(a == 9 ? "9600" : "19200") + "\n";
    }
    return world;
}

// Gives each test its own temporary folder, a small known world and fresh run options. A test
// changes options first, then calls run() or runFile(), and afterwards reads the outcome from
// three places: the returned code and text, the report files and the simulator's call log.
class RigTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the world loaded here replaces the one FreshSimLine
    // starts with. Terminal 1 carries an escape byte in its file ESC for the tests of what reaches
    // screen and reports.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"
                                            "  param 20 BENCH ONE\n"
                                            "  message BADGE 00417 IN\n"
                                            "  message DOOR 2 OPEN\n"
                                            "  file A HELLO\n"
                                            "  |hello\n"
                                            "  file A ESC\n"
                                            "  |\x1b[2Jgone\n"
                                            "terminal 2\n"
                                            "  answer PING PONG\n"),
                  0);
        options.channel = {true, 1, 3, 9600, 0, 1, {}, {}};
        // Emptied last, so a test can compare the whole log with "" to show that its rig reached
        // no call.
        ostrelsim_clear_log();
    }
    testsupport::FreshSimLine simulated; // the built-in world, answering at once

    // Names are taken relative to the temporary folder, which is also the folder of a rig started
    // through run().
    std::string path(const std::string &name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    // Replaces a file that is there already, but creates no folders: a name such as
    // "given/data.txt" needs its folder made first. The ASSERT ends this helper, not the test.
    void write(const std::string &name, const std::string &bytes) const {
        QFile f(QString::fromStdString(path(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // The marker text keeps a file that cannot be opened apart from an empty one and shows up in
    // the failure message.
    static std::string read(const std::string &file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    // The default name explains the texts the tests look for: Lua messages begin with
    // "check.lua:", the JUnit class names with "check.".
    Outcomes run(const std::string &rig, const std::string &name = "check.lua") {
        write(name, rig);
        return runFile(path(name));
    }
    // Runs a rig file where it lies, with a new session and line each time. The options stay as
    // they are between calls in one test, so a second run keeps the paths and limits of the first
    // unless the test changes them.
    Outcomes runFile(const std::string &rigPath) {
        options.rigPath = rigPath;
        // The run writes its progress to a FILE, so an unnamed temporary one collects it to be
        // read back as text.
        std::FILE *err = std::tmpfile();
        options.err = err;
        session::Session s;
        rig::SessionLine line(s);
        Outcomes r;
        r.code = rig::runRig(line, options);
        // Back to the start, because the run left the position at the end of what it wrote.
        std::rewind(err);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;)
            r.err.append(buffer, n);
        // options.err points to a closed file from here on; whoever calls runRig again has to set
        // it first, as this method does at its start.
        std::fclose(err);
        return r;
    }

    // The JSON lines report as (terminal, case) -> outcome, each line checked for its keys.
    static std::map<std::pair<int, std::string>, std::string> outcomes(const std::string &file) {
        // A report that was not written comes in as "<missing>", which is no JSON and fails the
        // line check.
        return testsupport::jsonOutcomes(read(file));
    }

    QTemporaryDir dir;
    rig::RunOptions options;
};

// ---- the API on the line -------------------------------------------------------------------

TEST_F(RigTest, EachCallReachesTheTerminalAndHandsBackWhatItAnswered) {
    // Two records here and three non-empty lines in the program below, whose blank line is not
    // counted: the rig expects 2 from send() and 3 from load_program().
    write("upload.txt", "first\nsecond\n");
    write("program.a03", "line one\n\nline two\nline three\n");
    // Numbers are checked as text by Lua patterns, hence "^2$" for a count. In the messages case
    // string.find is replaced by a function that raises while wait_message() runs, so the call
    // fails if its matching goes through the rig's own string table. The poller case ends on a
    // poll that is answered without a message, where the second return value tells the result.
    const Outcomes r = run(R"lua(
select(1)
case("commands", function()
  expect(command("ECHO a b"), "^a b$", "echo")
  expect(command("MEM 0100 41 42"), "^MEM 0100 4142", "memory written and dumped")
  post("CFG 20")
  expect(collect(), "^CFG 20 BENCH ONE$", "posted reply")
end)
case("files", function()
  local listed = files("*")
  local names = {}
  for _, f in ipairs(listed) do names[f.name] = f end
  expect(names.HELLO and names.HELLO.size, function(v) return v and v > 0 end, "HELLO listed with its size")
  expect(view("HELLO"), "^hello", "viewed")
  expect(send("upload.txt", "UP"), "^2$", "records sent")
  expect(view("UP"), "^first\r\nsecond", "sent file on the terminal")
  expect(receive("HELLO", "back.txt"), "^1$", "records received")
  expect(pc_read("back.txt"), "^hello", "received file on the PC")
  delete("UP")
  expect(#files("UP"), "^0$", "deleted file gone")
end)
case("clock and parameters", function()
  set_param(30, "ABC 7")
  expect(param(30), "^ABC 7$", "parameter set")
  set_clock("0270103", "101112") -- 3 January 2027, a Sunday
  local date, time = clock()
  expect(date, "^0270103$", "date set")
  expect(time, "^1011", "time set")
end)
case("program", function()
  expect(load_program("program.a03"), "^3$", "program lines")
end)
case("messages", function()
  local find = string.find
  string.find = function() error("the rig's own string.find") end
  local message = wait_message("^DOOR", 1)
  string.find = find
  expect(message, "^DOOR 2 OPEN$", "the matching message")
end)
case("poller", function()
  poller{port = 1}
  expect(send_message(2, "PING"), "^0$", "delivered")
  expect(poll(2), "^PONG$", "answer polled")
  local message, result = poll(1)
  expect(result, "^1$", "answered without a message")
end)
)lua");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("6 passed, 0 failed, 0 in error, 0 skipped"), std::string::npos) << r.err;
    // The terminal's file holds the record "hello"; on the PC it ends in CR LF.
    EXPECT_EQ(read(path("back.txt")), "hello\r\n");
    // The log shows that the calls reached the simulated library with these arguments and results,
    // which the rig's own return values cannot prove. ExitCOMM may appear once even though the rig
    // switches to poller{port = 1} halfway.
    const std::string log = callLog();
    EXPECT_NE(log.find("SetParameter(30, \"ABC 7\") = 0"), std::string::npos) << log;
    EXPECT_NE(log.find("DeleFile(\"UP\") = 0"), std::string::npos) << log;
    EXPECT_NE(log.find("SendMsg(2, \"PING\") = 0"), std::string::npos) << log;
    EXPECT_EQ(occurrences(log, "ExitCOMM"), 1u) << "closed once, at the end: " << log;
}

TEST_F(RigTest, AFailedCallOrCheckFailsItsCaseNamingTheLineAndEscapingTerminalBytes) {
    options.jsonPath = path("cases.json");
    options.junitPath = path("cases.xml");
    const Outcomes r = run(R"lua(
select(1)
case("screen", function() expect(view("ESC"), "^clean", "file text") end)
case("missing", function() view("NOPE") end)
case("after", function() expect(command("VER"), "^VER ", "still runs") end)
)lua");
    EXPECT_EQ(r.code, 2);
    // The message carries the four characters \x1b in place of the escape byte that the terminal's
    // file holds.
    EXPECT_NE(r.err.find(" s): check.lua:3: file text: got \"\\x1b[2Jgone"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" s): check.lua:4: ViewFile(\"NOPE\") failed: -1, "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no terminal byte reaches the screen raw";
    const std::string json = read(options.jsonPath), xml = read(options.junitPath);
    EXPECT_EQ(json.find('\x1b'), std::string::npos);
    // JSON doubles the backslash of that text, so the file holds \\x1b where the screen and the
    // XML hold \x1b.
    EXPECT_NE(json.find("\\\\x1b[2Jgone"), std::string::npos) << json;
    EXPECT_EQ(xml.find('\x1b'), std::string::npos);
    EXPECT_NE(xml.find("\\x1b[2Jgone"), std::string::npos) << xml;
    const auto seen = outcomes(options.jsonPath);
    // A check that does not hold and a terminal call that fails both count as "failed"; the
    // outcome "error" is for other Lua errors. Neither keeps the next case from running.
    EXPECT_EQ(seen.at({1, "screen"}), "failed");
    EXPECT_EQ(seen.at({1, "missing"}), "failed");
    EXPECT_EQ(seen.at({1, "after"}), "passed");
}

TEST_F(RigTest, FirmwareGoesThroughTheEraseSequenceAndIsVerifiedAfterTheReboot) {
    write("fw.xbh", "@VER 2.10\n@05:10000000A5F3C0DE\n@11:10000000A5F3C0DE\n");
    // In a Lua pattern the dot matches any character, so "^2%.10$" escapes it. The second case
    // sends the same file but asks for 3.0, so it fails in the comparison after the reboot, and
    // the run ends with 2 although the first case passed.
    const Outcomes r = run(R"lua(
select(1)
case("update", function() expect(update_firmware("fw.xbh", "2.10"), "^2%.10$", "version") end)
case("wrong version", function() update_firmware("fw.xbh", "3.0") end)
)lua");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("update: passed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("after the update the terminal runs \"2.10\", not \"3.0\""), std::string::npos) << r.err;
    // Read after both updates: the second one loaded the same 2.10 and failed on the version it
    // asked for, so the terminal is still expected to run 2.10.
    const testsupport::FlashState flash = testsupport::flashOf(1);
    EXPECT_EQ(flash.mode, 0) << "running again, out of its boot loader";
    EXPECT_EQ(flash.firmware, "2.10");
    const std::string log = callLog();
    // find() gives the first place of each, so the order compared is that of the first update. No
    // formatting is applied to this text, so both percent signs are searched for.
    const size_t erase = log.find("SendCommand(\"%%F"), load = log.find("SendPrg("), reboot = log.find("CFG 88 0");
    ASSERT_NE(erase, std::string::npos) << log;
    EXPECT_LT(erase, load);
    EXPECT_LT(load, reboot);
}

// ---- fleets --------------------------------------------------------------------------------

TEST_F(RigTest, AFleetRunGivesEachTerminalItsCaseAndGoesOnOrStopsAfterAFailure) {
    ASSERT_EQ(ostrelsim_load_world_text(fleetWorld().c_str()), 0);
    options.channel.mode = 1;
    // This text is the format for snprintf below, with its single %s taking the fleet's option.
    // Another percent sign in the Lua code would have to be doubled, and the finished rig has to
    // fit in 511 characters.
    const std::string body = R"lua(
each_terminal{"1-30", name = "baud", %s function(t)
  expect(param(1), "^19200$", "baud rate")
end}
case("after the fleet", function() end)
)lua";
    // ran holds the terminals that must have a result, afterRuns whether the case after the fleet
    // must. Terminal 4 is the first to fail and is reported itself, so both stopping rows end at
    // {1, 2, 3, 4}. They differ in what ends: stop_at_failure closes the fleet alone and the next
    // case still runs, while the run's own option ends everything.
    struct Row {
        const char *title, *option;
        bool stopOption;
        std::set<int> ran;
        bool afterRuns;
    } rows[] = {
        {"goes on", "", false, {}, true},
        {"fleet stops at its first failure", "stop_at_failure = true,", false, {1, 2, 3, 4}, true},
        {"the run stops at its first failure", "", true, {1, 2, 3, 4}, false},
    };
    for (int a = 1; a <= 30; ++a)
        rows[0].ran.insert(a);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        options.stopAtFirstFailure = row.stopOption;
        options.jsonPath = path("fleet.json");
        char rig[512];
        std::snprintf(rig, sizeof rig, body.c_str(), row.option);
        const Outcomes r = run(rig);
        EXPECT_EQ(r.code, 2) << r.err;
        const auto seen = outcomes(options.jsonPath);
        for (int a = 1; a <= 30; ++a) {
            const auto found = seen.find({a, "baud"});
            // A terminal that was not reached has to be absent from the report, not listed with
            // some other outcome.
            if (!row.ran.count(a)) {
                EXPECT_EQ(found, seen.end()) << a;
                continue;
            }
            // An ASSERT, because found is dereferenced next. Terminal 9 answers but fails on its
            // value 9600; the four in kFaulty fail in the exchange itself.
            ASSERT_NE(found, seen.end()) << a;
            EXPECT_EQ(found->second, kFaulty.count(a) || a == 9 ? "failed" : "passed") << a;
        }
        size_t after = 0;
        // Counted by name alone, so the check does not depend on which terminal the case is
        // reported under.
        for (const auto &[key, outcome] : seen)
            after += key.second == "after the fleet";
        EXPECT_EQ(after, row.afterRuns ? 1u : 0u);
        if (row.ran.size() == 30) {
            EXPECT_NE(r.err.find("rig: 30 of 30, T030, baud: passed"), std::string::npos) << r.err;
        }
    }
}

TEST_F(RigTest, AStopAskedForEndsTheRunAfterTheCaseInProgress) {
    ASSERT_EQ(ostrelsim_load_world_text(fleetWorld().c_str()), 0);
    options.channel.mode = 1;
    options.jsonPath = path("stopped.json");
    int asked = 0;
    // Answers true at the third asking and false again afterwards, so the run has to act on the
    // first true it gets. The third asking follows terminal 3, which leaves three results.
    options.stopRequested = [&asked] { return ++asked == 3; }; // asked after each case
    const Outcomes r = run("each_terminal{'1-30', name = 'dir', function() command('DIR') end}\n"
                           "case('never', function() end)");
    // Terminals 1 to 3 answer, so no case failed; an interrupted run ends with 2 all the same.
    EXPECT_EQ(r.code, 2);
    const auto seen = outcomes(options.jsonPath);
    EXPECT_EQ(seen.size(), 3u) << r.err;
    EXPECT_EQ(seen.count({3, "dir"}), 1u);
    EXPECT_NE(r.err.find("rig check interrupted"), std::string::npos) << r.err;
}

TEST_F(RigTest, CasesInsideAFleetAreTheTerminalsChecks) {
    ASSERT_EQ(ostrelsim_load_world_text(fleetWorld().c_str()), 0);
    options.channel.mode = 1;
    options.jsonPath = path("checks.json");
    // A fleet can list single terminals as well as a range. Here its function holds cases of its
    // own, which are then reported in place of the fleet's name.
    const Outcomes r = run(R"lua(
each_terminal{3, 4, 9, name = "audit", function(t)
  case("baud", function() expect(param(1), "^19200$", "baud rate") end)
  case("address", function() expect(terminal(), "^" .. t .. "$", "selected") end)
end}
)lua");
    EXPECT_EQ(r.code, 2);
    const auto seen = outcomes(options.jsonPath);
    // Terminals 3 and 9 have one entry per inner case and none called "audit". Terminal 4 fails
    // before its inner cases begin, so its failure stands under the fleet's name. The failed baud
    // case on 9 does not keep its address case from running.
    const std::map<std::pair<int, std::string>, std::string> expected = {
        {{3, "baud"}, "passed"},    {{3, "address"}, "passed"}, {{4, "audit"}, "failed"},
        {{9, "baud"}, "failed"},    {{9, "address"}, "passed"},
    };
    EXPECT_EQ(seen, expected) << r.err;
}

TEST_F(RigTest, AStoppedRunResumesFromItsStateFileWithOnlyWhatHadNotPassed) {
    ASSERT_EQ(ostrelsim_load_world_text(fleetWorld().c_str()), 0);
    options.channel.mode = 1;
    options.statePath = path("fleet.state");
    options.jsonPath = path("first.json");
    // The first case belongs to no terminal, so it is stored and reported under -1; it shows that
    // such cases are resumed too.
    const std::string rig = R"lua(
case("line", function() end)
each_terminal{"1-30", name = "dir", function() command("DIR") end}
)lua";
    // Leaves a state file with the line case and 26 terminals passed. The second run uses the same
    // rig and state path and depends on it.
    const Outcomes first = run(rig);
    EXPECT_EQ(first.code, 2);
    // Mended: the four terminals answer now.
    std::string mended = fleetWorld();
    // Cuts each mark out until none is left, so "terminal 4 faulty" becomes "terminal 4". The
    // parameters stay as they were.
    for (const char *kind : {" faulty", " silent"})
        for (size_t at; (at = mended.find(kind)) != std::string::npos;)
            mended.erase(at, std::string(kind).size());
    ASSERT_EQ(ostrelsim_load_world_text(mended.c_str()), 0);
    // Without this the DIR commands of the first run would be counted below.
    ostrelsim_clear_log();
    options.jsonPath = path("second.json");
    const Outcomes second = run(rig);
    EXPECT_EQ(second.code, 0) << second.err;
    const auto seen = outcomes(options.jsonPath);
    // What passed before is still reported, as "skipped", so the second report covers the whole
    // rig. Just 4, 11, 17 and 23 run again, which makes four DIR commands in the log.
    EXPECT_EQ(seen.at({-1, "line"}), "skipped");
    for (int a = 1; a <= 30; ++a)
        EXPECT_EQ(seen.at({a, "dir"}), kFaulty.count(a) ? "passed" : "skipped") << a;
    EXPECT_EQ(occurrences(callLog(), "SendCommand(\"DIR\")"), kFaulty.size()) << "only the ones that failed ran";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(options.statePath))) << "all passed: the next run starts afresh";
}

// The state file is read before the line is touched: the run ends with 1, the code for a rig that
// cannot run, and the call log stays empty.
TEST_F(RigTest, AStateFileThatIsNoneIsRefusedBeforeAnyCall) {
    options.statePath = path("bad.state");
    write("bad.state", "not a state\n");
    const Outcomes r = run("case('x', function() command('VER') end)");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot use the state file"), std::string::npos) << r.err;
    EXPECT_EQ(callLog(), "");
}

// ---- reports -------------------------------------------------------------------------------

TEST_F(RigTest, TheReportsHoldEveryCaseInTheFormsCiReads) {
    options.junitPath = path("report.xml");
    options.jsonPath = path("report.json");
    options.statePath = path("report.state");
    // One line of the state file is the terminal, a tab and the case name. This one marks "skipped
    // one" as passed on terminal 1, so its body, which would raise an error, must not run.
    write("report.state", "1\tskipped one\n");
    // One case for each of the four outcomes. The names and messages contain &, <, > and quotes,
    // which XML and JSON each have to escape in their own way.
    const Outcomes r = run(R"lua(
select(1)
case("passes & <sits>", function() end)
case("fails", function() expect("9600", "^19200$", "quoted \"baud\"") end)
case("errs", function() local x = nil; x() end)
case("skipped one", function() error("never runs") end)
)lua");
    EXPECT_EQ(r.code, 2);
    const std::string xml = read(options.junitPath);
    // Four cases in all: one failed, one in error, one skipped and the rest passed.
    testsupport::expectJunitValid(xml, 4, 1, 1, 1);
    // The class name is made of the rig's file name without its ending and the terminal in three
    // digits.
    EXPECT_NE(xml.find("name=\"passes &amp; &lt;sits&gt;\" classname=\"check.T001\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("check.lua:5: attempt to call a nil value"), std::string::npos) << xml;
    const auto seen = outcomes(options.jsonPath);
    const std::map<std::pair<int, std::string>, std::string> expected = {
        {{1, "passes & <sits>"}, "passed"}, {{1, "fails"}, "failed"}, {{1, "errs"}, "error"}, {{1, "skipped one"}, "skipped"}};
    EXPECT_EQ(seen, expected);
    EXPECT_NE(read(options.jsonPath).find("quoted \\\"baud\\\": got \\\"9600\\\""), std::string::npos);
    // The progress text numbers the cases in the order of the rig, so the third is "errs".
    EXPECT_NE(r.err.find("rig: case 3, T001, errs: error"), std::string::npos) << r.err;
}

TEST_F(RigTest, AReportThatCannotBeWrittenStopsTheRigBeforeAnyCallAndLeavesOldReports) {
    // The folder does not exist, so the report cannot be created. That has to show at the start,
    // while the call log is still empty.
    options.junitPath = path("no/such/folder/report.xml");
    Outcomes r = run("command('VER')");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write the JUnit report"), std::string::npos) << r.err;
    EXPECT_EQ(callLog(), "");
    // A run that ends by a Lua error still writes what ran, whole, over the old report.
    options.junitPath = path("old.xml");
    write("old.xml", "old");
    // The error stands outside any case: it makes the exit code 1 but adds no error to the report,
    // which holds the one passed case in place of "old".
    r = run("case('one', function() end)\nerror('boom')");
    EXPECT_EQ(r.code, 1);
    testsupport::expectJunitValid(read(options.junitPath), 1, 0, 0, 0);
}

// ---- exit codes ----------------------------------------------------------------------------

TEST_F(RigTest, TheExitCodeTellsPassedFailedOrCannotRunAndALuaErrorNamesFileAndLine) {
    struct Row {
        const char *rig;
        int code;
        const char *said;
    } rows[] = {
        {"case('a', function() end)", 0, "1 passed, 0 failed"},
        {"case('a', function() expect(1, '^2$', 'one') end)", 2, "check.lua:1: one: got \"1\""},
        {"case('a', function() error('mine') end)", 2, "check.lua:1: mine"},
        {"\n\ncase('a', function( end)", 1, "moxtrel: check.lua:3: "},
        {"local x = 1\nx.y = 2", 1, "moxtrel: check.lua:2: attempt to index"},
        {"case(1)", 1, "check.lua:1: case needs a name and a function"},
        {"local a = 1\ncommand(nil)", 1, "check.lua:2: command must be a text"},
        {"case('a', function() case('b', function() end) end)", 2, "a case cannot hold another case"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rig);
        const Outcomes r = run(row.rig);
        EXPECT_EQ(r.code, row.code) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    }
    // This file was never written. The run is started by hand here since its code is all that is
    // checked, and options.err needs a new stream because runFile() closed the last one.
    options.rigPath = path("absent.lua");
    std::FILE *err = std::tmpfile();
    options.err = err;
    session::Session s;
    rig::SessionLine line(s);
    EXPECT_EQ(rig::runRig(line, options), 1);
    std::fclose(err);
}

// ---- the sandbox ---------------------------------------------------------------------------

TEST_F(RigTest, TheSandboxRefusesProgramsNativeCodeAndRawFiles) {
    // Made here because write() does not create folders.
    QDir().mkpath(QString::fromStdString(path("given")));
    write("given/data.txt", "operator's");
    write("beside.txt", "beside");
    QTemporaryDir elsewhere;
    // A real file outside the rig's folder, reached by a link inside it. The name link.txt looks
    // local, so the refusal has to go by where the link leads.
    QFile secret(elsewhere.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), QString::fromStdString(path("link.txt"))));
    // Following a link to a file that does not exist yet needs its own case: writing through it
    // would create made.txt in the other folder, which is checked at the end.
    const QString notYet = elsewhere.filePath("made.txt"); // a link to a file that is not there yet
    ASSERT_TRUE(QFile::link(notYet, QString::fromStdString(path("dangling.txt"))));
    // Allows this one file, not its folder: other.txt beside it must still be refused.
    options.allowedPaths = {elsewhere.path().toStdString() + "/given.txt"};
    QFile given(elsewhere.filePath("given.txt"));
    ASSERT_TRUE(given.open(QIODevice::WriteOnly));
    given.write("allowed");
    given.close();
    const std::string allowed = elsewhere.filePath("given.txt").toStdString();
    const std::string outside = elsewhere.filePath("other.txt").toStdString();
    // The code of a row is also the name of its case, so report and progress text can be searched
    // by it.
    struct Row {
        std::string code;
        const char *refusal;
    } rows[] = {
        {"os.execute('true')", "attempt to call a nil value (field 'execute')"},
        {"io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
        {"io.popen('id')", "attempt to index a nil value (global 'io')"},
        {"package.loadlib('libc.so.6', 'system')", "attempt to index a nil value (global 'package')"},
        {"require('os')", "attempt to call a nil value (global 'require')"},
        {"dofile('/etc/passwd')", "attempt to call a nil value (global 'dofile')"},
        {"loadfile('/etc/passwd')", "attempt to call a nil value (global 'loadfile')"},
        {"load('return 1')", "attempt to call a nil value (global 'load')"},
        {"string.dump(print)", "attempt to call a nil value (field 'dump')"},
        {"debug.getinfo(1)", "attempt to index a nil value (global 'debug')"},
        {"os.getenv('HOME')", "attempt to call a nil value (field 'getenv')"},
        {"os.remove('x')", "attempt to call a nil value (field 'remove')"},
        {"pc_read('/etc/passwd')", "outside the rig's folder"},
        {"pc_read('../x')", "outside the rig's folder"},
        {"pc_read('link.txt')", "outside the rig's folder"},
        {"pc_write('" + outside + "', 'x')", "outside the rig's folder"},
        {"receive('HELLO', '/tmp/stolen')", "outside the rig's folder"},
        {"receive('HELLO', 'dangling.txt')", "outside the rig's folder"},
        {"pc_write('dangling.txt', 'x')", "outside the rig's folder"},
        {"send('/etc/passwd', 'PW')", "outside the rig's folder"},
        {"load_program('/etc/passwd')", "outside the rig's folder"},
    };
    // The long brackets [==[ and ]==] quote each row's code as a name without escaping the quotes
    // in it. All rows run in one rig, each in its own case, so a refusal ends just that case.
    std::string rig = "select(1)\n";
    for (const Row &row : rows)
        rig += "case([==[" + row.code + "]==], function() " + row.code + " end)\n";
    // What the operator allowed works: beside the rig, below it and the named file.
    rig += "case('allowed', function()\n"
           "  expect(pc_read('beside.txt'), '^beside$', 'beside')\n"
           "  expect(pc_read('given/data.txt'), '^operator', 'below')\n"
           "  expect(pc_read('" + allowed + "'), '^allowed$', 'named')\n"
           "  pc_write('written.txt', 'new')\n"
           "end)\n";
    options.jsonPath = path("sandbox.json");
    const Outcomes r = run(rig);
    EXPECT_EQ(r.code, 2);
    const auto seen = outcomes(options.jsonPath);
    // Refusals count as "error", not "failed". The row's progress line is cut out first, so the
    // reason is looked for in that line and cannot be found in another row's.
    for (const Row &row : rows) {
        EXPECT_EQ(seen.at({1, row.code}), "error") << row.code;
        const size_t line = r.err.find(", " + row.code + ": error (");
        // substr() would throw on npos, hence the ASSERT.
        ASSERT_NE(line, std::string::npos) << row.code << "\n" << r.err;
        const std::string said = r.err.substr(line, r.err.find('\n', line) - line);
        EXPECT_NE(said.find(" s): check.lua:"), std::string::npos) << said;
        EXPECT_NE(said.find(row.refusal), std::string::npos) << said;
    }
    EXPECT_EQ(seen.at({1, "allowed"}), "passed") << r.err;
    EXPECT_EQ(read(path("written.txt")), "new");
    // A refusal has to come before the effect: no file may appear at the places named, and the log
    // must show no receive or program transfer.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(outside)));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/stolen")));
    EXPECT_FALSE(QFile::exists(notYet));
    EXPECT_EQ(callLog().find("RecvFile"), std::string::npos);
    EXPECT_EQ(callLog().find("SendPrg"), std::string::npos);
}

TEST_F(RigTest, OptionTablesAreReadWithoutRunningTheirMetamethods) {
    write("upload.txt", "first\n");
    options.jsonPath = path("raw.json");
    // Both tables leave options out, and their metatable raises and counts when an absent key is
    // looked up through it. So the cases pass if the options are read raw, and the last case
    // checks that the counter is still 0.
    const Outcomes r = run(R"lua(
select(1)
local ran = 0
local meta = {__index = function() ran = ran + 1; error("a metamethod ran") end}
case("send options", function()
  expect(send("upload.txt", "UP", setmetatable({record = 0}, meta)), "^1$", "records sent")
end)
each_terminal(setmetatable({1, name = "fleet", function() end}, meta))
case("no metamethod ran", function()
  expect(ran, "^0$", "metamethods run")
end)
)lua");
    EXPECT_EQ(r.code, 0) << r.err;
    const auto seen = outcomes(options.jsonPath);
    EXPECT_EQ(seen.at({1, "send options"}), "passed") << r.err;
    EXPECT_EQ(seen.at({1, "fleet"}), "passed") << r.err;
    EXPECT_EQ(seen.at({1, "no metamethod ran"}), "passed") << r.err;
    EXPECT_NE(callLog().find("SendFile"), std::string::npos) << callLog();
}

TEST_F(RigTest, APrecompiledRigIsRefused) {
    // The length is given because the text contains a zero byte, where a plain conversion would
    // stop after five characters. The escape byte and "Lua" are how Lua marks a precompiled chunk.
    const Outcomes r = run(std::string("\x1bLua\x54\x00", 6) + "anything");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("attempt to load a binary chunk"), std::string::npos) << r.err;
}

TEST_F(RigTest, TimeAndMemoryLimitsEndTheCaseThatRunsPastThemAndTheRigGoesOn) {
    // 32 << 20 is 32 MiB, while the grows case asks for 1 << 26 characters, 64 MiB, in one string.
    // It meets the memory limit at once and not the time limit.
    options.caseSeconds = 0.2;
    options.memoryBytes = 32 << 20;
    options.jsonPath = path("limits.json");
    // The first four cases run into the time limit in different ways: a plain loop, a loop that
    // catches errors with pcall, one that starts coroutines without end, and a wait of 30 s inside
    // a single call. Neither pcall nor a coroutine may swallow the limit and keep the case going.
    const Outcomes r = run(R"lua(
case("loops", function() while true do end end)
case("catches", function() while true do pcall(function() while true do end end) end end)
case("coroutine", function()
  while true do coroutine.resume(coroutine.create(function() while true do end end)) end
end)
case("waits", function() wait_message("NEVER", 30) end)
case("grows", function() local big = string.rep("x", 1 << 26) end)
case("after", function() end)
)lua");
    EXPECT_EQ(r.code, 2);
    const auto seen = outcomes(options.jsonPath);
    for (const char *name : {"loops", "catches", "coroutine", "waits", "grows"})
        EXPECT_EQ(seen.at({-1, name}), "error") << name;
    EXPECT_EQ(seen.at({-1, "after"}), "passed");
    // Four, because the grows case ends for want of memory.
    EXPECT_EQ(occurrences(r.err, "the case ran past its time limit of 0.2 s"), 4u) << r.err;
    EXPECT_NE(r.err.find("loops: error (0.2"), std::string::npos) << "ended at its limit: " << r.err;
    EXPECT_NE(r.err.find("check.lua:2: the case ran past"), std::string::npos) << "where it was: " << r.err;
    EXPECT_NE(r.err.find("grows: error"), std::string::npos);
    EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;

    // The case limit is raised far above the rig's, so the rig's limit is the one that case b
    // meets. That ends the run, not just the case, and c must not start.
    options.rigSeconds = 0.3;
    options.caseSeconds = 100;
    const Outcomes stopped = run("case('a', function() end)\ncase('b', function() while true do end end)\ncase('c', function() end)");
    EXPECT_EQ(stopped.code, 2);
    EXPECT_NE(stopped.err.find("b: error"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("the rig ran past its time limit of 0.3 s"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.err.find(", c: "), std::string::npos) << "nothing runs after the rig's limit";
}

TEST_F(RigTest, NoFinaliserCloseOrMessageHandlerRunsPastTheTimeLimit) {
    options.caseSeconds = 0.2;
    options.jsonPath = path("finalisers.json");
    // Lua runs a finaliser when it collects, at a moment the rig does not choose, so __gc is
    // refused when the metatable is set. The second case tries the same through the metatable of a
    // failure that pcall caught. Close and message handlers stay allowed, but one that loops has
    // to end at the limit as the case's own code does.
    const Outcomes r = run(R"lua(
case("finaliser", function() setmetatable({}, {__gc = function() while true do end end}) end)
case("failure's finaliser", function()
  local ok, failure = pcall(expect, nil, "^x$")
  getmetatable(failure).__gc = function() while true do end end
end)
case("close handler", function()
  local co = coroutine.create(function()
    local held <close> = setmetatable({}, {__close = function() while true do end end})
    coroutine.yield()
  end)
  coroutine.resume(co)
  coroutine.close(co)
end)
case("message handler", function()
  xpcall(function() while true do end end, function() while true do end end)
end)
case("after", function() end)
)lua");
    EXPECT_EQ(r.code, 2);
    const auto seen = outcomes(options.jsonPath);
    EXPECT_EQ(seen.at({-1, "message handler"}), "error") << r.err;
    // The time shows that the limit ended this case, whose function and handler both loop.
    EXPECT_NE(r.err.find("message handler: error (0.2"), std::string::npos) << r.err;
    EXPECT_EQ(seen.at({-1, "finaliser"}), "error") << r.err;
    // Refused on the line that sets the metatable, without waiting for the limit.
    EXPECT_NE(r.err.find("check.lua:2: a rig's metatable may not have __gc"), std::string::npos) << r.err;
    EXPECT_EQ(seen.at({-1, "failure's finaliser"}), "error") << r.err;
    EXPECT_EQ(seen.at({-1, "close handler"}), "error") << r.err;
    EXPECT_NE(r.err.find("close handler: error (0.2"), std::string::npos) << r.err;
    EXPECT_EQ(seen.at({-1, "after"}), "passed") << r.err;
}

// ---- the rigs shipped with the package --------------------------------------------------------

std::string example(const char *name) { return std::string(MOXTREL_RIG_EXAMPLES) + "/" + name; }

// The fleet's terminals as a real line has them configured; 9 has the wrong speed.
std::string configuredFleetWorld() {
    // Adds parameters 20 and 88 to all thirty terminals, directly below their heading. Terminal 9
    // then reads "terminal 9", "  param 20 OSTREL T9", "  param 88 0", "  param 1 9600".
    std::string world = fleetWorld();
    for (int a = 30; a >= 1; --a) {
        const std::string head = "terminal " + std::to_string(a);
        // The ending has to be built just as fleetWorld() builds it, or the heading is not found.
        // The line break belongs to the search, so "terminal 1" does not match the start of
        // "terminal 10".
        const size_t at = world.find(head + (a == 17 ? " silent" : kFaulty.count(a) ? " faulty" : "") + "\n");
        world.insert(world.find('\n', at) + 1, "  param 20 OSTREL T" + std::to_string(a) + "\n  param 88 0\n");
    }
    return world;
}

TEST_F(RigTest, TheSmokeExamplePassesOnAGoodTerminalAndFailsOnAFaultyOne) {
    ostrelsim_reset(); // the built-in line: 1 answers, 12 fails every exchange
    ostrelsim_set_timing(0);
    options.jsonPath = path("smoke.json");
    Outcomes r = runFile(example("smoke.lua"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("5 passed, 0 failed"), std::string::npos) << r.err;
    options.channel.terminal = 12;
    r = runFile(example("smoke.lua"));
    // The selection stands outside any case, so its failure ends the rig with 1, not 2 as a failed
    // case would.
    EXPECT_EQ(r.code, 1) << "the terminal cannot even be selected: " << r.err;
    EXPECT_NE(r.err.find("smoke.lua:6: SetTerminal(12) failed"), std::string::npos) << r.err;
}

TEST_F(RigTest, TheAuditExampleFailsTheWrongParameterAndTheDeadTerminalsOnly) {
    ASSERT_EQ(ostrelsim_load_world_text(configuredFleetWorld().c_str()), 0);
    options.channel.mode = 1;
    options.jsonPath = path("audit.json");
    const Outcomes r = runFile(example("param_audit.lua"));
    EXPECT_EQ(r.code, 2) << r.err;
    const auto seen = outcomes(options.jsonPath);
    for (int a = 1; a <= 30; ++a) {
        SCOPED_TRACE(a);
        // These fail before their parameter cases begin and so appear once, under the fleet's
        // name.
        if (kFaulty.count(a)) {
            EXPECT_EQ(seen.at({a, "parameters"}), "failed");
            continue;
        }
        EXPECT_EQ(seen.at({a, "parameter 1"}), a == 9 ? "failed" : "passed");
        EXPECT_EQ(seen.at({a, "parameter 20"}), "passed");
        EXPECT_EQ(seen.at({a, "parameter 88"}), "passed");
    }
    // 26 terminals answer, 9 among them, with three cases each, and four have one entry: 78 + 4 =
    // 82. A further result would show up here.
    EXPECT_EQ(seen.size(), 26u * 3 + kFaulty.size());
}

TEST_F(RigTest, TheRolloutExampleStopsAtAFaultyTerminalAndResumesThereOnceItIsMended) {
    ASSERT_EQ(ostrelsim_load_world_text(configuredFleetWorld().c_str()), 0);
    options.channel.mode = 1;
    options.statePath = path("rollout.state");
    // Terminal 4 is the first faulty one, so this run updates 1 to 3 and stops. The state file it
    // leaves is what the second run resumes from.
    Outcomes r = runFile(example("firmware_rollout.lua"));
    EXPECT_EQ(r.code, 2) << r.err;
    for (int a : {1, 2, 3})
        EXPECT_EQ(testsupport::flashOf(a).firmware, "2.10") << a;
    for (int a : {5, 30})
        EXPECT_EQ(testsupport::flashOf(a).firmware, "1.0") << "not reached: " << a;
    // Terminal 4 mended; the others that fail stay faulty, so the roll-out stops at 11.
    std::string world = configuredFleetWorld();
    // 17 is the length of "terminal 4 faulty"; the text after it stays in place.
    world.replace(world.find("terminal 4 faulty"), 17, "terminal 4");
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ostrelsim_clear_log();
    options.jsonPath = path("rollout.json");
    r = runFile(example("firmware_rollout.lua"));
    EXPECT_EQ(r.code, 2) << r.err;
    const auto seen = outcomes(options.jsonPath);
    // Skipped terminals are reported once under the fleet's name, since its function does not run
    // for them; the updated ones appear under the names of its inner cases.
    for (int a : {1, 2, 3})
        EXPECT_EQ(seen.at({a, "firmware 2.10"}), "skipped") << a;
    for (int a = 4; a <= 10; ++a) {
        EXPECT_EQ(seen.at({a, "update"}), "passed") << a;
        EXPECT_EQ(seen.at({a, "answers"}), "passed") << a;
        EXPECT_EQ(testsupport::flashOf(a).firmware, "2.10") << a;
    }
    // Terminal 11 is still faulty and stops the roll-out a second time, so 12 has no result.
    EXPECT_EQ(seen.at({11, "firmware 2.10"}), "failed");
    EXPECT_EQ(seen.count({12, "update"}), 0u);
    // The closing bracket matters: without it SetTerminal(10) and SetTerminal(11) would match as
    // well.
    EXPECT_EQ(callLog().find("SetTerminal(1)"), std::string::npos) << "the updated ones are left alone";
}

// ---- the program's own option -----------------------------------------------------------------

class RigProgram : public RigTest {
protected:
    // The base SetUp comes first, because it checks the folder that the program is copied into.
    // The variables are set on a copy of the environment that goes to the child process, so the
    // test's own stays unchanged.
    void SetUp() override {
        RigTest::SetUp();
        const QString bin = QCoreApplication::applicationDirPath();
        program = dir.filePath(QStringLiteral("moxtrel"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/moxtrel"), program)); // its settings file beside it
        env = QProcessEnvironment::systemEnvironment();
        // A world set in the tester's shell would otherwise replace the one these tests count on.
        env.remove(QStringLiteral("MOXTREL_SIM_WORLD"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // no display: none is needed
        env.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("0"));
        // Full paths, since the copied program no longer has the libraries beside it.
        env.insert(QStringLiteral("MOXTREL_DORVC_LIB"), bin + QStringLiteral("/libdorvc.so"));
        env.insert(QStringLiteral("MOXTREL_VEL58C_LIB"), bin + QStringLiteral("/libvel58c.so"));
        // The copy's run path names only its own folder and the installed library folder.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), bin);
    }
    // Returns without waiting; the caller waits for the end or reads the progress meanwhile. With
    // the null device as input the program cannot wait for the tester's keyboard.
    void start(QProcess &p, const QStringList &arguments) {
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(program, arguments);
    }
    QString program;
    QProcessEnvironment env;
};

TEST_F(RigProgram, RunsARigWithoutAWindowWritingTheLogAndTheReports) {
    struct Row {
        const char *terminal;
        int code;
        int failures;
    } rows[] = {{"1", 0, 0},
                // 7 answers every other exchange, the first one: the start's SetTerminal
                // answers, ECHO not, VER does, ListFiles not, GetDate does but GetTime not,
                // MEM does.
                {"7", 2, 3}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.terminal);
        // The terminal comes from the settings file here, not from the command line.
        write("Moxtrel.INI", std::string("[CommPort]\r\nOptMode=1\r\nComm=1\r\nBaud=96\r\nTermNumb=") + row.terminal +
                                 "\r\n");
        const std::string settings = read(path("Moxtrel.INI"));
        // Removed so that the log read below is that of this row's run.
        QFile::remove(QString::fromStdString(path("rig.log")));
        QProcess p;
        start(p, {"--rig", QString::fromStdString(example("smoke.lua")), "--log", QString::fromStdString(path("rig.log")),
                  "--junit", QString::fromStdString(path("rig.xml"))});
        ASSERT_TRUE(p.waitForFinished(30000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), row.code) << err;
        // "T00" plus the number gives the three digits just for terminals below 10, as both rows
        // are.
        EXPECT_NE(err.find("rig: case 5, T00" + std::string(row.terminal) + ", memory: "), std::string::npos) << err;
        const std::string log = read(path("rig.log"));
        EXPECT_NE(log.find(" T00" + std::string(row.terminal) + " > ECHO ping\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" * Rig start "), std::string::npos) << log;
        EXPECT_NE(log.find(" * Rig end "), std::string::npos) << log;
        // The good terminal's echo stands in the log as an answer, the other's as a failed call
        // with its result.
        if (row.code == 0)
            EXPECT_NE(log.find(" T001 < ping\n"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(" T007 ! SendCommand -1 "), std::string::npos) << log;
        // All five cases are in the report for both terminals: the three that fail on 7 count as
        // failures, none as an error.
        testsupport::expectJunitValid(read(path("rig.xml")), 5, row.failures, 0, 0);
        EXPECT_EQ(read(path("Moxtrel.INI")), settings) << "the settings file is left as it was";
    }
}

TEST_F(RigProgram, CtrlCStopsAfterTheCaseInProgressAndTheReportsHoldWhatRan) {
    // The delay, with the simulator's timing switched on below, stretches the forty cases so that
    // the signal arrives while some are still to come.
    write("slow.txt", "terminal 1\n  delay 300\n");
    env.insert(QStringLiteral("MOXTREL_SIM_WORLD"), QString::fromStdString(path("slow.txt")));
    env.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("1"));
    write("Moxtrel.INI", "[CommPort]\r\nOptMode=1\r\nComm=1\r\nBaud=1152\r\nTermNumb=1\r\n");
    write("slow.lua", "select()\nfor i = 1, 40 do case('echo ' .. i, function() command('ECHO x') end) end\n");
    QProcess p;
    // Makes waitForReadyRead() below wait for the error stream, where the progress is written.
    p.setReadChannel(QProcess::StandardError); // the progress
    start(p, {"--rig", QString::fromStdString(path("slow.lua")), "--json", QString::fromStdString(path("slow.json"))});
    std::string err;
    // Waits at most about 10 s, in 100 steps of 100 ms. Two finished cases prove that the run is
    // under way, and they are the two results expected at least in the report.
    for (int i = 0; i < 100 && err.find("echo 2: passed") == std::string::npos; ++i)
        if (p.waitForReadyRead(100))
            err += p.readAllStandardError().toStdString();
    // Asserted before the signal goes out, so that it interrupts a run known to be in its cases.
    ASSERT_NE(err.find("echo 2: passed"), std::string::npos) << err;
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    err += p.readAllStandardError().toStdString();
    // A process ended by the signal itself would count as crashed; a normal exit shows that the
    // program took the signal and finished by its own means.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2) << err;
    EXPECT_NE(err.find("rig slow interrupted"), std::string::npos) << err;
    const auto seen = outcomes(path("slow.json"));
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LT(seen.size(), 40u) << "stopped, not run to the end";
    // The report may hold more than two cases, since others can finish before the signal takes
    // effect, but a case cut short would not be "passed".
    for (const auto &[key, outcome] : seen)
        EXPECT_EQ(outcome, "passed") << key.second << ": the case in progress ran to its end";
}

} // namespace

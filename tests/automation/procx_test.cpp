#include "automation/procx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; Command::run passes it on so that the
// child inherits the environment of the tests.
extern char **environ;

namespace fs = std::filesystem;
using automation::Procx;

namespace {

// Sources and expected outputs are written with "\n"; files carry CR LF.
std::string crlf(std::string_view text) {
    // Puts a CR ahead of each LF without looking at what precedes it, so text that already holds
    // CR LF would come out with two CRs. Tests with explicit line ends therefore write their
    // sources without this helper.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// GoogleTest builds a new fixture object for each test, so no file of one test is visible to the
// next, and tests can reuse names such as in.src freely.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "procx_test_XXXXXX").string();
        // mkdtemp replaces the six X in place and creates the folder, which is why it needs the
        // string's writable buffer. If it fails, GoogleTest skips the test body and dir stays
        // empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Creates or overwrites a file in the test's folder. The stream is a temporary, so it is
    // flushed and closed at the end of its statement and the bytes are on file before the path is
    // returned. Binary mode keeps line ends as given.
    fs::path write(const std::string &name, std::string_view bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // A file that cannot be opened reads as an empty string, so comparing with expected text that
    // is not empty also proves that the file exists.
    static std::string read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
};

// --- Translation ---------------------------------------------------------------------

struct TranslationCase {
    // Shown through SCOPED_TRACE when a case fails; source and expected hold LF line ends and pass
    // through crlf() before use.
    const char *what;
    std::string source;
    std::string expected;
};

// TEST_F takes the suite name from the fixture class, so an empty subclass is enough to group
// these tests under their own name.
class Translation : public TempFolder {};

// A label stands for the number n of the statement after it: its line code is the byte 95 + n, its
// line number is n in decimal, its step a letter counted from a. With .S ahead of statement 1,
// @J.S ends in byte 96, the backquote, and ..S becomes 1. With .E after three statements n is 4,
// giving byte 99, which is c, and the number 4.
TEST_F(Translation, TableOfSources) {
    // In the step case, @[1]W moves the step from c to d, but @[1] without the W does not, so .d
    // and .e both give d. The plain statement B moves it from e to f, while the plain A at the
    // very start leaves .a at step a.
    const TranslationCase cases[] = {
        {"comments, blank lines and indentation go; semicolons inside plain statements stay",
         ";head\n\n  \t\nA1\n   \tB2 ; kept  \n\t; indented comment\n", "A1\nB2 ; kept  \n"},
        {"label before the first statement: line code 96, line number 1, step a",
         ".S\nA @J.S\nB ..S\nC #..S\nD #:.S\nE #=.S\n", "A @J`\nB 1\nC #a\nD #:`\nE `\n"},
        {"label after the last statement points past it", "@J.E\nB ..E\nC #..E\n.E\n", "@Jc\nB 4\nC #c\n"},
        {"two labels on one line mark the same statement", ".A.B X\n.C .D\nY\nZ @J.A @J.B @J.C @J.D\n",
         "X\nY\nZ @J` @J` @Ja @Ja\n"},
        {"@J.x naming the third statement", "@J.x\nB\n.x C\n", "@Jb\nB\nC\n"},
        {"a trailing ' ..x' naming the first statement", ".x\nA\nB GOTO ..x\n", "A\nB GOTO 1\n"},
        {"'#:.x' keeps '#:', '#=.x' leaves the bare code", "A #:.x\nA#=.xZ\n.x B\n", "A #:b\nAbZ\nB\n"},
        {"every '@' marker form; a '.' past the fourth place is no marker",
         ".L\nX\n@W.L\n@^.L\n@W5.L\n@W12.L\n", "X\n@W`\n@^`\n@W5`\n@W12.L\n"},
        {"'@' statements lose comments and trailing blanks", "@T   ; comment\n@I\t;x\n@J.A \t\n.A X;y \n",
         "@T\n@I\n@Jc\nX;y \n"},
        {"steps: @T, @I, a lone @, @[..W and @?..W count; other @ statements do not",
         "A\n.a\n@T\n.b\n@I 5\n.c\n@[1]W ;c\n.d\n@[1]\n.e\n@?xW\n.f\n@X\n.g\nB\n.h\n@ ;c\n.i\n@tW\n"
         "C #..a#..b#..c#..d#..e#..f#..g#..h#..i\n",
         "A\n@T\n@I 5\n@[1]W\n@[1]\n@?xW\n@X\nB\n@\n@tW\nC #a#b#c#d#d#e#e#f#g\n"},
        {"label names are case-sensitive", ".a\nX\n.A\nY\nZ @J.a @J.A\n", "X\nY\nZ @J` @Ja\n"},
        {"markers side by side, each replaced once", ".A\nX @J.A@J.A ..A ..A#..A#..A#:.A#=.A#=.A\n",
         "X @J`@J` 1 1#a#a#:```\n"},
        {"control codes are expanded before the markers are read", ".A\n{64}J.A{esc}\n", "@J`\x1b\n"},
    };
    // Each case gets a new Procx but writes the same PROC_out, so from the second case on an
    // existing output is replaced. A translation that fails ends the whole table, since there
    // would be no output of its own to compare.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path in = write("in.src", crlf(c.source));
        Procx procx;
        ASSERT_EQ(procx.TRANSprocSrc(in, dir / "PROC_out"), 1) << procx.Error();
        EXPECT_EQ(procx.Error(), "");
        EXPECT_EQ(read(dir / "PROC_out"), crlf(c.expected));
    }
}

// The source mixes a lone LF with a lone CR and is read as three lines; the output has CR LF
// whatever ended the line in the source.
TEST_F(Translation, LoneLfOrCrAlsoEndsALine) {
    Procx procx;
    ASSERT_EQ(procx.TRANSprocSrc(write("in.src", ".A\nX\rY @J.A\n"), dir / "out"), 1) << procx.Error();
    EXPECT_EQ(read(dir / "out"), "X\r\nY @J`\r\n");
}

// With 158 S lines and the L line there are 159 statements, so .E behind them counts as 160. Its
// line code is 95 + 160 = 255, the highest value a byte holds, which is why one more statement
// cannot be allowed.
TEST_F(Translation, HundredFiftyNineStatementsFitWithTheHighestCodes) {
    std::string source = ".F\n";
    for (int n = 0; n < 158; ++n)
        source += "S\n";
    source += "L @J.E ..E #:.E #..F\n.E\n";
    Procx procx;
    ASSERT_EQ(procx.TRANSprocSrc(write("in.src", crlf(source)), dir / "out"), 1) << procx.Error();
    std::string out = read(dir / "out");
    std::string last = "L @J\xff 160 #:\xff #a\r\n";
    // Without this check a short output would make the unsigned subtraction below wrap around, and
    // substr would throw instead of reporting a plain failure.
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

// One Procx is used for all four translations on purpose: Z, defined in the first source, must be
// unknown in the second, and statement and step counts must start again.
TEST_F(Translation, EachTranslationSeesOnlyItsOwnLabels) {
    Procx procx;
    ASSERT_EQ(procx.TRANSprocSrc(write("a.src", crlf("X\nY\n.Z\nW\n")), dir / "a"), 1);
    EXPECT_EQ(procx.TRANSprocSrc(write("b.src", crlf("Y @J.Z\n")), dir / "b"), 0);
    EXPECT_EQ(procx.Error(), "Label error: Z in line: Y @J.Z");
    // Counters start afresh: the same source gives the same result twice.
    ASSERT_EQ(procx.TRANSprocSrc(write("c.src", crlf(".Z\nA #..Z @J.Z\n")), dir / "c"), 1);
    ASSERT_EQ(procx.TRANSprocSrc(dir / "c.src", dir / "c"), 1);
    EXPECT_EQ(read(dir / "c"), crlf("A #a @J`\n"));
}

// --- Failures ------------------------------------------------------------------------

struct FailureCase {
    // The error text is compared whole, so a change in the wording of a message has to be made
    // here too.
    const char *what;
    std::string source;
    std::string error;
};

std::string repeated(const std::string &line, int times) {
    std::string s;
    for (int n = 0; n < times; ++n)
        s += line;
    return s;
}

// Gives one-character label names from byte 33 upwards, just past the space; for 160 labels that
// is 33 to 192, all different, so the duplicate check cannot fire first. They all mark the single
// statement X, which keeps the statement limit out of play.
std::string manyLabels(int count) {
    std::string s;
    for (int n = 0; n < count; ++n)
        s += std::string(".") + static_cast<char>(33 + n) + "\n";
    return s + "X\n";
}

TEST_F(Translation, FailuresTellWhy) {
    // Steps run out one statement earlier than line codes because they count from a, byte 97:
    // after 159 @T statements the step would need 97 + 159 = 256, which no byte holds. In the
    // undefined #..B case the second @J.A is already replaced although it stands to the right of
    // the marker that fails, so markers are not simply worked off from left to right.
    const FailureCase cases[] = {
        {"label without a name", "X\n.\n", "Label error: . in line: ."},
        {"label without a name after another label", ".A.\n", "Label error: . in line: ."},
        {"duplicate label: the text from the second definition on", ".A\nX\n.B.A Y\n",
         "Duplicate Label error: A in line: .A Y"},
        {"160 statements", repeated("S\n", 160), "Number of lines exceeded: 160"},
        {"160 labels", manyLabels(160), "Number of labels exceeded: 160"},
        {"undefined label", "X\nY @J.Q\nZ\n", "Label error: Q in line: Y @J.Q"},
        {"the error shows the statement as translated so far", ".A\nX @J.A #..B @J.A\n",
         "Label error: B in line: X @J` #..B @J`"},
        {"a marker ending the statement names no label", "X ..\n", "Label error:  in line: X .."},
        {"a step above 159 has no code", repeated("@T #..E\n", 159) + ".E\n",
         "Step number exceeded: E in line: @T #..E"},
        {"the step error shows the statement as translated so far", ".A\n" + repeated("@T\n", 158) +
         "X #..A #..E\n.E\n", "Step number exceeded: E in line: X #a #..E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path out = dir / "PROC_out";
        Procx procx;
        EXPECT_EQ(procx.TRANSprocSrc(write("in.src", crlf(c.source)), out), 0);
        EXPECT_EQ(procx.Error(), c.error);
        // No case creates PROC_out beforehand, so its mere presence would mean that a failed
        // translation wrote it.
        EXPECT_FALSE(fs::exists(out)) << "no half-translated output";
    }
}

std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of directory_iterator is unspecified; sorting makes lists comparable. The order is
    // by byte, so PROC_x comes before in.src.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Translation, FailureInEitherPassLeavesAnOlderOutputAsItWas) {
    // The first source fails while labels are collected, as its label has no name; the second gets
    // past that and fails when the reference to Q is replaced.
    for (const char *source : {"X\r\n.\r\n", "X\r\nY @J.Q\r\n"}) {
        SCOPED_TRACE(source);
        fs::path out = write("PROC_x", "older");
        Procx procx;
        EXPECT_EQ(procx.TRANSprocSrc(write("in.src", source), out), 0);
        EXPECT_EQ(read(out), "older");
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"PROC_x", "in.src"})) << "no temporary file stays";
    }
}

TEST_F(Translation, ReplacedOutputKeepsItsModeAndIsANewFileOnlyWhenComplete) {
    fs::path out = write("PROC_x", "older");
    // Sets the mode explicitly, since the one the file was created with depends on the umask. The
    // translated file must take over this mode instead of getting a default one.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::path reader = dir / "reader";
    fs::create_hard_link(write("other", "x"), reader); // unrelated: a second link elsewhere stays
    Procx procx;
    ASSERT_EQ(procx.TRANSprocSrc(write("in.src", "X\r\n"), out), 1) << procx.Error();
    EXPECT_EQ(read(out), "X\r\n");
    // The mask drops set-id and sticky bits, leaving the nine permission bits to compare.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"PROC_x", "in.src", "other", "reader"}));
}

TEST_F(Translation, NeverWritesOverItsSourceByAnyName) {
    // The closing label line would vanish in translation, leaving just X, so a source that was
    // written over could not pass for an untouched one.
    const std::string text = "X\r\n.A\r\n";
    fs::path source = write("PROC_A", text);
    fs::create_hard_link(source, dir / "hard");
    fs::create_symlink(source, dir / "soft");
    // A hard link has a different path but is the same file, so comparing path names would not be
    // enough. The soft link must give the same message and not the one for symbolic links, so the
    // source check has to come before the check of the output's kind.
    for (const char *name : {"PROC_A", "hard", "soft"}) {
        SCOPED_TRACE(name);
        Procx procx;
        EXPECT_EQ(procx.TRANSprocSrc(source, dir / name), 0);
        EXPECT_EQ(procx.Error(), "Output file is the source file itself: " + (dir / name).string());
        EXPECT_EQ(read(source), text);
    }
}

TEST_F(Translation, OutputThatIsALinkOrNoPlainFileIsRefusedAtOnce) {
    fs::path victim = write("victim", "keep me");
    fs::create_symlink(victim, dir / "link");
    // The target does not exist, so a check that follows the link would report nothing there and
    // let the output be created at the target. The link itself has to be examined.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Opening a FIFO for writing normally blocks until a reader appears, so if the kind were
    // checked only after such an open, this test would hang rather than fail.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::path source = write("in.src", "X\r\n");
    const struct {
        const char *name, *why;
    } cases[] = {{"link", "is a symbolic link"},
                 {"dangling", "is a symbolic link"},
                 {"fifo", "is not a regular file"},
                 {"folder", "is a folder"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Procx procx;
        EXPECT_EQ(procx.TRANSprocSrc(source, dir / c.name), 0);
        EXPECT_EQ(procx.Error(), "Cannot write output file: " + (dir / c.name).string() + " (" + c.why + ")");
    }
    EXPECT_EQ(read(victim), "keep me");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(Translation, SourceLargerThanAProcCanBeOrNoPlainFileIsRefused) {
    // Exactly the bound is read; one byte more is refused before it is read.
    std::string comments;
    // Fills up with 10-byte comment lines. For a bound of 1048576 that makes 104857 lines or
    // 1048570 bytes; the last 6 are three semicolons, CR LF and an X without a line end. Comments
    // do not count as statements, so the 159 limit is not touched.
    while (comments.size() + 10 <= Procx::kMaxSourceSize)
        comments += ";comment\r\n";
    comments += std::string(Procx::kMaxSourceSize - comments.size() - 3, ';') + "\r\nX";
    ASSERT_EQ(comments.size(), Procx::kMaxSourceSize);
    Procx procx;
    EXPECT_EQ(procx.TRANSprocSrc(write("big.src", comments), dir / "out"), 1) << procx.Error();

    fs::path huge = write("huge.src", "X\r\n");
    // Extends the file to one byte over the bound without having to write the content.
    fs::resize_file(huge, Procx::kMaxSourceSize + 1);
    EXPECT_EQ(procx.TRANSprocSrc(huge, dir / "out2"), 0);
    EXPECT_EQ(procx.Error(), "Cannot read source file: " + huge.string() + " (is larger than 1048576 bytes)");

    ASSERT_EQ(mkfifo((dir / "fifo.src").c_str(), 0600), 0);
    EXPECT_EQ(procx.TRANSprocSrc(dir / "fifo.src", dir / "out2"), 0);
    EXPECT_EQ(procx.Error(), "Cannot read source file: " + (dir / "fifo.src").string() + " (is not a regular file)");
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

TEST_F(Translation, FileFailuresNameTheFile) {
    Procx procx;
    EXPECT_EQ(procx.TRANSprocSrc(dir / "missing.src", dir / "out"), 0);
    EXPECT_EQ(procx.Error(), "Cannot read source file: " + (dir / "missing.src").string() +
                                 " (No such file or directory)");
    // Here the wording is left open; it is enough that some error is reported.
    EXPECT_EQ(procx.TRANSprocSrc(dir, dir / "out"), 0) << "a folder is no source";
    EXPECT_NE(procx.Error(), "");

    fs::path in = write("in.src", "X\r\n");
    EXPECT_EQ(procx.TRANSprocSrc(in, dir / "no" / "out"), 0);
    EXPECT_EQ(procx.Error(),
              "Cannot write output file: " + (dir / "no" / "out").string() + " (No such file or directory)");
}

// --- Control codes -------------------------------------------------------------------

TEST(ExpandControlCodes, TableOfBraceForms) {
    // A number is rounded with halves going to the even neighbour, so 1.5 and 2.5 both give 2, and
    // blanks inside it are dropped, so "2 7" is 27. A closed group that is not accepted, such as
    // {0}, {13} or {256}, also leaves the {7} behind it unexpanded, whereas a stray brace does not
    // stop the rest. The first case uses octal escapes because a hex escape would swallow the
    // letters B to E that follow.
    const struct {
        std::string in, out;
    } cases[] = {
        {"A{ESC}B{esc}C{27}D{7}E", "A\033B\033C\033D\007E"},
        {"{LF}{bel}{US}{1}{255}", "\n\x07\x1f\x01\xff"},
        {"{1.5}{2 7}{2.5}", "\x02\x1b\x02"},
        {"{NUL}{7}", "{NUL}{7}"},
        {"{CR}{7}", "{CR}{7}"},
        {"{0}{7}", "{0}{7}"},
        {"{13}{7}", "{13}{7}"},
        {"{256}{7}", "{256}{7}"},
        {"{XYZ}{7}", "{XYZ}{7}"},
        {"{ABCD}{7}", "{ABCD}{7}"},
        {"{}{7}", "{}{7}"},
        {"{{7}", "{\x07"},
        {"}{7}", "}\x07"},
        {"{7}}", "\x07}"},
        {"{7", "{7"},
        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        // ExpandControlCodes changes its argument in place; the copy keeps the input for the
        // failure message.
        std::string s = c.in;
        Procx::ExpandControlCodes(s);
        EXPECT_EQ(s, c.out) << "from " << c.in;
    }
}

// --- Compile, as the send action calls it --------------------------------------------

class Compile : public TempFolder {};

TEST_F(Compile, TranslatesBesideTheSourceWithOrWithoutTrailingSlash) {
    write("proc_abc.src", crlf(".A\n  X @J.A\n"));
    for (std::string folder : {dir.string(), dir.string() + "/"}) {
        // Removes the output of the first round, so that the second has to produce it anew.
        fs::remove(dir / "PROC_abc");
        Procx procx;
        EXPECT_EQ(procx.Compile(folder, "proc_abc.src", "PROC_abc"), 1) << procx.Error();
        EXPECT_EQ(read(dir / "PROC_abc"), crlf("X @J`\n"));
    }
}

TEST_F(Compile, MissingPartsOrForeignNamesFailWithoutWriting) {
    write("a.src", "X\r\n");
    const struct {
        std::string path, in, out, error;
    } cases[] = {
        {"", "a.src", "PROC_a", "Missing folder or file name"},
        {dir.string(), "", "PROC_a", "Missing folder or file name"},
        {dir.string(), "a.src", "", "Missing folder or file name"},
        {dir.string(), "a.src", "../PROC_a", "Invalid file name: ../PROC_a"},
        {dir.string(), "a.src", "..", "Invalid file name: .."},
        {dir.string() + "/sub", "../a.src", "PROC_a", "Invalid file name: ../a.src"},
    };
    // With sub present, sub/../a.src would lead to a source that really exists, so the failure
    // must come from the check of the name and not from a missing folder.
    fs::create_directory(dir / "sub");
    for (const auto &c : cases) {
        Procx procx;
        EXPECT_EQ(procx.Compile(c.path, c.in, c.out), 0);
        EXPECT_EQ(procx.Error(), c.error);
    }
    EXPECT_FALSE(fs::exists(dir / "PROC_a"));
    // This is where ../PROC_a would have ended up if the name had been joined to the folder
    // unchecked.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "PROC_a"));
}

// The same object is used for both calls, so the empty error at the end shows that a success
// removes the message of an earlier failure.
TEST_F(Compile, MissingSourceIsReportedAndSuccessClearsTheError) {
    Procx procx;
    EXPECT_EQ(procx.Compile(dir.string(), "none.src", "PROC_none"), 0);
    EXPECT_EQ(procx.Error(),
              "Cannot read source file: " + (dir / "none.src").string() + " (No such file or directory)");
    write("none.src", "X\r\n");
    EXPECT_EQ(procx.Compile(dir.string(), "none.src", "PROC_none"), 1);
    EXPECT_EQ(procx.Error(), "");
}

TEST(TerminalName, UpToTheFirstDotWithProcPrefixInCapitals) {
    // The prefix counts only with its underscore, in any mix of case, and the rest of the name
    // keeps its case: Proc_X.y.SRC gives PROC_X, but procabc.src stays procabc. A name that starts
    // with a dot gives an empty result, which Compile would refuse as a missing name.
    const struct {
        const char *file, *terminal;
    } cases[] = {
        {"proc_abc.src", "PROC_abc"}, {"Proc_X.y.SRC", "PROC_X"},
        {"PROC_Z.src", "PROC_Z"},     {"data.txt", "data"},
        {"noext", "noext"},           {"proc.src", "proc"},
        {"procabc.src", "procabc"},   {".src", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(automation::terminalNameFor(c.file), c.terminal) << c.file;
}

// --- The procx command ---------------------------------------------------------------

class Command : public TempFolder {
protected:
    struct Result {
        // Stays -1 when the program could not be started, and is set to -1 when it was ended by a
        // signal, so neither can be taken for an exit code of 0 or 1.
        int exitCode = -1;
        std::string out, err;
    };

    // Starts procx with the given arguments and waits for it. Output goes to files in the test's
    // folder rather than to pipes, so the child cannot stall on a full pipe while the test waits.
    // The two files also appear in that folder, which matters to a test that lists its contents.
    Result run(std::vector<std::string> args) {
        // Looks for procx beside the running test binary, through the Linux /proc link, so the
        // result does not depend on the current folder.
        fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "procx";
        args.insert(args.begin(), program.string());
        // Holds pointers into the strings of args, so args must not change from here until the
        // spawn; the program name is inserted before for that reason. The list must end with a
        // null pointer.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::string outPath = (dir / "stdout.txt").string(), errPath = (dir / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC matters for tests that call run() several times: without it, text of a longer
        // earlier run could remain behind a shorter new one.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        // posix_spawn returns the error number directly, so zero means success; pid is valid only
        // then, and waiting must be skipped otherwise.
        int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Result r;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return r;
        }
        int status = 0;
        // The files are read only after the child has ended, when its output is complete.
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read(outPath);
        r.err = read(errPath);
        return r;
    }
};

TEST_F(Command, WritesTheTerminalNameBesideTheSource) {
    fs::path source = write("proc_abc.src", crlf(".A\nX @J.A\n"));
    Result r = run({source.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read(dir / "PROC_abc"), crlf("X @J`\n"));
}

TEST_F(Command, ExplicitOutput) {
    fs::path source = write("a.src", crlf("X\n"));
    Result r = run({source.string(), (dir / "elsewhere").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(dir / "elsewhere"), "X\r\n");
    // The name a is what would have been derived from a.src; an explicit output must replace that
    // name, not add a second file.
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(Command, FailuresExitWithOneAndTheErrorOnStandardError) {
    fs::path bad = write("bad.src", crlf("X @J.Q\n"));
    Result r = run({bad.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Label error: Q in line: X @J.Q"), std::string::npos) << r.err;

    r = run({(dir / "missing.src").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot read source file"), std::string::npos) << r.err;

    // Missing arguments are an error, so the usage text goes to standard error with exit code 1,
    // while --help prints it to standard output with 0.
    r = run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Usage"), std::string::npos);
}

TEST_F(Command, RefusesToWriteOverItsSource) {
    // The name has no extension and already carries the PROC_ prefix, so the derived output name
    // is PROC_x again, the source itself.
    fs::path source = write("PROC_x", "X\r\n");
    Result r = run({source.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(read(source), "X\r\n");
}

TEST_F(Command, EndlessSourceIsRefusedAtOnce) {
    // /dev/zero never reaches an end and reports no useful size, so a size limit checked up front
    // would not stop it; the check for a regular file has to.
    Result r = run({"/dev/zero", (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot read source file: /dev/zero (is not a regular file)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(Command, HelpPrintsUsage) {
    Result r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: procx SOURCE.src [OUTPUT]"), std::string::npos);
}

} // namespace

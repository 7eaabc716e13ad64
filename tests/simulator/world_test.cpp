// World files: loading, refusal of broken ones, and MOXTREL_SIM_WORLD.
#include "simtest.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace simtest;

namespace {

// Lines after a "terminal" line belong to that terminal until the next one. For file content
// everything after the bar counts, so the second line of NOTES keeps its two leading spaces.
const char *const SmallWorld = R"(# two terminals on COM2 only
ports 2
direct 9
versions 2.9.0 1.0.0
box A 10.1.1.1
box T 8499
box U vel58
busy 999

terminal 9
  drive B
  param 3 hello world
  clock 0
  text 0010 ABC
  mem 0013 7f 00 01
  message first
  message second
  file B NOTES packed
  |line one
  |  line two
  file A D{today}

terminal 20 intermittent
terminal 21 faulty
)";

// Holds a world text in a temporary file for as long as the object lives; the destructor deletes
// it, also when a failed ASSERT leaves the test early.
class WorldFile {
public:
    explicit WorldFile(const std::string &text) {
        // mkstemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/simworld-XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        ::close(fd);
        // The unnamed stream is flushed and closed at the end of this statement, so the text is
        // complete before anyone opens the path.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~WorldFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

} // namespace

TEST_F(SimTest, LoadsAWorldFile) {
    WorldFile file(SmallWorld);
    ASSERT_EQ(ostrelsim_load_world(file.path()), 0);

    // Success is a positive number, here the I/O base 0x2F8 of COM2; port 1 is not in this world
    // and must give less than 1.
    EXPECT_LT(d.InitCOMM(1, 3, 9600, 0), 1);
    ASSERT_EQ(d.InitCOMM(2, 3, 9600, 0), 0x2F8);
    ASSERT_EQ(d.SetTerminal(0), 0);
    EXPECT_EQ(d.SetTerminal(1), -1);
    EXPECT_EQ(send("CFG 3"), "CFG 03 hello world");
    EXPECT_EQ(send("CFG 4"), "CFG 04 0");
    // "ABC" fills 0010 to 0012 and the mem line continues at 0013 with 7F 00 01; the rest of the
    // 16 bytes read as zero.
    EXPECT_EQ(send("MEM 0010"), "MEM 0010 4142437F000100000000000000000000");
    EXPECT_EQ(send("TYPE NOTES"), "line one|  line two");
    std::string dir = send("DIR A:");
    // D{today} is listed as D and five digits whose value is not fixed, so only the length, the
    // first nine characters and the digits are checked.
    ASSERT_EQ(dir.size(), std::string("A: CFGS D61214").size()) << dir;
    EXPECT_EQ(dir.substr(0, 9), "A: CFGS D");
    EXPECT_EQ(dir.find_first_not_of("0123456789", 9), std::string::npos) << dir;
    std::string list = linklibs::makeBuffer(8192, ' ');
    ASSERT_EQ(d.ListFiles("", list.data()), 2);
    // The second 16-character entry: 22 is the 8 and 10 characters of the two lines plus two more
    // for each line, and P marks the packed file.
    EXPECT_EQ(list.substr(16, 16), "NOTES        22P");
    std::string msg = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetMsgEx(msg.data()), 0);
    EXPECT_EQ(linklibs::bufferText(msg), "first");

    Guarded version(16);
    d.GetDorvcVersion(version.data());
    EXPECT_EQ(version.text(), "2.9.0");
    EXPECT_EQ(d.DialNumber("", "999", 10), -2);

    ASSERT_EQ(v.InitV58(2, 0, 254, 0), 0);
    std::string buf = linklibs::makeBuffer(121, '-');
    // GetMsgEx above took "first", so "second" is still waiting and the poll gives 2.
    EXPECT_EQ(v.PollTerm(9, buf.data()), 2);
    EXPECT_EQ(v.PollTerm(20, buf.data()), 1);
    EXPECT_EQ(v.PollTerm(20, buf.data()), 0);
    EXPECT_EQ(v.PollTerm(21, buf.data()), -1);
    EXPECT_EQ(v.PollTerm(1, buf.data()), 0);

    ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
    ASSERT_EQ(d.SetIPAddress("10.1.1.1"), 0);
    ASSERT_EQ(d.SetTerminal(0), 0);
    std::string x = linklibs::makeBuffer(130, '-');
    ASSERT_EQ(d.LvxCommand("X", x.data()), 0);
    // The reply strings together the letter and value of each box line in the world.
    EXPECT_EQ(linklibs::bufferText(x), "LanvexA10.1.1.1T8499Uvel58");
}

TEST_F(SimTest, RefusesBrokenWorldFiles) {
    // A world without a terminal is itself refused, so rows that test a general line such as
    // "ports" add a valid terminal to leave one cause. "mem FFFF 0102" fails because its second
    // byte would fall at 10000, and "X" and "x" count as the same file name.
    const char *const broken[] = {
        "",
        "terminal 0\n",
        "terminal 255\n",
        "terminal 5 grumpy\n",
        "terminal 5\nterminal 5\n",
        "param 1 x\n",
        "terminal 5\nparam 100 x\n",
        "terminal 5\nmem 0100 4\n",
        "terminal 5\nmem 0100 zz\n",
        "terminal 5\nmem FFFF 0102\n",
        "terminal 5\ntext 10000 x\n",
        "terminal 5\nfile D NAME\n",
        "terminal 5\nfile A TOOLONGNAME\n",
        "terminal 5\nfile A ../x\n",
        "terminal 5\nfile A CFGS\n",
        "terminal 5\nfile A X\nfile A x\n",
        "terminal 5\n|stray line\n",
        "terminal 5\ndrive D\n",
        "terminal 5\nclock soon\n",
        "terminal 5\nclock 999999999999999999\n",
        "terminal 5\nclock -3155760001\n",
        "ports 1 x\nterminal 5\n",
        "direct 6\nterminal 5\n",
        "box Z 1\nterminal 5\n",
        "terminal 5\nbogus\n",
    };
    for (const char *text : broken) {
        WorldFile file(text);
        EXPECT_EQ(ostrelsim_load_world(file.path()), -1) << text;
        EXPECT_EQ(ostrelsim_load_world_text(text), -1) << text;
    }
    EXPECT_EQ(ostrelsim_load_world("/nonexistent/world.txt"), -1);
    EXPECT_EQ(ostrelsim_load_world("/tmp"), -1);

    // The built-in world is still in place.
    open(0, 254);
    EXPECT_EQ(send("CFG 0"), "CFG 00 254");
}

TEST_F(SimTest, LoadingAWorldKeepsTheOpenChannel) {
    open();
    // No second open follows, so the reply below comes over the channel opened before the load.
    ASSERT_EQ(ostrelsim_load_world_text("terminal 3\n  param 0 three\n"), 0);
    EXPECT_EQ(send("CFG 0"), "CFG 00 three"); // address 0 now reaches terminal 3
}

TEST_F(SimTest, EnvironmentNamesTheWorld) {
    WorldFile file(SmallWorld);
    setenv("MOXTREL_SIM_WORLD", file.path(), 1);
    // The variable takes effect at the reset, so each setenv is followed by one.
    ostrelsim_reset();
    EXPECT_GT(d.InitCOMM(2, 3, 9600, 0), 0);
    EXPECT_EQ(d.SetTerminal(9), 0);
    EXPECT_EQ(d.SetTerminal(1), -1);

    setenv("MOXTREL_SIM_WORLD", "/nonexistent/world.txt", 1);
    ostrelsim_reset(); // a world file that cannot be used leaves the built-in world
    // The environment outlasts the test, so the variable is removed for the tests that follow. The
    // checks above are EXPECT, which lets a failing run still get here.
    unsetenv("MOXTREL_SIM_WORLD");
    open(3, 1);
    EXPECT_EQ(send("CFG 0"), "CFG 00 1");
}

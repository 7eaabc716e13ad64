// What stands between the library and a terminal: the password, the Ethernet box's address
// and port, the host's adapters, the modem call of a dial-up world.
#include "simtest.h"

using namespace simtest;

namespace {

// The values are picked to tell cases apart: the box listens on port 4660 while the tests open
// 8499, and of the two terminals just terminal 3 has a password. Terminal 3 also holds parameter
// 7, which most tests read back to prove that a terminal answered.
const char *const GuardedWorld = R"(adapters 10.0.0.5 192.168.7.2
busy 999
box A 10.1.1.1
box T 4660
box C 9600,8,n,1
terminal 3
  password s3cret
  param 7 seven
terminal 4
)";

class Reach : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(GuardedWorld), 0);
    }
    // Gives the box's reply, or the result in angle brackets, so one string comparison covers both
    // outcomes: -1 reads as "<-1>".
    std::string lvx(const char *command) {
        std::string b = linklibs::makeBuffer(130, '-');
        int32_t r = d.LvxCommand(command, b.data());
        return r == 0 ? std::string(linklibs::bufferText(b)) : "<" + std::to_string(r) + ">";
    }
};

} // namespace

TEST_F(Reach, PasswordGuardsTheSettersOfItsTerminalOnly) {
    open(3, 3);
    EXPECT_EQ(d.SetParameter(7, "changed"), -1);
    EXPECT_EQ(lastError(), 13);
    EXPECT_EQ(d.SetDate("1261214"), -1);
    EXPECT_EQ(d.SetTime("093015"), -1);
    EXPECT_EQ(send("CFG 7"), "CFG 07 seven") << "reading needs no password";
    // A wrong password is accepted with 0 here; the refusal shows up at the next setter.
    EXPECT_EQ(d.SetPassword("wrong"), 0);
    EXPECT_EQ(d.SetParameter(7, "changed"), -1);

    EXPECT_EQ(d.SetPassword("s3cret"), 0);
    EXPECT_EQ(d.SetParameter(7, "changed"), 0);
    EXPECT_EQ(d.SetDate("1261214"), 0);
    EXPECT_EQ(d.SetTime("093015"), 0);
    EXPECT_EQ(send("CFG 7"), "CFG 07 changed");

    ASSERT_EQ(d.ChgTerminal(4), 0);
    ASSERT_EQ(d.SetPassword(""), 0);
    EXPECT_EQ(d.SetParameter(7, "free"), 0) << "a terminal without password";
    // Both the right and the wrong password were passed above, so the log must hide what was
    // typed, not just what matched.
    EXPECT_EQ(callLog().find("s3cret"), std::string::npos) << callLog();
    EXPECT_EQ(callLog().find("wrong"), std::string::npos);
}

TEST_F(Reach, EthernetModeAnswersOnlyWhenTheBoxIsAddressed) {
    ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
    EXPECT_EQ(d.SetTerminal(3), -1);
    EXPECT_EQ(lastError(), 2);
    EXPECT_EQ(lvx("X"), "<-1>");

    ASSERT_EQ(d.SetIPAddress("10.1.1.1"), 0);
    EXPECT_EQ(d.SetTerminal(3), -1) << "the library's port 8499 is not the box's";
    ASSERT_EQ(d.SetRemoteUDPPort(4660), 0);
    EXPECT_EQ(d.SetTerminal(3), 0);
    EXPECT_EQ(send("CFG 7"), "CFG 07 seven");
    // The blanks around X are ignored. The reply joins letter and value of the world's box lines:
    // A, then T with 4660, then C with 9600,8,n,1.
    EXPECT_EQ(lvx(" X "), "LanvexA10.1.1.1T4660C9600,8,n,1") << "fields the world gives, no U";

    // Terminal 3 stays chosen, yet it is lost with the box, because commands travel through the
    // addressed box.
    ASSERT_EQ(d.SetIPAddress("10.1.1.2"), 0);
    EXPECT_EQ(send("CFG 7"), "<-1>");
    EXPECT_EQ(d.LvxReset(), -1);
}

TEST_F(Reach, TheBoxMovesToANewAddressWhenItSavesIt) {
    ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
    ASSERT_EQ(d.SetIPAddress("10.1.1.1"), 0);
    ASSERT_EQ(d.SetRemoteUDPPort(4660), 0);
    EXPECT_EQ(lvx("A10.1.1.9"), "OK");
    EXPECT_EQ(lvx("A"), "A10.1.1.9") << "still reached at the saved address";
    // The A command alone leaves the box where it was; % makes the change count, and from then on
    // the old address is silent.
    EXPECT_EQ(lvx("%"), "OK");
    EXPECT_EQ(lvx("X"), "<-1>");
    ASSERT_EQ(d.SetIPAddress("10.1.1.9"), 0);
    EXPECT_EQ(lvx("A"), "A10.1.1.9");
}

TEST_F(Reach, AdaptersComeFromTheWorld) {
    Guarded all(200);
    // A bar follows each address, the last one too.
    ASSERT_EQ(d.GetAllIPAddress(all.data()), 0);
    EXPECT_EQ(all.text(), "10.0.0.5|192.168.7.2|");
    Guarded local(128);
    ASSERT_EQ(d.GetLocalIPAddress(local.data()), 0);
    // Until ChangeAdapter picks another, the first adapter listed is the local one.
    EXPECT_EQ(local.text(), "10.0.0.5");
    ASSERT_EQ(d.ChangeAdapter("192.168.7.2"), 0);
    Guarded chosen(30);
    ASSERT_EQ(d.GetLocalIPAddress(chosen.data()), 0);
    EXPECT_EQ(chosen.text(), "192.168.7.2");
}

TEST_F(Reach, DialUpWorldAnswersOnlyDuringACall) {
    ASSERT_EQ(ostrelsim_load_world_text((std::string("dialup\n") + GuardedWorld).c_str()), 0);
    ASSERT_EQ(d.InitCOMM(1, 3, 9600, 0), 0x3F8);
    EXPECT_EQ(d.SetTerminal(0), -1);
    EXPECT_EQ(lastError(), 11);
    // The world lists 999 as busy, hence -2 instead of the plain failure -1. The line stays down
    // afterwards.
    EXPECT_EQ(d.DialNumber("ATZ", "999", 30), -2) << "busy";
    EXPECT_EQ(d.SetTerminal(0), -1);
    ASSERT_EQ(d.DialNumber("ATZ", "0123", 30), 0);
    ASSERT_EQ(d.SetTerminal(0), 0);
    EXPECT_EQ(send("CFG 7"), "CFG 07 seven");
    ASSERT_EQ(d.HangUp(), 0);
    EXPECT_EQ(send("CFG 7"), "<-1>");
    EXPECT_EQ(lastError(), 11);

    // Other serial modes and a world without dialup are not behind the modem.
    ASSERT_EQ(d.InitCOMM(1, 4, 9600, 0), 0x3F8);
    EXPECT_EQ(d.SetTerminal(3), 0);
    ASSERT_EQ(ostrelsim_load_world_text(GuardedWorld), 0);
    ASSERT_EQ(d.InitCOMM(1, 3, 9600, 0), 0x3F8);
    EXPECT_EQ(d.SetTerminal(0), 0);
}

TEST_F(Reach, RefusesBadReachLines) {
    // In turn: no adapter given, an address of three parts, a word too many after dialup, a
    // password without a value, and a password before any terminal it could belong to.
    for (const char *text : {"adapters\nterminal 1\n", "adapters 10.0.0\nterminal 1\n", "dialup now\nterminal 1\n",
                             "terminal 1\npassword\n", "password x\nterminal 1\n"})
        EXPECT_EQ(ostrelsim_load_world_text(text), -1) << text;
}

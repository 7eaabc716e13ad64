// The terminal link library stand-in, reached through the binding as the console reaches it.
#include "simtest.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace simtest;
namespace fs = std::filesystem;

namespace {

// The 16-byte records that ListFiles wrote, as name and the rest.
std::vector<std::pair<std::string, std::string>> records(const std::string &buffer, int32_t count) {
    // Slot i starts at 16 * i: eight characters of name, then seven of size and one of flag. With
    // a count of zero or below the loop does not run, so a refused listing gives an empty result.
    std::vector<std::pair<std::string, std::string>> out;
    for (int32_t i = 0; i < count; ++i) {
        std::string name = buffer.substr(16 * static_cast<size_t>(i), 8);
        // Names are padded with blanks to eight characters. For an all-blank name find_last_not_of
        // gives npos, and npos + 1 is 0, so the whole name is erased instead of the call failing.
        name.erase(name.find_last_not_of(' ') + 1);
        out.emplace_back(name, buffer.substr(16 * static_cast<size_t>(i) + 8, 8));
    }
    return out;
}

} // namespace

// The cases run one after another on the same library object, with no ExitCOMM between them, so
// each InitCOMM must also cope with what the one before it left behind.
TEST_F(SimTest, InitCommAnswersThePortAddressOrFailure) {
    struct Case {
        int32_t port, device, baud, parity, expected;
    };
    // Devices other than 6 answer with the address of the COM port, 0x3F8 for port 1. Device 6
    // takes a network port instead and answers with that same number, 8499 for 8499; there the
    // baud rate may be 0, and the ports 0 and 65536 fall outside the range.
    const Case cases[] = {
        {1, 3, 9600, 0, 0x3F8},  {2, 0, 57600, 0, 0x2F8}, {3, 4, 19200, 2, 0x3E8}, {4, 8, 19200, 4, 0x2E8},
        {5, 3, 9600, 0, -1},     {1, 9, 9600, 0, -1},     {1, 3, 1234, 0, -1},     {1, 3, 9600, 5, -1},
        {8499, 6, 0, 0, 8499},   {0, 6, 0, 0, -1},        {65536, 6, 0, 0, -1},
    };
    for (const Case &c : cases) {
        int32_t r = d.InitCOMM(c.port, c.device, c.baud, c.parity);
        if (c.expected > 0)
            EXPECT_EQ(r, c.expected) << "port " << c.port << " device " << c.device;
        else
            EXPECT_EQ(r, -1) << "port " << c.port << " device " << c.device << " baud " << c.baud;
    }
    // ExitCOMM succeeds although the last InitCOMM calls were refused. Afterwards a command fails
    // with error 1, the code for having no channel.
    EXPECT_EQ(d.ExitCOMM(), 0);
    EXPECT_EQ(send("DIR"), "<-1>");
    EXPECT_EQ(lastError(), 1);
}

TEST_F(SimTest, TerminalSelectionFollowsTheDeviceMode) {
    // Device 3 accepts the direct terminal 0 as well as number 5. A terminal that does not answer
    // gives -1 with error 5.
    ASSERT_EQ(d.InitCOMM(1, 3, 9600, 0), 0x3F8);
    EXPECT_EQ(d.SetTerminal(0), 0); // the directly connected terminal
    EXPECT_EQ(d.SetTerminal(5), 0);
    EXPECT_EQ(d.SetTerminal(3), -1);
    EXPECT_EQ(lastError(), 5);
    EXPECT_EQ(d.SetTerminal(255), -1);

    // Opening again with device 0 changes the rules for the same port: terminal 0 is now refused
    // and 254 is accepted. Parameter 0 holds the terminal's own number, so CFG 0 proves which one
    // is answering.
    ASSERT_EQ(d.InitCOMM(1, 0, 57600, 0), 0x3F8);
    EXPECT_EQ(d.SetTerminal(0), -1); // no direct terminal on a multi-drop line
    EXPECT_EQ(d.SetTerminal(254), 0);
    EXPECT_EQ(send("CFG 0"), "CFG 00 254");

    // A faulty terminal can be chosen but does not pass the communication check.
    EXPECT_EQ(d.ChgTerminal(12), 0);
    EXPECT_EQ(d.SetTerminal(12), -1);
    EXPECT_EQ(lastError(), 3);
    EXPECT_EQ(send("DIR"), "<-1>");

    // One that answers only now and then alternates.
    EXPECT_EQ(d.ChgTerminal(7), 0);
    // The order counts here: the first and third exchanges are answered and the second fails with
    // error 2. Another exchange slipped in between would shift the pattern.
    EXPECT_EQ(send("ECHO a"), "a");
    EXPECT_EQ(send("ECHO a"), "<-1>");
    EXPECT_EQ(lastError(), 2);
    EXPECT_EQ(send("ECHO a"), "a");
}

// Each row is sent through the same open channel, so the rows must not change anything that a
// later row reads. Refused commands all come back as "<-1>"; the reason has to be asked for
// separately.
TEST_F(SimTest, CommandSetReplies) {
    open();
    struct Case {
        const char *command, *reply;
    };
    // MEM answers with 16 bytes from the address, which takes one to four hex digits in either
    // case. FF therefore shows the bytes of 0100 moved on by one, and FFF8 shows eight bytes up to
    // FFFF and then goes on at address 0. ECHO drops one blank after its name and keeps the
    // others; TYPE joins the lines of a file with "|".
    const Case cases[] = {
        {"MEM 0100", "MEM 0100 48454C4C4F0A0000000000000000007F"},
        {"mem ff", "MEM 00FF 0048454C4C4F0A000000000000000000"},
        {"MEM fff8", "MEM FFF8 00000000000000004F535452454C2054"},
        {"CFG 1", "CFG 01 19200"},
        {"CFG 4", "CFG 04 07:30"},
        {"ECHO  two  blanks", " two  blanks"},
        {"DIR B:", "B: CFGS DATA LOG"},
        {"DIR ?ELL*", "A: HELLO"},
        {"DIR C:X*", "C: no files"},
        {"TYPE HELLO", "Hello from terminal 1|Ostrel line simulator"},
        {"type b:log", "boot ok"},
        {"SPACE", "A:524288 B:524288 C:1048576"},
        {"OFFLINE", "!OFFLINE"},
        {"ONLINE", "!ONLINE"},
        {"FOO", "<-1>"},
        {"MEM 10008", "<-1>"},
        {"MEM 0100 4", "<-1>"},
        {"CFG 100", "<-1>"},
        {"TYPE NOFILE", "<-1>"},
        {"TYPE ../../etc", "<-1>"},
        {"DEL CFGS", "<-1>"},
        {"%%F1111", "<-1>"},
        {"", "<-1>"},
    };
    for (const Case &c : cases) {
        std::string reply = send(c.command);
        // For this row the figures in the table are not compared, just the start of the reply.
        if (std::string(c.command) == "SPACE")
            EXPECT_EQ(reply.substr(0, 2), "A:") << reply; // used bytes vary with the date files
        else
            EXPECT_EQ(reply, c.reply) << c.command;
    }
    // lastError tells about the latest exchange, so the two refusals are sent again here, each
    // followed at once by its code: 8 for an unknown command, 6 for a missing file.
    EXPECT_EQ(send("FOO"), "<-1>");
    EXPECT_EQ(lastError(), 8);
    EXPECT_EQ(send("TYPE NOFILE"), "<-1>");
    EXPECT_EQ(lastError(), 6);
}

TEST_F(SimTest, CommandsChangeTheTerminal) {
    open();
    // A write answers with the 16 bytes now at the address, so the read after it must give the
    // same text. The three bytes 41 42 43 replace the first three and the other 13 stay as they
    // were.
    EXPECT_EQ(send("MEM 0200 41 42 43"), "MEM 0200 4142436D696E616C2031206D656D6F72");
    EXPECT_EQ(send("MEM 0200"), "MEM 0200 4142436D696E616C2031206D656D6F72");
    // A leading "@" is accepted before the command, and the address comes back in capitals.
    EXPECT_EQ(send("@MEM 667b 05"), "MEM 667B 05000000000000000000000000000000");
    EXPECT_EQ(send("CFG 12 ab cd"), "CFG 12 ab cd");
    EXPECT_EQ(send("CFG 12"), "CFG 12 ab cd");
    EXPECT_EQ(send("COPY HELLO B:GREET"), "OK");
    EXPECT_EQ(send("TYPE B:GREET"), "Hello from terminal 1|Ostrel line simulator");
    EXPECT_EQ(send("DEL B:GREET"), "OK");
    EXPECT_EQ(send("DEL B:GREET"), "<-1>");
    // The clock runs on after being set, so the comparison stops after 16 characters, at the tens
    // of the minutes: "DATE 1261214 093".
    EXPECT_EQ(send("DATE 1261214 093000").substr(0, 16), "DATE 1261214 093");
    EXPECT_EQ(send("DATE 1261314"), "<-1>");
    // The console's clock text: weekday 1 (Sunday) to 7, then date and time in one word.
    EXPECT_EQ(send("DATE 2261214093000").substr(0, 16), "DATE 1261214 093");
    // The weekday in the one-word form is one higher than the weekday in the reply: 2 came back as
    // 1 above, and 7 comes back as 6.
    EXPECT_EQ(send("DATE 7261219235959").substr(0, 20), "DATE 6261219 235959");
    // Refused in turn: weekday 0, weekday 8, something after the complete word, and minute 60.
    for (const char *bad : {"DATE 0261214093000", "DATE 8261214093000", "DATE 2261214093000 1", "DATE 2261214096000"})
        EXPECT_EQ(send(bad), "<-1>") << bad;
}

TEST_F(SimTest, PostedRepliesAndMessages) {
    open();
    // Accepted commands queue their replies, and GetResponse hands them out oldest first. The
    // refused NOPE must leave nothing in the queue, or the third GetResponse would not reach the
    // message.
    EXPECT_EQ(d.PostCommand("CFG 1"), 0);
    EXPECT_EQ(d.PostCommand("ECHO second"), 0);
    EXPECT_EQ(d.PostCommand("NOPE"), -1);
    // The message is queued before any reply is read, yet it must come out after both of them.
    ostrelsim_queue_message(0, "waiting\x01");
    // GetResponse takes no length. How much it may write follows from the filler already in the
    // buffer, so the buffer is made anew before each read that is expected to bring text.
    std::string buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetResponse(buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "CFG 01 19200");
    buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetResponse(buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "second");
    // With no reply left, GetResponse brings the terminal's own messages.
    buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetResponse(buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "waiting\x01");
    EXPECT_EQ(d.GetResponse(buf.data()), -1);
    EXPECT_EQ(d.GetMsgEx(buf.data()), -1);
    EXPECT_EQ(lastError(), 2);

    // Terminal 5 has three messages waiting from the start. Each read removes one, in order, until
    // the fourth call finds none and gives -1.
    ASSERT_EQ(d.ChgTerminal(5), 0);
    for (const char *expected : {"BADGE 00417 IN", "BADGE 00932 OUT", "DOOR 2 OPEN"}) {
        buf = linklibs::makeBuffer(130, '-');
        EXPECT_EQ(d.GetMsgEx(buf.data()), 0);
        EXPECT_EQ(linklibs::bufferText(buf), expected);
    }
    EXPECT_EQ(d.GetMsgEx(buf.data()), -1);
}

TEST_F(SimTest, GetErrorReportsTheLastExchange) {
    open();
    std::string buf = linklibs::makeBuffer(130, '-');
    // GetError returns the code and writes its text. The code is the return value itself, so 6
    // here means that the call worked and reports "File not found".
    EXPECT_EQ(d.GetError(buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "No error");
    EXPECT_EQ(send("TYPE NOFILE"), "<-1>");
    buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetError(buf.data()), 6);
    EXPECT_EQ(linklibs::bufferText(buf), "File not found");
    // A successful exchange clears the error of the one before it.
    EXPECT_EQ(send("ECHO x"), "x");
    EXPECT_EQ(lastError(), 0);
}

TEST_F(SimTest, NoWriteGoesPastTheCallersBuffer) {
    open();
    std::string image = "X";
    struct Writer {
        const char *name;
        std::function<int32_t(char *)> call;
    };
    // Every writer is called six times, once with ample room and once for each small size, so each
    // must have something to write on every call.
    const std::vector<Writer> writers = {
        {"SendCommand", [&](char *b) { return d.SendCommand("MEM 0100", b); }},
        {"GetError", [&](char *b) { return d.GetError(b); }},
        {"GetDate", [&](char *b) { return d.GetDate(b); }},
        {"GetTime", [&](char *b) { return d.GetTime(b); }},
        {"GetParameter", [&](char *b) { return d.GetParameter(20, b); }},
        {"GetDorvcVersion", [&](char *b) { return d.GetDorvcVersion(b); }},
        {"GetVel58cVersion", [&](char *b) { return d.GetVel58cVersion(b); }},
        {"GetLocalIPAddress", [&](char *b) { return d.GetLocalIPAddress(b); }},
        {"GetAllIPAddress", [&](char *b) { return d.GetAllIPAddress(b); }},
        {"GetAllParams", [&](char *b) { return d.GetAllParams(b); }},
        {"GetMsgEx", [&](char *b) {
             // Reading takes the message away, so a new one is queued for each call; otherwise the
             // second call would find nothing and the comparison would fail.
             ostrelsim_queue_message(0, "a message of some length");
             return d.GetMsgEx(b);
         }},
        {"GetResponse", [&](char *b) {
             // As with the message, the reply is used up by reading it and has to be posted again
             // each time.
             d.PostCommand("ECHO a posted reply");
             return d.GetResponse(b);
         }},
        {"ListFiles", [&](char *b) { return d.ListFiles("*", b); }},
    };
    for (const Writer &w : writers) {
        Guarded full(8192);
        // ListFiles returns a count and the others return 0, so any result that is not negative
        // counts as success.
        ASSERT_GE(w.call(full.data()), 0) << w.name;
        std::string whole = full.text();
        ASSERT_FALSE(whole.empty()) << w.name;
        // The sizes cover no room at all, a few characters, and one 16-byte list record with and
        // without a spare character. With 3, the reply "MEM 0100 ..." must come out as "MEM".
        for (size_t filler : {size_t(0), size_t(1), size_t(3), size_t(16), size_t(17)}) {
            Guarded small(filler);
            // The result is ignored on purpose: what counts is the guard behind the buffer and the
            // text in it.
            w.call(small.data());
            EXPECT_TRUE(small.guardIntact()) << w.name << " with " << filler << " characters";
            // Lists keep whole entries only; every other text is cut at the buffer's end.
            if (std::string(w.name) != "ListFiles" && std::string(w.name) != "GetAllIPAddress") {
                EXPECT_EQ(small.text(), whole.substr(0, filler)) << w.name;
            }
        }
    }

    // ViewFile takes the length from the caller, zero included.
    for (int32_t len : {1, 2, 10}) {
        std::string buf(static_cast<size_t>(len) + 32, 'G');
        EXPECT_EQ(d.ViewFile("HELLO", buf.data(), len), len - 1);
        EXPECT_EQ(buf[static_cast<size_t>(len) - 1], '\0');
        EXPECT_EQ(buf.substr(static_cast<size_t>(len)), std::string(32, 'G'));
    }
    std::string buf(10, 'G');
    // With length 0 there is no room even for the terminating zero, so the call must fail and
    // leave the buffer untouched.
    EXPECT_EQ(d.ViewFile("HELLO", buf.data(), 0), -1);
    EXPECT_EQ(buf, std::string(10, 'G'));
}

TEST_F(SimTest, ListFilesWritesSixteenByteRecords) {
    open();
    std::string list = linklibs::makeBuffer(8192, ' ');
    // An empty pattern lists every file on the current drive.
    int32_t count = d.ListFiles("", list.data());
    ASSERT_EQ(count, 5);
    auto recs = records(list, count);
    EXPECT_EQ(recs[0].first, "CFGS");
    EXPECT_EQ(recs[1].first, "HELLO");
    // HELLO has two lines of 21 characters, each stored with CR and LF: 2 * (21 + 2) = 46. The
    // number fills seven places and the eighth is blank because the file is not packed.
    EXPECT_EQ(recs[1].second, "     46 "); // size right-aligned, then the packed flag
    EXPECT_EQ(recs[2].first, "PROC_DEM");
    // The terminating zero follows directly after the fifth record, at offset 80.
    EXPECT_EQ(list[16 * 5], '\0');

    struct Case {
        const char *pattern;
        std::vector<std::string> names;
    };
    // The names of the two dated files change from day to day, so the expected lists take them
    // from the first listing. Patterns ignore case, "?" stands for one character and "*" may stand
    // for none, as "H?LLO*" shows.
    const Case cases[] = {
        {"*.*", {"CFGS", "HELLO", "PROC_DEM", recs[3].first, recs[4].first}},
        {"p*", {"PROC_DEM", recs[3].first, recs[4].first}},
        {"?ELLO", {"HELLO"}},
        {"H?LLO*", {"HELLO"}},
        {"B:*", {"CFGS", "DATA", "LOG"}},
        {"Z*", {}},
    };
    for (const Case &c : cases) {
        list = linklibs::makeBuffer(8192, ' ');
        int32_t n = d.ListFiles(c.pattern, list.data());
        std::vector<std::string> names;
        for (auto &r : records(list, n))
            names.push_back(r.first);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    list = linklibs::makeBuffer(8192, ' ');
    ASSERT_EQ(d.ListFiles("B:DATA", list.data()), 1);
    EXPECT_EQ(list.substr(8, 8), "     65P");

    // The dated files carry today's and yesterday's date digits: the last digit of the
    // year, the month and the day.
    const auto day = [](int back) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        t.tm_mday -= back;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        std::mktime(&t);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d", &t);
        // Skipping three characters turns 20261214 into 61214, which with a three-letter prefix
        // fills the eight characters of a name.
        return std::string(text + 3);
    };
    // Midnight may have passed since the listing: then its day is one further back.
    EXPECT_TRUE(recs[3].first == "PRE" + day(0) || recs[3].first == "PRE" + day(1)) << recs[3].first;
    EXPECT_TRUE(recs[4].first == "PFC" + day(1) || recs[4].first == "PFC" + day(2)) << recs[4].first;

    // Only whole records that fit in the buffer.
    Guarded two(32 + 5);
    EXPECT_EQ(d.ListFiles("", two.data()), 2);
    EXPECT_TRUE(two.guardIntact());

    // The current drive decides where plain names and patterns look.
    for (const char *drive : {"b", "C", "A:"})
        EXPECT_EQ(d.ChgDrv(drive), 0) << drive;
    // Refused are a letter that is no drive, an empty name and two letters. The accepted forms
    // above are one letter in either case, with or without a colon.
    for (const char *drive : {"D", "", "AB"})
        EXPECT_EQ(d.ChgDrv(drive), -1) << drive;
    ASSERT_EQ(d.ChgDrv("B"), 0);
    list = linklibs::makeBuffer(8192, ' ');
    // D* finds DATA, which is on B, and TYPE finds LOG there without a drive in the name.
    EXPECT_EQ(d.ListFiles("D*", list.data()), 1);
    EXPECT_EQ(send("TYPE LOG"), "boot ok");
}

TEST_F(SimTest, FileTransferWithPcFiles) {
    open();
    TempDir dir;
    // The three lines end in LF, in CR LF and in nothing. Each becomes one record, hence the
    // result 3, and each is stored with CR LF.
    std::string pc = dir.write("data.txt", "a\nbb\r\nccc");
    EXPECT_EQ(d.SendFile(pc.c_str(), "NEWFILE", 0, 0), 3);
    std::string view(200, ' ');
    view.back() = '\0';
    // The blank after the name is ignored. The length is 3 + 4 + 5 = 12, counting CR LF on every
    // line.
    EXPECT_EQ(d.ViewFile("NEWFILE ", view.data(), 200), 12);
    EXPECT_EQ(linklibs::bufferText(view), "a\r\nbb\r\nccc\r\n");

    EXPECT_EQ(d.RecvFile("newfile", dir.file("back.txt").c_str()), 3);
    EXPECT_EQ(TempDir::read(dir.file("back.txt")), "a\r\nbb\r\nccc\r\n");

    // Fixed record length, a long name cut to eight characters, the packed flag.
    EXPECT_EQ(d.SendFile(pc.c_str(), "longername.txt", 1, 2), 3);
    std::string list = linklibs::makeBuffer(8192, ' ');
    ASSERT_EQ(d.ListFiles("LONGERNA", list.data()), 1);
    EXPECT_EQ(list.substr(0, 16), "longerna     12P");
    EXPECT_EQ(send("TYPE longerna"), "a |bb|cc");

    // Sending again replaces the file.
    std::string other = dir.write("other.txt", "one line\n");
    EXPECT_EQ(d.SendFile(other.c_str(), "NEWFILE", 0, 0), 1);
    EXPECT_EQ(send("TYPE NEWFILE"), "one line");

    // The parameter file is built from the parameters.
    EXPECT_EQ(d.SetParameter(5, "x=y"), 0);
    // One record for each parameter from 0 to 99, so 100. The value set just before must already
    // be in it.
    EXPECT_EQ(d.RecvFile("CFGS", dir.file("cfgs.txt").c_str()), 100);
    std::string cfgs = TempDir::read(dir.file("cfgs.txt"));
    EXPECT_EQ(cfgs.substr(0, 10), "Par  0=1\r\n");
    EXPECT_NE(cfgs.find("\r\nPar  5=x=y\r\nPar  6=12:00\r\n"), std::string::npos);
    EXPECT_NE(cfgs.find("\r\nPar 20=OSTREL T1\r\n"), std::string::npos);
    EXPECT_EQ(cfgs.substr(cfgs.size() - 10), "Par 99=0\r\n");
    list = linklibs::makeBuffer(8192, ' ');
    ASSERT_EQ(d.ListFiles("CFGS", list.data()), 1);
    // The size in the listing has to follow the parameters too: it must equal the length of the
    // file just received. stoul skips the blanks in front of the number.
    EXPECT_EQ(std::stoul(list.substr(8, 7)), cfgs.size());

    struct Bad {
        const char *what;
        std::function<int32_t()> call;
        int32_t error;
    };
    // The code tells which side refused: 7 for the PC file or folder, 4 for an argument that
    // cannot be used, 6 for a file missing on the terminal.
    const std::vector<Bad> bad = {
        {"missing PC file", [&] { return d.SendFile(dir.file("none").c_str(), "X", 0, 0); }, 7},
        {"PC folder", [&] { return d.SendFile(dir.file("").c_str(), "X", 0, 0); }, 7},
        {"bad terminal name", [&] { return d.SendFile(pc.c_str(), "a/b", 0, 0); }, 4},
        {"empty terminal name", [&] { return d.SendFile(pc.c_str(), "   ", 0, 0); }, 4},
        {"parameter file", [&] { return d.SendFile(pc.c_str(), "CFGS", 0, 0); }, 4},
        {"record length", [&] { return d.SendFile(pc.c_str(), "X", 0, -1); }, 4},
        {"missing terminal file", [&] { return d.RecvFile("NONE", dir.file("n").c_str()); }, 6},
        {"PC path is a folder", [&] { return d.RecvFile("HELLO", dir.file("").c_str()); }, 7},
        {"no such PC folder", [&] { return d.RecvFile("HELLO", dir.file("no/such").c_str()); }, 7},
        {"view missing", [&] { return d.ViewFile("NONE", view.data(), 200); }, 6},
        {"delete missing", [&] { return d.DeleFile("NONE"); }, 6},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(b.call(), -1) << b.what;
        EXPECT_EQ(lastError(), b.error) << b.what;
    }
    // A failed RecvFile must not leave an empty file behind on the PC.
    EXPECT_FALSE(fs::exists(dir.file("n")));

    EXPECT_EQ(d.DeleFile("NEWFILE"), 0);
    EXPECT_EQ(d.ViewFile("NEWFILE", view.data(), 200), -1);
}

TEST_F(SimTest, ClockAndParameters) {
    open();
    std::string buf = linklibs::makeBuffer(130, '-');
    ASSERT_EQ(d.GetDate(buf.data()), 0);
    // Seven digits: the weekday from 0 for Sunday to 6, then year, month and day with two digits
    // each.
    std::string date(linklibs::bufferText(buf));
    ASSERT_EQ(date.size(), 7u);
    EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(date[0], '6');

    EXPECT_EQ(d.SetDate("1261214"), 0); // a Monday
    buf = linklibs::makeBuffer(130, '-');
    ASSERT_EQ(d.GetDate(buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "1261214");
    EXPECT_EQ(d.SetDate("0270228"), 0);
    buf = linklibs::makeBuffer(130, '-');
    d.GetDate(buf.data());
    EXPECT_EQ(linklibs::bufferText(buf), "0270228"); // 28 February 2027 is a Sunday

    EXPECT_EQ(d.SetTime("093015"), 0);
    buf = linklibs::makeBuffer(130, '-');
    ASSERT_EQ(d.GetTime(buf.data()), 0);
    // The clock goes on running, so the seconds are left out of the comparison and just the length
    // of the text is checked.
    EXPECT_EQ(linklibs::bufferText(buf).substr(0, 4), "0930");
    EXPECT_EQ(linklibs::bufferText(buf).size(), 6u);

    // Refused in turn: month 13, 30 February, a digit too few, weekday 7, a letter, and an empty
    // text.
    for (const char *bad : {"1261314", "1260230", "126121", "7261214", "1a61214", ""})
        EXPECT_EQ(d.SetDate(bad), -1) << bad;
    for (const char *bad : {"240000", "126000", "120060", "1200", "12:00:"})
        EXPECT_EQ(d.SetTime(bad), -1) << bad;

    EXPECT_EQ(d.SetParameter(99, "last value"), 0);
    buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetParameter(99, buf.data()), 0);
    EXPECT_EQ(linklibs::bufferText(buf), "last value");
    EXPECT_EQ(send("CFG 99"), "CFG 99 last value");
    EXPECT_EQ(d.GetParameter(100, buf.data()), -1);
    EXPECT_EQ(d.GetParameter(-1, buf.data()), -1);
    // The parameter file holds one parameter a line, so a line break inside a value would split it
    // into two lines.
    EXPECT_EQ(d.SetParameter(3, "two\r\nlines"), -1);

    // Each terminal keeps its own clock and parameters.
    ASSERT_EQ(d.ChgTerminal(2), 0);
    buf = linklibs::makeBuffer(130, '-');
    d.GetParameter(99, buf.data());
    // Parameter 99 was changed on the first terminal; here it still has its initial value.
    EXPECT_EQ(linklibs::bufferText(buf), "0");
}

TEST_F(SimTest, VersionsTimeOutsAndRecordedSettings) {
    // The versions, time-outs and settings in this test are reached without opening a channel
    // first.
    Guarded a(16), b(16);
    EXPECT_EQ(d.GetDorvcVersion(a.data()), 0);
    EXPECT_EQ(d.GetVel58cVersion(b.data()), 0);
    EXPECT_EQ(a.text(), "3.0.0");
    EXPECT_EQ(b.text(), "1.1.0");
    ostrelsim_set_versions("2.8.2", "1.0.9");
    Guarded c(16), e(16);
    d.GetDorvcVersion(c.data());
    d.GetVel58cVersion(e.data());
    EXPECT_EQ(c.text(), "2.8.2");
    EXPECT_EQ(e.text(), "1.0.9");
    // The reset brings the standard version numbers back.
    ostrelsim_reset();
    Guarded f(16);
    d.GetDorvcVersion(f.data());
    EXPECT_EQ(f.text(), "3.0.0");

    EXPECT_EQ(d.Get232TimeOut(), 2);
    EXPECT_EQ(d.GetWinSockTimeOut(), 2);
    EXPECT_EQ(d.Set232TimeOut(17), 0);
    // Zero is a valid time-out. The refused -1 that follows must leave it in place, as the last
    // read shows.
    EXPECT_EQ(d.SetWinSockTimeOut(0), 0);
    EXPECT_EQ(d.SetWinSockTimeOut(-1), -1);
    EXPECT_EQ(d.Get232TimeOut(), 17);
    EXPECT_EQ(d.GetWinSockTimeOut(), 0);

    d.SetKeyRec(5);
    d.SetKeyRecStr("K\x01");
    d.EnableMeter(-1);
    EXPECT_EQ(d.SetPassword("s3cret"), 0);
    EXPECT_TRUE(logHas("SetKeyRec(5)"));
    EXPECT_TRUE(logHas("SetKeyRecStr(\"K\\x01\")"));
    EXPECT_TRUE(logHas("EnableMeter(-1)"));
    // The log shows the password as three asterisks, and the check below makes sure that its text
    // is nowhere else in the log either.
    EXPECT_TRUE(logHas("SetPassword(\"***\") = 0"));
    EXPECT_EQ(callLog().find("s3cret"), std::string::npos);
}

TEST_F(SimTest, CallLogLinesAndFailures) {
    open();
    // Clearing the log here removes the calls made by open, so the comparison below can name every
    // line.
    ostrelsim_clear_log();
    // In the log, quotes and backslashes get a backslash in front, and the bytes 01 and E9 are
    // written as hex escapes; the reply itself keeps them unchanged.
    EXPECT_EQ(send("ECHO \"q\"\\\x01\xE9"), "\"q\"\\\x01\xE9");
    EXPECT_EQ(d.ChgTerminal(3), -1);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"SendCommand(\"ECHO \\\"q\\\"\\\\\\x01\\xE9\") = 0",
                                                      "ChgTerminal(3) = -1"}));

    // Ordered failures queue up for each function: the first call gives -7, the second 3, and the
    // third works normally again.
    ostrelsim_fail_next("SendCommand", -7);
    ostrelsim_fail_next("SendCommand", 3);
    std::string buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.SendCommand("DIR", buf.data()), -7);
    EXPECT_EQ(buf, linklibs::makeBuffer(130, '-')); // nothing else happened
    EXPECT_EQ(d.SendCommand("DIR", buf.data()), 3);
    EXPECT_EQ(send("ECHO ok"), "ok");
    EXPECT_TRUE(logHas("SendCommand(\"DIR\") = -7"));
    ostrelsim_fail_next("GetDorvcVersion", -1);
    ostrelsim_fail_next("DeleFile", -1);
    Guarded version(16);
    EXPECT_EQ(d.GetDorvcVersion(version.data()), -1);
    EXPECT_EQ(version.text(), std::string(16, '-'));
    EXPECT_EQ(d.DeleFile("HELLO"), -1);
    EXPECT_EQ(send("TYPE B:LOG"), "boot ok");
    EXPECT_NE(send("TYPE HELLO").substr(0, 1), "<"); // the failed delete did not delete

    // The log holds the last 10,000 calls; the reader gets what fits.
    ostrelsim_clear_log();
    for (int i = 0; i < 10050; ++i)
        d.Get232TimeOut();
    // This is call 10,051 since the log was cleared, so the oldest 51 are gone and 9,999 time-out
    // lines stand before it.
    d.ChgTerminal(1);
    auto lines = logLines();
    EXPECT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.back(), "ChgTerminal(1) = 0");
    // A null buffer of size 0 asks for the length alone: 9,999 lines of 20 characters and one of
    // 19 make 199,999.
    size_t full = ostrelsim_call_log(nullptr, 0);
    EXPECT_EQ(full, 9999 * std::string("Get232TimeOut() = 2\n").size() + std::string("ChgTerminal(1) = 0\n").size());
    Guarded part(10);
    // The size 11 includes the terminating zero, so ten characters are copied, while the result is
    // still the full length.
    EXPECT_EQ(ostrelsim_call_log(part.data(), 11), full);
    EXPECT_EQ(part.text(), "Get232Time");
    EXPECT_TRUE(part.guardIntact());
    ostrelsim_clear_log();
    EXPECT_EQ(ostrelsim_call_log(nullptr, 0), 0u);
}

TEST_F(SimTest, NetworkAddressesAndPorts) {
    Guarded local(128);
    ASSERT_EQ(d.GetLocalIPAddress(local.data()), 0);
    // SetIPAddress serves as the check that the text just read is a well-formed address.
    EXPECT_EQ(d.SetIPAddress(local.text().c_str()), 0) << local.text();

    Guarded all(200);
    ASSERT_EQ(d.GetAllIPAddress(all.data()), 0);
    std::string text = all.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '|');
    EXPECT_NE(text.find("127.0.0.1|"), std::string::npos);
    // Every address ends in "|", the last one included, so the loop reaches them all and stops
    // when no bar is left.
    for (size_t at = 0, bar; (bar = text.find('|', at)) != std::string::npos; at = bar + 1)
        EXPECT_EQ(d.SetIPAddress(text.substr(at, bar - at).c_str()), 0) << text;

    struct Case {
        const char *address;
        int32_t result;
    };
    const Case cases[] = {{"192.168.1.5", 0}, {"0.0.0.0", 0},  {"255.255.255.255", 0}, {"256.1.1.1", -1},
                          {"1.2.3", -1},      {"1.2.3.4.5", -1}, {"a.b.c.d", -1},      {"", -1},
                          {"1..2.3", -1},     {"1.2.3.4 ", -1}, {"-1.2.3.4", -1},     {"0001.2.3.4", -1}};
    // Both functions must judge an address alike: four parts from 0 to 255, with no blanks and no
    // part as long as "0001".
    for (const Case &c : cases) {
        EXPECT_EQ(d.SetIPAddress(c.address), c.result) << c.address;
        EXPECT_EQ(d.ChangeAdapter(c.address), c.result) << c.address;
    }
    for (auto [port, result] : {std::pair{0, -1}, {1, 0}, {8499, 0}, {65535, 0}, {65536, -1}, {-5, -1}})
        EXPECT_EQ(d.SetRemoteUDPPort(port), result) << port;

    // The adapter chosen here is the address that GetLocalIPAddress reports from now on.
    EXPECT_EQ(d.ChangeAdapter("10.0.0.7"), 0);
    Guarded chosen(30);
    d.GetLocalIPAddress(chosen.data());
    EXPECT_EQ(chosen.text(), "10.0.0.7");
}

// The console lays the "X" reply out by its tag letters; do the same here.
static std::vector<std::string> byTags(const std::string &reply) {
    // The text before the first tag needs a line of its own, so the list starts with an empty one.
    std::vector<std::string> lines{""};
    for (char c : reply) {
        // A tag letter opens a new line and stays at its head: "N1F2.10" becomes "N1" and "F2.10".
        // This works as long as no value contains one of these capitals, which is why the hex
        // digits in the expected reply are small.
        if (std::string_view("AMGSTECNFU").find(c) != std::string_view::npos)
            lines.emplace_back();
        lines.back() += c;
    }
    return lines;
}

TEST_F(SimTest, EthernetBoxCommands) {
    std::string buf = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.LvxCommand("X", buf.data()), -1); // no channel yet
    open(6, 0);
    ASSERT_EQ(d.LvxCommand(" X ", buf.data()), 0);
    EXPECT_EQ(byTags(std::string(linklibs::bufferText(buf))),
              (std::vector<std::string>{"Lanvex", "A192.168.1.50", "M0.0.0.0", "G192.168.1.1", "S255.255.255.0",
                                        "T8499", "E00:0e:c6:51:20:7a", "C57600,8,n,1", "N1", "F2.10", "Urs232"}));

    // Gives the reply text, or the result code in angle brackets when the call fails, so that both
    // can be compared in one line.
    auto lvx = [&](const char *command) {
        std::string b = linklibs::makeBuffer(150, '-');
        int32_t r = d.LvxCommand(command, b.data());
        return r == 0 ? std::string(linklibs::bufferText(b)) : "<" + std::to_string(r) + ">";
    };
    EXPECT_EQ(lvx("M10.0.0.7"), "OK");
    // "%" saves the settings made so far. The new M comes before it and outlives the reset below,
    // while T8500 comes after it and is lost.
    EXPECT_EQ(lvx("%"), "OK");
    EXPECT_EQ(lvx("T8500"), "OK");
    EXPECT_EQ(lvx("T"), "T8500");
    EXPECT_EQ(lvx("A300.1.1.1"), "<-1>");
    EXPECT_EQ(lvx("T70000"), "<-1>");
    EXPECT_EQ(lvx("Q"), "<-1>");
    EXPECT_EQ(d.LvxReset(), 0); // unsaved changes are lost
    EXPECT_EQ(lvx("T"), "T8499");
    EXPECT_EQ(lvx("M"), "M10.0.0.7");

    // Terminals behind the box answer as on a serial line.
    EXPECT_EQ(send("CFG 0"), "CFG 00 1");
    ASSERT_EQ(d.InitCOMM(1, 3, 9600, 0), 0x3F8);
    // On a serial port there is no box to reset.
    EXPECT_EQ(d.LvxReset(), -1);
}

TEST_F(SimTest, ModemDialling) {
    EXPECT_EQ(d.DialNumber("ATZ", "0123456", 30), -1); // no channel
    open();
    struct Case {
        const char *init, *number;
        int32_t timeOut, result;
    };
    // The time-out may be 0 to 120, and the init string may be empty but must otherwise begin with
    // AT. A busy number gives -2 instead of -1. A CR or LF inside the init string is refused,
    // since a CR would end the command and the rest would run as a dial of its own.
    const Case cases[] = {
        {"ATZ", "0123456", 30, 0}, {"", "0123456", 0, 0},   {"at&f", "+39 02 1234", 120, 0},
        {"ATZ", "0123456", 121, -1}, {"ATZ", "0123456", -1, -1}, {"ATZ", "", 30, -1},
        {"ZZ", "0123456", 30, -1},   {"ATZ", "abc", 30, -1},     {"ATZ", "5550000", 30, -2},
        {"ATZ\rATDT5550000", "0123456", 30, -1}, {"ATZ\n", "0123456", 30, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.DialNumber(c.init, c.number, c.timeOut), c.result) << c.init << " " << c.number << " " << c.timeOut;
    EXPECT_EQ(d.HangUp(), 0);
    // The first HangUp ended the call, so the second has nothing to end and reports error 11.
    EXPECT_EQ(d.HangUp(), -1);
    EXPECT_EQ(lastError(), 11);
}

TEST_F(SimTest, AllParametersAtOnce) {
    open();
    // Both ways of writing a line are accepted, with and without "Par", and so are both line
    // endings.
    EXPECT_EQ(d.SetAllParams("Par  7=seven\r\n12=twelve\n"), 0);
    EXPECT_EQ(send("CFG 7"), "CFG 07 seven");
    EXPECT_EQ(send("CFG 12"), "CFG 12 twelve");
    EXPECT_EQ(d.SetAllParams("8=eight\n100=x\n"), -1);
    EXPECT_EQ(send("CFG 8"), "CFG 08 17:30"); // all or nothing
    std::string all = linklibs::makeBuffer(4000, '-');
    EXPECT_EQ(d.GetAllParams(all.data()), 0);
    EXPECT_NE(linklibs::bufferText(all).find("Par  7=seven\r\n"), std::string::npos);
}

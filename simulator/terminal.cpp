// What a simulated terminal does: its command set, its files and its parameters.
#include "simulator/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ostrelsim {

namespace {

// ASCII letters only and no locale: 'a' (97) becomes 'A' (65), and bytes above 127 pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Takes the first word off s and leaves the rest in s with its outer blanks gone, so "  DIR  B:* "
// returns "DIR" and leaves "B:*". Once nothing is left both are empty, which is why callers test
// args.empty() to detect surplus arguments.
std::string_view nextWord(std::string_view &s) {
    s = trimBlanks(s);
    size_t end = s.find_first_of(" \t");
    std::string_view w = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : trimBlanks(s.substr(end));
    return w;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = upper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A hexadecimal number of at most 8 digits.
std::optional<uint32_t> hexNumber(std::string_view s) {
    // Eight digits fill exactly 32 bits, so v cannot overflow below. Leading zeros count towards
    // the length.
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

std::optional<int> decimalNumber(std::string_view s) {
    // Six digits keep v at 999999 at most, well inside an int. A sign is refused like any other
    // non-digit.
    if (s.empty() || s.size() > 6)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

Reply ok(std::string text) { return Reply{true, NoError, std::move(text)}; }
Reply err(int32_t error) { return Reply{false, error, {}}; }

// Always shows 16 bytes, as 32 digits without blanks after the address. A dump that starts near
// the end of memory wraps round to address 0.
std::string memoryDump(const Terminal &t, uint32_t address) {
    static const char hex[] = "0123456789ABCDEF";
    char text[48];
    std::snprintf(text, sizeof text, "MEM %04X ", address);
    std::string out(text);
    for (uint32_t i = 0; i < 16; ++i) {
        uint8_t b = t.memory[(address + i) % MemorySize];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// With an address alone this is a read; with digits after it the bytes are written first and the
// dump then shows the new content. Everything is checked before the copy, so a refused command
// leaves memory as it was.
Reply memCommand(Terminal &t, std::string_view args) {
    auto address = hexNumber(nextWord(args));
    if (!address || *address >= MemorySize)
        return err(BadArgument);
    std::string bytes;
    std::string digits;
    // Blanks may stand anywhere among the digits, since pairs are formed only after they are
    // dropped: "1 23 4" is the bytes 12 and 34.
    for (char c : args)
        if (c != ' ' && c != '\t')
            digits += c;
    if (digits.size() % 2)
        return err(BadArgument);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = hexDigit(digits[i]), lo = hexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return err(BadArgument);
        bytes += static_cast<char>(hi * 16 + lo);
    }
    // A write may end exactly at the last byte but never wraps, unlike the dump. The address is
    // already below MemorySize, so the sum cannot overflow.
    if (*address + bytes.size() > MemorySize)
        return err(BadArgument);
    std::copy(bytes.begin(), bytes.end(), t.memory.begin() + *address);
    return ok(memoryDump(t, *address));
}

std::string parameterLine(int n, const std::string &value) {
    char head[16];
    std::snprintf(head, sizeof head, "CFG %02d ", n);
    return head + value;
}

// Without a value it reports the parameter, with one it stores it first. nextWord has trimmed the
// value, so blanks inside it survive but outer ones do not, and an empty value cannot be set here
// because it reads as a query.
Reply cfgCommand(Terminal &t, std::string_view args) {
    auto n = decimalNumber(nextWord(args));
    if (!n || *n >= ParamCount)
        return err(BadArgument);
    if (!args.empty()) {
        if (!validParameterValue(args))
            return err(BadArgument);
        t.params[static_cast<size_t>(*n)] = args;
    }
    return ok(parameterLine(*n, t.params[static_cast<size_t>(*n)]));
}

// Takes a date, a date and a time, or both in one clock text; without arguments it only reports
// the clock.
Reply dateCommand(Terminal &t, std::string_view args) {
    std::string_view date = nextWord(args);
    std::string_view time = nextWord(args);
    if (!args.empty())
        return err(BadArgument);
    // The console's clock text "wyymmddhhmmss" counts the weekday from 1 (Sunday) to 7.
    std::string dateOfClock;
    if (date.size() == 13 && time.empty()) {
        if (date[0] < '1' || date[0] > '7')
            return err(BadArgument);
        // The terminal's own date counts the weekday one lower than the clock text:
        // "3yymmddhhmmss" becomes the date "2yymmdd" and the time "hhmmss".
        dateOfClock = std::string(1, static_cast<char>(date[0] - 1)) + std::string(date.substr(1, 6));
        time = date.substr(7);
        // From here date is a view into dateOfClock, which is why that string is declared outside
        // this block: it must outlive the calls below.
        date = dateOfClock;
    }
    // Date and time are tried on a copy, so a good date followed by a bad time changes nothing.
    // Only the clock offset is taken over.
    Terminal trial = t;
    if (!date.empty() && !setTerminalDate(trial, date))
        return err(BadArgument);
    if (!time.empty() && !setTerminalTime(trial, time))
        return err(BadArgument);
    t.clockOffset = trial.clockOffset;
    return ok("DATE " + terminalDate(t) + " " + terminalTime(t));
}

Reply dirCommand(Terminal &t, std::string_view args) {
    std::string_view pattern = nextWord(args);
    auto files = listFiles(t, pattern);
    if (!files || !args.empty())
        return err(BadArgument);
    // listFiles has already refused letters other than A to C, so the drive is valid here: "b:*"
    // gives 1, and the reply begins with "B:".
    int drive = pattern.size() >= 2 && pattern[1] == ':' ? upper(pattern[0]) - 'A' : t.drive;
    std::string out(1, static_cast<char>('A' + drive));
    out += ':';
    for (const Listed &f : *files)
        out += ' ' + f.name;
    if (files->empty())
        out += " no files";
    return ok(out);
}

// Returns the file as one line, with '|' where a line break separates two lines: "A\r\nB\r\n"
// becomes "A|B". The final break adds no '|'.
Reply typeCommand(Terminal &t, std::string_view args) {
    auto ref = parseFileName(t, args);
    if (!ref)
        return err(BadArgument);
    auto file = readFile(t, *ref);
    if (!file)
        return err(FileNotFound);
    std::string out;
    out.reserve(file->text.size());
    std::string_view text = file->text;
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        if (!out.empty())
            out += '|';
        out += text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return ok(out);
}

// The whole argument is taken as the name, so a second word makes it invalid, because names hold
// no blanks. The parameter file is not stored on a drive and cannot be deleted.
Reply delCommand(Terminal &t, std::string_view args) {
    auto ref = parseFileName(t, args);
    if (!ref || isParameterFile(ref->name))
        return err(BadArgument);
    auto &files = t.drives[static_cast<size_t>(ref->drive)];
    auto it = std::find_if(files.begin(), files.end(), [&](const TermFile &f) { return equalNoCase(f.name, ref->name); });
    if (it == files.end())
        return err(FileNotFound);
    files.erase(it);
    return ok("OK");
}

Reply copyCommand(Terminal &t, std::string_view args) {
    auto from = parseFileName(t, nextWord(args));
    auto to = parseFileName(t, nextWord(args));
    if (!from || !to || !args.empty())
        return err(BadArgument);
    // readFile hands back a copy, so storing cannot disturb the source even when both names are on
    // one drive or are the same. The parameter file may be the source; storeFile refuses it as the
    // target.
    auto file = readFile(t, *from);
    if (!file)
        return err(FileNotFound);
    if (int32_t e = storeFile(t, *to, file->text, file->packed, file->records); e != NoError)
        return err(e);
    return ok("OK");
}

Reply spaceCommand(Terminal &t) {
    std::string out;
    for (int d = 0; d < DriveCount; ++d) {
        char part[40];
        // The min keeps the unsigned subtraction from wrapping if a drive holds more than its
        // capacity; 0 is shown then.
        std::snprintf(part, sizeof part, "%s%c:%zu", d ? " " : "", 'A' + d,
                      DriveCapacity[d] - std::min(DriveCapacity[d], usedBytes(t, d)));
        out += part;
    }
    return ok(out);
}

} // namespace

// The device modes in which address 0 is accepted and stands for the world's direct terminal. In
// the others terminalAt finds nobody at 0.
bool zeroAddressMode(int device) { return device == 3 || device == 4 || device == 6; }

// The pointer leads into the world's own table, so changes made through it are lasting. Null means
// nobody is at that address.
Terminal *terminalAt(World &w, int address, bool zeroAllowed) {
    if (address == 0) {
        if (!zeroAllowed)
            return nullptr;
        address = w.direct;
    }
    auto it = w.terminals.find(address);
    return it == w.terminals.end() ? nullptr : &it->second;
}

// Decides from the terminal's behaviour whether this call gets an answer. On false the error is
// already recorded in the call, so the caller only has to return.
bool exchange(Call &call, Terminal &t) {
    // A garbled answer is retried until the time-out, as silence is.
    if (t.behaviour == Behaviour::Faulty) {
        call.silence();
        call.fail(Checksum);
        return false;
    }
    bool answers = t.behaviour != Behaviour::Silent;
    if (t.behaviour == Behaviour::Intermittent) {
        // The flag is read before it is flipped, so an intermittent terminal answers every other
        // exchange, starting with whatever answerNext held.
        answers = t.answerNext;
        t.answerNext = !answers;
    }
    if (!answers) {
        call.silence();
        call.fail(NoAnswer);
        return false;
    }
    call.answeredBy(t);
    return true;
}

// The checks go from the near end to the far end: channel, route, address, then the terminal's
// behaviour. An intermittent terminal's turn is therefore used up only by calls that really reach
// it.
Terminal *selectedTerminal(Call &call) {
    World &w = call.world();
    if (!w.lib.channel.open) {
        call.fail(ChannelClosed);
        return nullptr;
    }
    if (!routeUp(call))
        return nullptr;
    Terminal *t = terminalAt(w, w.lib.channel.address, zeroAddressMode(w.lib.channel.device));
    if (!t) {
        // An address with nobody there costs the caller the same silence as a terminal that does
        // not answer; only the error number differs.
        call.silence();
        call.fail(NoTerminal);
        return nullptr;
    }
    return exchange(call, *t) ? t : nullptr;
}

// flashCommand sees the line first and may take it whole. Otherwise the first word selects the
// command, in either case of letters, and a leading '@' is accepted for MEM and CFG alone. Those
// two and a plain ECHO also work in the boot loader.
Reply runCommand(World &, Terminal &t, std::string_view command) {
    std::string_view line = trimBlanks(command);
    if (Reply flash; flashCommand(t, line, flash))
        return flash;
    std::string_view args = line;
    std::string_view verb = nextWord(args);
    bool boot = !verb.empty() && verb[0] == '@';
    if (boot)
        verb.remove_prefix(1);
    // Room for seven letters, the length of "OFFLINE", the longest word known here. A longer word
    // must be refused before the loop copies it.
    char word[8] = {};
    if (verb.empty() || verb.size() >= sizeof word)
        return err(UnknownCommand);
    for (size_t i = 0; i < verb.size(); ++i)
        word[i] = upper(verb[i]);
    std::string_view w(word, verb.size());

    if (w == "MEM")
        return memCommand(t, args);
    if (w == "CFG")
        return cfgCommand(t, args);
    if (w == "ECHO" && !boot) {
        // The text after the word, exactly as sent.
        std::string_view rest = command;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // Works on the command as received, not on the trimmed line, so trailing blanks survive.
        // The word and a single space go: "ECHO  hi " returns " hi ".
        rest.remove_prefix(std::min(rest.size(), size_t(4)));
        if (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        return ok(std::string(rest));
    }
    if (boot)
        return err(UnknownCommand);
    static constexpr std::string_view known[] = {"DIR", "TYPE", "DEL", "DATE", "ONLINE", "OFFLINE", "SPACE", "COPY"};
    // Unknown words are sorted out before the boot loader check, so a misspelt command gets
    // UnknownCommand in both states and InBootLoader is reported just for real commands.
    if (std::find(std::begin(known), std::end(known), w) == std::end(known))
        return err(UnknownCommand);
    if (t.bootLoader)
        return err(InBootLoader);
    if (w == "DIR")
        return dirCommand(t, args);
    if (w == "TYPE")
        return typeCommand(t, args);
    if (w == "DEL")
        return delCommand(t, args);
    if (w == "DATE")
        return dateCommand(t, args);
    if (w == "COPY")
        return copyCommand(t, args);
    if (w == "SPACE")
        return args.empty() ? spaceCommand(t) : err(BadArgument);
    // Only ONLINE and OFFLINE get this far, so one comparison below settles the new state.
    if (!args.empty())
        return err(BadArgument);
    t.online = w == "ONLINE";
    return ok(t.online ? "!ONLINE" : "!OFFLINE");
}

// ---- files ----------------------------------------------------------------------------------

std::optional<FileRef> parseFileName(const Terminal &t, std::string_view text) {
    text = trimBlanks(text);
    FileRef ref;
    ref.drive = t.drive;
    // A drive prefix overrides the current drive and does not count towards the name's length:
    // "b:X" is the name "X" on drive 1.
    if (text.size() >= 2 && text[1] == ':') {
        char d = upper(text[0]);
        if (d < 'A' || d > 'C')
            return std::nullopt;
        ref.drive = d - 'A';
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > MaxNameLength)
        return std::nullopt;
    // The unsigned type matters: bytes above 127 then compare greater than '~' and are refused,
    // instead of being negative. The colon in the set rejects a second drive prefix.
    for (unsigned char c : text)
        if (c <= ' ' || c > '~' || std::strchr(":*?/\\|\"<>", c))
            return std::nullopt;
    ref.name = text;
    return ref;
}

// This name is reserved on every drive and in any case of letters. Its content is made from the
// parameters, so code that changes drives has to test for it first.
bool isParameterFile(std::string_view name) { return equalNoCase(name, "CFGS"); }

// No value means a bad drive letter; a pattern that matches nothing gives an empty list.
std::optional<std::vector<Listed>> listFiles(Terminal &t, std::string_view pattern) {
    pattern = trimBlanks(pattern);
    int drive = t.drive;
    if (pattern.size() >= 2 && pattern[1] == ':') {
        char d = upper(pattern[0]);
        if (d < 'A' || d > 'C')
            return std::nullopt;
        drive = d - 'A';
        pattern.remove_prefix(2);
    }
    // wildcardMatch treats the dot as an ordinary character, so "*.*" would miss names without
    // one.
    if (pattern.empty() || pattern == "*.*")
        pattern = "*";
    std::vector<Listed> out;
    // The parameter file shows up first on whichever drive is listed, though no drive stores it.
    if (wildcardMatch(pattern, "CFGS"))
        out.push_back(Listed{"CFGS", parameterFileSize(t), false});
    for (const TermFile &f : t.drives[static_cast<size_t>(drive)])
        if (wildcardMatch(pattern, f.name))
            out.push_back(Listed{f.name, f.text.size(), f.packed});
    return out;
}

// The pointer leads into the drive's vector: adding or erasing a file there may invalidate it.
TermFile *findFile(Terminal &t, const FileRef &ref) {
    auto &files = t.drives[static_cast<size_t>(ref.drive)];
    auto it = std::find_if(files.begin(), files.end(), [&](const TermFile &f) { return equalNoCase(f.name, ref.name); });
    return it == files.end() ? nullptr : &*it;
}

std::optional<TermFile> readFile(Terminal &t, const FileRef &ref) {
    if (isParameterFile(ref.name))
        return TermFile{"CFGS", parameterFileText(t), false, ParamCount};
    if (TermFile *f = findFile(t, ref))
        return *f;
    return std::nullopt;
}

// Unlike parseFileName, which refuses a name that is too long, this cuts it to MaxNameLength, not
// counting a drive prefix. A null name gives no value.
std::optional<FileRef> terminalFileName(const Terminal &t, const char *name) {
    if (!name)
        return std::nullopt;
    std::string_view s(name);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    size_t prefix = s.size() >= 2 && s[1] == ':' ? 2 : 0;
    return parseFileName(t, s.substr(0, prefix + MaxNameLength));
}

int32_t roomFor(Terminal &t, const FileRef &ref, size_t bytes) {
    if (isParameterFile(ref.name))
        return BadArgument;
    TermFile *old = findFile(t, ref);
    // The file about to be replaced counts as free space. With a capacity of 1000, 900 used and an
    // old file of 300, a new one of 400 just fits: 600 + 400 = 1000.
    size_t used = usedBytes(t, ref.drive) - (old ? old->text.size() : 0);
    return used + bytes > DriveCapacity[ref.drive] ? DriveFull : NoError;
}

// Nothing changes unless roomFor agrees. Replacing a file keeps the spelling of the name it was
// first stored under.
int32_t storeFile(Terminal &t, const FileRef &ref, std::string text, bool packed, int32_t records) {
    if (int32_t e = roomFor(t, ref, text.size()); e != NoError)
        return e;
    TermFile *old = findFile(t, ref);
    if (old) {
        old->text = std::move(text);
        old->packed = packed;
        old->records = records;
    } else {
        t.drives[static_cast<size_t>(ref.drive)].push_back(TermFile{ref.name, std::move(text), packed, records});
    }
    return NoError;
}

std::string parameterFileText(const Terminal &t) {
    std::string out;
    out.reserve(ParamCount * 16);
    for (int n = 0; n < ParamCount; ++n) {
        char head[16];
        // The extra blank keeps the head at seven characters for one and two digits alike, "Par
        // 7=" and "Par 12=". parameterFileSize counts on that width.
        std::snprintf(head, sizeof head, n < 10 ? "Par  %d=" : "Par %d=", n);
        out += head;
        out += t.params[static_cast<size_t>(n)];
        out += "\r\n";
    }
    return out;
}

// Must stay in step with parameterFileText, whose length it gives without building the text. An
// empty value takes 9 bytes, "9600" takes 13.
size_t parameterFileSize(const Terminal &t) {
    size_t size = 0;
    for (const std::string &value : t.params)
        size += 7 + value.size() + 2; // "Par nn=" or "Par  n=", the value, CR LF
    return size;
}

// Matches greedily and goes back only to the latest '*', which is enough because an earlier one
// never needs to take more. For "*AB" and "AAB" the first A matches, B fails on the second A, the
// star takes one character, and the rest then fits.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Let the star swallow one more character of the name and try again from just behind
            // it.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

size_t usedBytes(const Terminal &t, int drive) {
    size_t used = 0;
    for (const TermFile &f : t.drives[static_cast<size_t>(drive)])
        used += f.text.size();
    return used;
}

// A last line without CR LF still counts, while a final CR LF opens no further record: "A\r\nB"
// and "A\r\nB\r\n" are both 2, and empty text is 0.
int32_t countRecords(std::string_view text) {
    int32_t records = 0;
    while (!text.empty()) {
        ++records;
        size_t end = text.find("\r\n");
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return records;
}

// Every line comes out ending in CR LF, including a last one that had no line end. A positive
// recordLength makes all lines that long: with 5, "AB" gets three blanks and "ABCDEFG" is cut to
// "ABCDE".
std::string toTerminalText(std::string_view pcText, int32_t recordLength, int32_t *records) {
    std::string out;
    out.reserve(pcText.size() + pcText.size() / 16);
    int32_t count = 0;
    while (!pcText.empty()) {
        size_t end = pcText.find('\n');
        std::string_view line = pcText.substr(0, end);
        pcText = end == std::string_view::npos ? std::string_view() : pcText.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (recordLength > 0) {
            std::string fixed(line.substr(0, static_cast<size_t>(recordLength)));
            fixed.resize(static_cast<size_t>(recordLength), ' ');
            out += fixed;
        } else {
            out += line;
        }
        out += "\r\n";
        ++count;
    }
    if (records)
        *records = count;
    return out;
}

bool validParameterValue(std::string_view value) {
    // The explicit length of 3 brings the NUL into the set. A line break inside a value would
    // split its line in the parameter file.
    return value.size() <= MaxParamLength && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool parseDottedQuad(std::string_view text) {
    int parts = 0;
    while (true) {
        size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // At most three digits, so v stays below 1000. The empty part also catches a leading,
        // doubled or trailing dot.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        int v = 0;
        for (char c : part)
            v = v * 10 + (c - '0');
        if (v > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    // The loop runs to the end of the text, so five parts fail here just as three do.
    return parts == 4;
}

std::string boxSettings(const EthernetBox &box) {
    std::string out = "Lanvex";
    // The order comes from BoxTags, not from the map, and tags without a field are left out.
    for (char tag : BoxTags) {
        auto it = box.fields.find(tag);
        if (it != box.fields.end())
            out += tag + it->second;
    }
    return out;
}

} // namespace ostrelsim

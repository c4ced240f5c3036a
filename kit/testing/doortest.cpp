// The door under test: a child process with the caller's socket as COM1's handle, the clock
// control's socket, its standard error on a pipe and its monitor in the test's scratch folder.
// One thread: every wait polls the door's descriptors itself, draws what came on the caller's
// screen and looks again, until what it waits for is there or its time is up.
#include "kit/testing/doortest.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/cp437.h"
#include "platform/pckeys.h"

// The door's execve takes this, so the door inherits the environment the test has at the moment of
// the fork, with any change a test made to it before.
extern char** environ;

namespace {

// The size of the caller's terminal: the emulator is created with it, and takeScreen and report
// walk the same numbers. `cells_` of the snapshot is allocated from them too, so they must not
// differ between those places.
constexpr int screenColumns = 80, screenRows = 25;
// The descriptors the door is given: the caller's socket (COM1's handle) and the clock control.
constexpr int callerHandle = 3, clockHandle = 4;
// How many of the newest received bytes a failure report prints. The count is of raw bytes, before
// printableBytes makes some of them longer.
constexpr std::size_t lastBytesShown = 400;
// A wait looks at the door at least this often (for its end, which no descriptor tells).
constexpr std::chrono::milliseconds pollSlice{20};

// Encodes one code point by its range, six bits to each following byte. U+00E9 takes the second
// case: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9. U+2502, a box line, takes
// the third and gives E2 94 82. A value above U+10FFFF is not checked for.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// A code page 437 byte as the caller's terminal shows it.
std::string glyph(unsigned char c) {
    // The parameter must be an unsigned char: a plain char from 0x80 up can be negative and would
    // index before the table.
    return utf8(cp437::glyphs[c]);
}

// Bytes below 0x80 pass through as they are, control characters included, so line ends and escapes
// survive. From 0x80 up each byte becomes its glyph's UTF-8 form: 0x82 comes out as é, two bytes
// long. The result can therefore be longer than the input, and positions in one do not fit the
// other.
std::string fromCp437(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += b < 0x80 ? std::string(1, c) : glyph(b);
    }
    return out;
}

// UTF-8 the test wrote, as the code page 437 bytes a PC terminal sends.
std::string toCp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // decodeUtf8 moves `i` on past the character it read; the loop has no step of its own.
        char32_t cp = cp437::decodeUtf8(text.data(), text.size(), i);
        int byte = cp437::fromUnicode(cp);
        // A character without a code page 437 byte stops the test here instead of being replaced,
        // since a substitute would make the door receive keys the test did not write.
        if (byte < 0)
            throw DoorTestFailure("doortest: code page 437 has no character U+" +
                                  std::to_string(static_cast<unsigned>(cp)) + " in \"" +
                                  std::string(text) + "\"");
        out += static_cast<char>(byte);
    }
    return out;
}

// Bytes a test's report can show on one screen: code page 437 as its glyphs, controls named.
std::string printableBytes(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 27) {
            out += "␛";
        } else if (b == '\n') {
            // The name of the line feed is followed by a real one, so the report breaks its lines
            // where the door did. A bell, byte 7, takes the hexadecimal case below and shows as
            // \x07.
            out += "\\n\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20 || b == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += b < 0x80 ? std::string(1, c) : glyph(b);
        }
    }
    return out;
}

// What an ANSI terminal sends over the line for the key. The numbers of the function keys have
// gaps: F5 is 15, F6 to F10 are 17 to 21, F11 and F12 are 23 and 24, so they cannot be computed
// from the key's position. With no default label a compiler that warns about switches can point at
// a key added to the enum and forgotten here.
const char* keySequence(TestKey key) {
    switch (key) {
    case TestKey::Enter: return "\r";
    case TestKey::Escape: return "\x1b";
    case TestKey::Backspace: return "\x08";
    case TestKey::Tab: return "\t";
    case TestKey::Up: return "\x1b[A";
    case TestKey::Down: return "\x1b[B";
    case TestKey::Right: return "\x1b[C";
    case TestKey::Left: return "\x1b[D";
    case TestKey::Home: return "\x1b[H";
    case TestKey::End: return "\x1b[F";
    case TestKey::PageUp: return "\x1b[5~";
    case TestKey::PageDown: return "\x1b[6~";
    case TestKey::Insert: return "\x1b[2~";
    case TestKey::Delete: return "\x1b[3~";
    case TestKey::F1: return "\x1bOP";
    case TestKey::F2: return "\x1bOQ";
    case TestKey::F3: return "\x1bOR";
    case TestKey::F4: return "\x1bOS";
    case TestKey::F5: return "\x1b[15~";
    case TestKey::F6: return "\x1b[17~";
    case TestKey::F7: return "\x1b[18~";
    case TestKey::F8: return "\x1b[19~";
    case TestKey::F9: return "\x1b[20~";
    case TestKey::F10: return "\x1b[21~";
    case TestKey::F11: return "\x1b[23~";
    case TestKey::F12: return "\x1b[24~";
    }
    return "";
}

// The key as the PC keyboard's BIOS stores it: ASCII code, then scan code.
std::pair<std::uint8_t, std::uint8_t> biosKey(TestKey key) {
    // Cursor and function keys have no ASCII code, so they carry 0 and are told apart by the scan
    // code alone. F11 and F12 are listed by name because their scan codes do not go on from F10's.
    switch (key) {
    case TestKey::Enter: return {13, pcScan::enter};
    case TestKey::Escape: return {27, pcScan::esc};
    case TestKey::Backspace: return {8, pcScan::backspace};
    case TestKey::Tab: return {9, pcScan::tab};
    case TestKey::Up: return {0, pcScan::up};
    case TestKey::Down: return {0, pcScan::down};
    case TestKey::Right: return {0, pcScan::right};
    case TestKey::Left: return {0, pcScan::left};
    case TestKey::Home: return {0, pcScan::home};
    case TestKey::End: return {0, pcScan::end};
    case TestKey::PageUp: return {0, pcScan::pageUp};
    case TestKey::PageDown: return {0, pcScan::pageDown};
    case TestKey::Insert: return {0, pcScan::insert};
    case TestKey::Delete: return {0, pcScan::del};
    case TestKey::F11: return {0, pcScan::f11};
    case TestKey::F12: return {0, pcScan::f12};
    default: break;
    }
    // Reached by F1 to F10. It counts the key's distance from F1 and adds it to F1's scan code, so
    // F3 gives pcScan::f1 + 2. This needs the ten keys to stand next to each other, in order, in
    // TestKey.
    int n = static_cast<int>(key) - static_cast<int>(TestKey::F1);
    return {0, static_cast<std::uint8_t>(pcScan::f1 + n)};
}

// A character's key on the US keyboard (its scan code, 0 when it has none).
std::uint8_t scanOf(char c) {
    // Each row lists its characters without and with Shift, and the position in the row gives the
    // scan code: the third character of a row has firstScan + 2, whichever of the two strings it
    // was found in. The loop measures `plain` and indexes both, so `shifted` must be at least as
    // long.
    for (const PcKeyboardRow& row : pcKeyboardRows)
        for (std::size_t i = 0; i < row.plain.size(); ++i)
            if (row.plain[i] == c || row.shifted[i] == c)
                return static_cast<std::uint8_t>(row.firstScan + i);
    return 0;
}

// The PC colour (0 to 15) of one of the terminal's ANSI colour numbers.
int pcColour(int ansi) {
    // ANSI counts red as 1 and blue as 4, the PC the other way round, so the low three bits go
    // through a table and the bright bit is carried over. ANSI 1 (red) gives 4, ANSI 9 (bright
    // red) gives 4 + 8 = 12, and ANSI 3 gives 6, the PC's brown.
    static constexpr std::array<int, 8> fromAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    return fromAnsi[static_cast<std::size_t>(ansi & 7)] + (ansi & 8);
}

std::string lastOf(const std::string& text, std::size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

void setNonBlocking(int fd) {
    // The present flags are read first and kept; setting O_NONBLOCK alone would clear the others.
    // readInto depends on this mode: it reads until the descriptor has nothing more, and a
    // blocking one would hang there.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A TCP connection on the loopback, both ends: what a host holds after it accepted its caller.
std::pair<int, int> loopbackPair() {
    // Close-on-exec on each socket keeps another program the test starts from inheriting an end. A
    // stray copy would hold the line open after hangUp closed its own.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    // The port is left at 0, so the system picks a free one and tests can run side by side.
    // getsockname then writes the chosen port back into `address`, which the connect below uses.
    if (listener < 0 || bind(listener, any, sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, any, &length) != 0) {
        if (listener >= 0) close(listener);
        throw DoorTestFailure(std::string("doortest: no loopback socket: ") + std::strerror(errno));
    }
    int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can play both parts because the listener's backlog completes the connection:
    // connect returns before accept4 has been called.
    if (caller < 0 || connect(caller, any, sizeof address) != 0) {
        close(listener);
        if (caller >= 0) close(caller);
        throw DoorTestFailure(std::string("doortest: no loopback call: ") + std::strerror(errno));
    }
    int host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (host < 0) {
        close(caller);
        throw DoorTestFailure(std::string("doortest: no loopback call: ") + std::strerror(errno));
    }
    // Without this the system may hold back a small write until an earlier one is acknowledged,
    // and single keys would reach the door late and in clumps.
    int one = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {caller, host};
}

// Takes CR, LF and CR LF each as one line end, and returns the lines as UTF-8. "a\r\n\r\nb" gives
// "a", an empty line and "b". A last line without an end is kept, while an end at the very end of
// the bytes adds no empty line after it.
std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(fromCp437(line));
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(fromCp437(line));
    return lines;
}

std::string readWhole(const std::filesystem::path& path) {
    // A file that is not there or cannot be opened reads as empty, with no error. The log relies
    // on it: a wait may ask for the log before the door has created it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWhole(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out what the stream still buffers, so a failed open, a full disk and a
    // refused write all end in this one test. An error in creating the folder above is passed over
    // for the same reason: the open then fails and is reported here.
    if (!out.flush()) throw DoorTestFailure("doortest: cannot write " + path.string());
}

// --- drop files: the caller's fields, the rest as a host would fill them ------------------

std::string dosLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += toCp437(line) + "\r\n";
    return out;
}

std::string firstWord(const std::string& name) {
    // Without a blank, find gives npos and the whole name is the first word.
    return name.substr(0, name.find(' '));
}

std::string afterFirstWord(const std::string& name) {
    std::size_t blank = name.find(' ');
    // Everything after the first blank counts as the last name: "Test Caller Two" splits into
    // "Test" and "Caller Two". A name of one word gives an empty last name, which still takes its
    // line in the drop file.
    return blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

std::string doorSys(const TestCaller& c) {
    // A reader finds these 52 fields by their line number, so a line added or dropped in the
    // middle would shift each one after it. The time left stands there twice, in seconds and in
    // minutes: 60 minutes are written as 3600 and 60. ANSI is told twice as well, as GR or NG and
    // further down as Y or N, and the two must agree.
    std::string rate = std::to_string(c.rate);
    return dosLines({c.remote ? "COM1:" : "COM0:",
                     rate,
                     "8",
                     std::to_string(c.node),
                     rate,
                     "Y",
                     "N",
                     "Y",
                     "Y",
                     c.name,
                     "Springfield, IL",
                     "555-123-4567",
                     "555-765-4321",
                     "",
                     std::to_string(c.securityLevel),
                     "12",
                     "12/21/26",
                     std::to_string(c.minutesLeft * 60),
                     std::to_string(c.minutesLeft),
                     c.ansi ? "GR" : "NG",
                     "23",
                     "Y",
                     "1",
                     "1",
                     "12/31/99",
                     "7",
                     "Z",
                     "12",
                     "87",
                     "0",
                     "5000",
                     "01/01/70",
                     "C:\\BBS\\MAIN\\",
                     "C:\\BBS\\GEN\\",
                     "Jim Sysop",
                     c.name,
                     "00:00",
                     "Y",
                     c.ansi ? "Y" : "N",
                     "Y",
                     "7",
                     "0",
                     "12/21/26",
                     "10:15",
                     "09:40",
                     "999",
                     "3",
                     "1024",
                     "8192",
                     "Test caller",
                     "5",
                     "17"});
}

std::string door32Sys(const TestCaller& c) {
    // The second line is the descriptor of the caller's socket, and it must be the number the
    // child puts the socket on before execve, which is why both use callerHandle. The first line
    // is 2 for a telnet line and 0 for a local session; the handle is written in either case.
    return dosLines({c.remote ? "2" : "0", std::to_string(callerHandle), std::to_string(c.rate),
                     "doortest host", "1", c.name, c.name, std::to_string(c.securityLevel),
                     std::to_string(c.minutesLeft), c.ansi ? "1" : "0", std::to_string(c.node)});
}

// RBBS's graphics values: 0 plain, 2 ANSI colour.
std::string dorinfo(const TestCaller& c) {
    // The caller's name takes two lines here, split at its first blank. A local session is COM0 at
    // 0 BAUD, whatever rate the test's caller has.
    return dosLines({"The Test BBS", "Jim", "Sysop", c.remote ? "COM1" : "COM0",
                     (c.remote ? std::to_string(c.rate) : std::string("0")) + " BAUD,N,8,1", "0",
                     firstWord(c.name), afterFirstWord(c.name), "Springfield, IL",
                     c.ansi ? "2" : "0", std::to_string(c.securityLevel),
                     std::to_string(c.minutesLeft), "-1"});
}

std::string chainTxt(const TestCaller& c) {
    // The time left is in seconds with two decimals, padded with blanks in front: 60 minutes
    // become "    3600.00". The two lines for a remote caller and the rate change together, so a
    // local session shows 0 in all three.
    return dosLines({"1",
                     c.name,
                     c.name,
                     "",
                     "30",
                     "M",
                     "0",
                     "12/21/26",
                     "80",
                     "25",
                     std::to_string(c.securityLevel),
                     "0",
                     "0",
                     c.ansi ? "1" : "0",
                     c.remote ? "1" : "0",
                     "    " + std::to_string(c.minutesLeft * 60) + ".00",
                     "C:\\WWIV\\GFILES\\",
                     "C:\\WWIV\\DATA\\",
                     "DOORTEST.LOG",
                     c.remote ? std::to_string(c.rate) : std::string("0"),
                     c.remote ? "1" : "0",
                     "The Test BBS",
                     "Jim Sysop",
                     "0",
                     "0",
                     "0",
                     "0",
                     "0",
                     "0",
                     "0",
                     "8N1"});
}

} // namespace

// --- the folder ------------------------------------------------------------------------------

TestFolder::TestFolder(const std::filesystem::path& sample) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as none. mkdtemp replaces the six X in place, so `name` holds the
    // real folder's path afterwards and has to be a writable string.
    std::string name = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/doortest-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        throw DoorTestFailure("doortest: no scratch folder in " + name + ": " +
                              std::strerror(errno));
    scratch_ = name;
    // The door gets a folder below the scratch one. Its logs and monitor sockets lie beside that
    // folder, so they do not turn up among the door's own files.
    path_ = scratch_ / "door";
    std::error_code error;
    if (sample.empty())
        std::filesystem::create_directory(path_, error);
    else
        std::filesystem::copy(sample, path_, std::filesystem::copy_options::recursive, error);
    if (error) {
        std::filesystem::remove_all(scratch_, error);
        throw DoorTestFailure("doortest: cannot copy the sample folder " + sample.string() + ": " +
                              error.message());
    }
}

TestFolder::~TestFolder() {
    // The error goes into a variable nobody reads, because a throw out of a destructor would end
    // the whole test program. The doors' logs lie in this folder and go with it, so a door should
    // be destroyed before its folder, as happens when the folder is declared first.
    std::error_code error;
    std::filesystem::remove_all(scratch_, error);
}

bool TestFolder::exists(std::string_view name) const {
    return std::filesystem::exists(path_ / name);
}

std::string TestFolder::read(std::string_view name) const {
    return readWhole(path_ / name);
}

std::vector<std::string> TestFolder::lines(std::string_view name) const {
    return splitLines(read(name));
}

void TestFolder::write(std::string_view name, std::string_view bytes) const {
    writeWhole(path_ / name, bytes);
}

// Rewrites the first line whose first word is the keyword, in any mix of upper and lower case, and
// appends a line when there is none. With keyword STATFORE and value 14, "Statfore 7\r\nMono\r\n"
// becomes "STATFORE 14\r\nMono\r\n". A missing file reads as empty and is created with that one
// line.
void TestFolder::setKeyword(std::string_view file, std::string_view keyword,
                            std::string_view value) const {
    std::string text = read(file);
    std::string wanted = toCp437(std::string(keyword) + " " + std::string(value));
    // Only a to z are changed; code page 437 letters such as é must match byte for byte.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    std::string key = upper(std::string(keyword));
    std::string out;
    bool set = false;
    for (std::size_t at = 0; at < text.size();) {
        // `end` is where the line's text stops and `next` where the following line starts. Keeping
        // the two apart lets the loop copy the line end as it was, be it CR LF, LF or CR, or
        // nothing on the last line.
        std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::size_t next = end;
        if (next < text.size() && text[next] == '\r') ++next;
        if (next < text.size() && text[next] == '\n') ++next;
        std::string line = text.substr(at, end - at);
        std::size_t lead = line.find_first_not_of(' ');
        std::string word = lead == std::string::npos ? std::string() : line.substr(lead);
        // Leading blanks are ignored for the match, and the word runs to the next blank; a tab
        // does not end it. Once a line has been set, later lines with the same keyword stay as
        // they are. A line such as "; STATFORE 7" has ";" as its word and is left alone.
        bool match = !set && upper(word.substr(0, word.find(' '))) == key;
        out += match ? wanted : line;
        set = set || match;
        out += text.substr(end, next - end);
        at = next;
    }
    if (!set) {
        // The file's last line may have no end; without this the new line would be glued to it.
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
        out += wanted + "\r\n";
    }
    write(file, out);
}

// --- the screen ------------------------------------------------------------------------------

TestScreen::TestScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Columns and rows count from 1, while `cells_` is stored row by row from 0: on an 80-column
// screen, column 3 of row 2 is index 1 * 80 + 2 = 82. An empty screen, 0 by 0, has no valid
// position, so each request on it throws.
const TestCell& TestScreen::cell(int column, int row) const {
    if (column < 1 || column > columns_ || row < 1 || row > rows_)
        throw DoorTestFailure("doortest: no cell at column " + std::to_string(column) + ", row " +
                              std::to_string(row) + " of a " + std::to_string(columns_) + "x" +
                              std::to_string(rows_) + " screen");
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

std::string TestScreen::row(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column)
        text += utf8(cell(column, row).character);
    // On a row of blanks find_last_not_of gives npos, which wraps to 0 when 1 is added, and the
    // row is an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string TestScreen::text() const {
    std::string all;
    for (int r = 1; r <= rows_; ++r)
        all += row(r) + "\n";
    return all;
}

bool TestScreen::contains(std::string_view text) const {
    // Rows are searched one at a time, so a text that wraps from one row to the next is not found.
    // Untouched cells count as blanks, and a search for blanks alone can succeed on an empty
    // screen.
    for (int r = 1; r <= rows_; ++r) {
        std::string whole; // with its trailing blanks, for a prompt that ends in one
        for (int column = 1; column <= columns_; ++column)
            whole += utf8(cell(column, r).character);
        if (whole.find(text) != std::string::npos) return true;
    }
    return false;
}

// --- the door ------------------------------------------------------------------------------

struct TestDoor::Door {
    TestFolder* folder = nullptr;
    // A placeholder until the constructor moves the test's settings in; an empty program path is
    // refused there.
    TestStart start{std::filesystem::path()};
    std::string name; // node1, node2 ... in the scratch folder
    std::filesystem::path logPath, monitorPath;
    pid_t pid = -1;
    // Set once, by checkEnd, when the process has been reaped. `exitCode` means something only
    // after that; the sockets and the pipe may still hold bytes to read.
    bool ended = false;
    int exitCode = -1;
    // The test's own ends, owned here. -1 means not open: readInto sets it when the other side has
    // closed, hangUp when the test closes the line, and `monitor` has it until the sysop's first
    // key.
    int caller = -1, clock = -1, errors = -1, monitor = -1;

    std::string received;    // every byte, as received
    std::string shown;       // the text shown (expect's stream)
    // Moves forward only: expect puts it just behind the text it found, so the same words must be
    // shown again to be found again. The text before it stays in `shown`.
    std::size_t shownAt = 0; // where expect looks from
    std::string stderrText;
    std::string clockIn;
    std::string monitorIn;
    std::string lastFrame;      // the monitor's last frame message
    std::string monitorRefused; // the monitor's line when it refused the attach

    VTerm* vt = nullptr;
    VTermScreen* vtScreen = nullptr;
    TestScreen screen{screenColumns, screenRows};
    // What the visible text is in the middle of: nothing, an escape, a control sequence.
    enum class Parse { Text, Escape, Sequence } parse = Parse::Text;

    ~Door() {
        // Closes and frees, but does not end the process; the destructor of TestDoor has seen to
        // that before. It also cleans up when the TestDoor constructor throws halfway, which is
        // why the constructor hands its descriptors over early.
        for (int fd : {caller, clock, errors, monitor})
            if (fd >= 0) close(fd);
        if (vt != nullptr) vterm_free(vt);
    }

    void draw(std::string_view bytes) {
        // A BBS terminal clears its screen on a form feed; code page 437 is drawn as its glyphs.
        std::string forTerminal;
        // First pass, for the emulator, which was set to read UTF-8. The high bytes have to be
        // translated for it; sent raw they would be taken for broken UTF-8.
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            if (b == 12)
                forTerminal += "\x1b[2J\x1b[H";
            else if (b >= 0x80)
                forTerminal += glyph(b);
            else
                forTerminal += c;
        }
        vterm_input_write(vt, forTerminal.data(), forTerminal.size());
        // Second pass, for the text that expect searches. `parse` lives in the Door because a read
        // can end in the middle of a sequence, and the rest comes with the next call.
        // "\x1b[1;32mHi" adds "Hi". A cursor move adds nothing, so words placed at different spots
        // of the screen run together in `shown`.
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            switch (parse) {
            case Parse::Text:
                // A carriage return and the other controls are dropped, so a CR LF comes out as
                // one '\n'. A backspace does not take back the character before it.
                if (b == 27)
                    parse = Parse::Escape;
                else if (b == '\n' || b == 12)
                    shown += '\n';
                else if (b >= 0x20 && b != 0x7F)
                    shown += b < 0x80 ? std::string(1, c) : glyph(b);
                break;
            case Parse::Escape: parse = b == '[' ? Parse::Sequence : Parse::Text; break;
            case Parse::Sequence:
                // A control sequence ends with the first byte from 0x40 to 0x7E; digits and
                // semicolons lie below that range and are skipped.
                if (b >= 0x40 && b <= 0x7E) parse = Parse::Text;
                break;
            }
        }
    }

    void takeScreen() {
        VTermPos cursor{};
        // The emulator counts from 0 and the test's screen from 1, hence the two additions.
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
        screen.cursorRow_ = cursor.row + 1;
        screen.cursorColumn_ = cursor.col + 1;
        for (int row = 0; row < screenRows; ++row)
            for (int column = 0; column < screenColumns; ++column) {
                VTermScreenCell c{};
                vterm_screen_get_cell(vtScreen, VTermPos{row, column}, &c);
                TestCell& cell =
                    screen.cells_[static_cast<std::size_t>(row * screenColumns + column)];
                // A cell nothing was drawn in has no character; it becomes a blank so that rows
                // keep their columns.
                cell.character = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
                // Light grey on black stands for the terminal's default colours, and also for a
                // colour given as RGB, which has no number in the PC's sixteen.
                int fg = 7, bg = 0;
                if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg))
                    fg = pcColour(c.fg.indexed.idx);
                if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
                    bg = pcColour(c.bg.indexed.idx);
                // Bold is added before the swap so that it belongs to the text's own colour. Bold
                // red is 4, then 12; reversed on black it becomes foreground 0 and background 12,
                // which the mask below cuts to 4, since a PC background has eight colours. The
                // test for below 8 keeps a colour that is bright already from being raised twice.
                if (c.attrs.bold && fg < 8) fg += 8;
                if (c.attrs.reverse) std::swap(fg, bg);
                cell.foreground = fg;
                cell.background = bg & 7;
                cell.blink = c.attrs.blink != 0;
            }
    }

    bool checkEnd() {
        if (ended || pid < 0) return ended;
        int status = 0;
        // waitpid can report an end once and then forgets the process, so the result is stored and
        // later calls answer from `ended`. WNOHANG makes this a look and not a wait.
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        ended = true;
        // A door killed by a signal gets 128 plus its number, as a shell reports it: SIGKILL, 9,
        // gives 137.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    // Reads what the door's descriptors hold, waiting up to `wait` for the first of it.
    void serve(std::chrono::milliseconds wait) {
        std::array<pollfd, 4> fds{};
        int n = 0;
        // Closed descriptors are left out, since poll would otherwise report the closed end again
        // and again. With none left, poll simply sleeps for `wait`, so a loop that waits for the
        // door's end does not spin.
        for (int fd : {caller, errors, clock, monitor})
            if (fd >= 0) fds[static_cast<std::size_t>(n++)] = pollfd{fd, POLLIN, 0};
        int ready = poll(fds.data(), static_cast<nfds_t>(n), static_cast<int>(wait.count()));
        if (ready > 0) {
            // One ready descriptor is enough to read all that are open; those with nothing to give
            // return at once because they are non-blocking.
            if (caller >= 0)
                readInto(caller, [this](std::string_view b) {
                    received += b;
                    draw(b);
                });
            if (errors >= 0) readInto(errors, [this](std::string_view b) { stderrText += b; });
            if (clock >= 0) readInto(clock, [this](std::string_view b) { clockIn += b; });
            if (monitor >= 0) {
                readInto(monitor, [this](std::string_view b) { monitorIn += b; });
                takeMonitorMessages();
            }
        }
        // Comes after the reading, yet the door may have written between the two. A caller that
        // sees `ended` must therefore still look at the descriptors before it treats the output as
        // complete.
        checkEnd();
    }

    // Reads what is there; at the peer's end the descriptor is closed (and set to -1).
    template <typename Take> void readInto(int& fd, Take take) {
        char buffer[16384];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                take(std::string_view(buffer, static_cast<std::size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // Reached at the end of the stream (0 bytes) and on other errors, such as a connection
            // reset. `fd` is a reference to the Door's member, so the -1 is seen by the waits that
            // ask whether the line is gone.
            close(fd);
            fd = -1;
            return;
        }
    }

    // Takes whole messages off the front of `monitorIn`: a type byte, four length bytes with the
    // lowest first, then the body. A frame of 80 by 25 cells has a body of 8 + 4000 = 4008 bytes,
    // so its length bytes are A8 0F 00 00 and it is complete at 4013. Types other than 'F' and 'R'
    // are removed unread.
    void takeMonitorMessages() {
        constexpr std::size_t header = 5;
        while (monitorIn.size() >= header) {
            std::uint32_t length = 0;
            for (std::size_t i = 0; i < 4; ++i)
                length |= static_cast<std::uint32_t>(static_cast<unsigned char>(monitorIn[1 + i]))
                          << (8 * i);
            // The rest has not arrived; what is there stays for the next call. The other way out
            // is the loop's end, with less than a header left.
            if (monitorIn.size() < header + length) return;
            // Each frame replaces the one before, so a picture that was overtaken within one read
            // cannot be seen by a test.
            if (monitorIn[0] == 'F') lastFrame = monitorIn.substr(header, length);
            if (monitorIn[0] == 'R') monitorRefused = monitorIn.substr(header, length);
            monitorIn.erase(0, header + length);
        }
    }

    // Sends it all; what went wrong, or empty.
    std::string sendAll(int fd, std::string_view bytes, const char* what) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed line into an error to report; a SIGPIPE would
            // by default end the test program.
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The door reads slowly: let it, and keep reading what it sends meanwhile.
                serve(pollSlice);
                continue;
            }
            return std::string("doortest: cannot send ") + what + ": " + std::strerror(errno);
        }
        return {};
    }
};

namespace {

// The door's command line: the machine's settings the test needs, the author's, then the door's
// own words.
std::vector<std::string> commandLine(const TestDoor::Door& d) {
    const TestStart& s = d.start;
    std::vector<std::string> args{s.program.string(),
                                  "--console=none",
                                  "--clock=" + s.clock,
                                  "--clock-control=" + std::to_string(clockHandle),
                                  "--log=" + d.logPath.string(),
                                  "--monitor=" + d.monitorPath.string()};
    // A local session has no caller's line, as a host starts one.
    if (s.caller.remote) args.push_back("--com1=fd:" + std::to_string(callerHandle));
    args.insert(args.end(), s.settings.begin(), s.settings.end());
    args.emplace_back("--");
    // Words given by the test replace both defaults, so a test that sets them must name the node
    // and the drop folder itself if the door needs them. Without them, node 2 with the drop folder
    // NODE2 gives /N2 /PNODE2; the path is relative to the door's folder, where the child starts.
    if (s.words) {
        args.insert(args.end(), s.words->begin(), s.words->end());
    } else {
        args.push_back("/N" + std::to_string(s.caller.node));
        if (!s.dropFolder.empty()) args.push_back("/P" + s.dropFolder);
    }
    return args;
}

std::string dropFileName(const TestStart& s) {
    switch (s.dropFile) {
    case TestDropFile::DoorSys: return "DOOR.SYS";
    case TestDropFile::Door32Sys: return "DOOR32.SYS";
    // The node's number is part of the name: node 2 gets DORINFO2.DEF. The other three have fixed
    // names, so doors running at once in one folder need drop folders of their own to keep theirs
    // apart.
    case TestDropFile::Dorinfo: return "DORINFO" + std::to_string(s.caller.node) + ".DEF";
    case TestDropFile::ChainTxt: return "CHAIN.TXT";
    }
    return {};
}

std::string dropFileText(const TestStart& s) {
    switch (s.dropFile) {
    case TestDropFile::DoorSys: return doorSys(s.caller);
    case TestDropFile::Door32Sys: return door32Sys(s.caller);
    case TestDropFile::Dorinfo: return dorinfo(s.caller);
    case TestDropFile::ChainTxt: return chainTxt(s.caller);
    }
    return {};
}

} // namespace

TestDoor::TestDoor(TestFolder& folder, TestStart start) : door_(std::make_unique<Door>()) {
    Door& d = *door_;
    d.folder = &folder;
    d.start = std::move(start);
    // Counts the doors started in this folder, not the caller's node number; it gives each door a
    // log and a monitor socket of its own.
    d.name = "node" + std::to_string(++folder.doors_);
    d.logPath = folder.scratch_ / (d.name + ".log");
    d.monitorPath = folder.scratch_ / (d.name + ".sock");
    if (d.start.program.empty()) throw DoorTestFailure("doortest: no door program to start");
    // The child changes to the door's folder before execve, where a relative path would point
    // somewhere else.
    d.start.program = std::filesystem::absolute(d.start.program);
    // Checked here because a failure after the fork could be told only through the exit code and
    // the error pipe.
    if (access(d.start.program.c_str(), X_OK) != 0)
        throw DoorTestFailure("doortest: the door " + d.start.program.string() +
                              " is no program to run: " + std::strerror(errno));
    std::filesystem::path drop = folder.path();
    if (!d.start.dropFolder.empty()) drop /= d.start.dropFolder;
    // Written before the fork, so the file is complete when the door looks for it. It goes over a
    // drop file of that name copied from the sample folder.
    writeWhole(drop / dropFileName(d.start), dropFileText(d.start));

    d.vt = vterm_new(screenRows, screenColumns);
    vterm_set_utf8(d.vt, 1);
    d.vtScreen = vterm_obtain_screen(d.vt);
    vterm_screen_reset(d.vtScreen, 1);

    auto [caller, host] = loopbackPair();
    int clockPair[2];
    int errorPipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, clockPair) != 0 ||
        pipe2(errorPipe, O_CLOEXEC) != 0) {
        close(caller);
        close(host);
        throw DoorTestFailure(std::string("doortest: ") + std::strerror(errno));
    }
    // The arguments, their pointers and the folder's name are prepared before the fork, because
    // the child of a program with threads must not allocate memory. `argv` points into the strings
    // of `args`, which must not change from here on.
    std::vector<std::string> args = commandLine(d);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string where = folder.path().string();
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child: system calls only, up to the door's own start.
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies takes its doors with it
        // The parent may have died before prctl took effect, and then no signal would come. A
        // changed parent number shows that, and the child gives up.
        if (getppid() != parent) _exit(127);
        // Ignored signals and the signal mask survive an execve, so without this the door would
        // run with whatever the test program had set. Numbers that cannot be changed, such as
        // SIGKILL, are refused without harm.
        for (int number = 1; number < NSIG; ++number)
            signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDWR);
        // Copies at 100 and above come first because an original may itself sit on 0 to 4, where a
        // dup2 would overwrite it before it was used. It also avoids a dup2 of a descriptor onto
        // itself, which would leave its close-on-exec mark set and lose it at the execve.
        int moved[] = {fcntl(host, F_DUPFD, 100), fcntl(clockPair[1], F_DUPFD, 100),
                       fcntl(errorPipe[1], F_DUPFD, 100), fcntl(null, F_DUPFD, 100)};
        dup2(moved[3], 0);
        dup2(moved[3], 1);
        dup2(moved[2], 2);
        dup2(moved[0], callerHandle);
        dup2(moved[1], clockHandle);
        // Closes the originals, the high copies and whatever else the test had open. The door is
        // left with descriptors 0 to 4; a leftover copy of the line's other end would keep the
        // door from noticing a hang-up.
        close_range(clockHandle + 1, ~0U, 0);
        // 126 tells that the folder could not be entered, 127 further down that the program did
        // not start. The folder has to be entered before execve, as the door looks for its files
        // from there.
        if (chdir(where.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), environ);
        constexpr char refused[] = "doortest: the door's program did not start (execve)\n";
        // Goes to the error pipe, so a failure report shows it under the door's standard error.
        // The string was built at compile time, as nothing may be allocated here.
        [[maybe_unused]] ssize_t told = write(2, refused, sizeof refused - 1);
        _exit(127);
    }
    // Kept at once, because the calls to close below may change errno before the message is made.
    int forkError = errno;
    // The test must give up its copies of the door's ends; while it held them, the end of the door
    // would not show as the end of the streams.
    close(host);
    close(clockPair[1]);
    close(errorPipe[1]);
    // The Door owns the descriptors from here, so the throw for a failed fork still closes them.
    d.caller = caller;
    d.clock = clockPair[0];
    d.errors = errorPipe[0];
    if (pid < 0) {
        throw DoorTestFailure(std::string("doortest: cannot start the door: ") +
                              std::strerror(forkError));
    }
    d.pid = pid;
    for (int fd : {d.caller, d.clock, d.errors})
        setNonBlocking(fd);
}

TestDoor::~TestDoor() {
    Door& d = *door_;
    // Nothing to end if the fork did not happen or the door is already reaped; its number may then
    // belong to another process, and must not be sent a signal.
    if (d.pid < 0 || d.checkEnd()) return;
    // As a host would: the line first, then the signals, each given a moment.
    if (d.caller >= 0) {
        close(d.caller);
        d.caller = -1;
    }
    auto endWithin = [&](std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // The output is still read while waiting, or a door with a full error pipe would hang
            // in its last words and be killed for it.
            d.serve(pollSlice);
            if (d.checkEnd()) return true;
        }
        return false;
    };
    if (endWithin(std::chrono::milliseconds(3000))) return;
    kill(d.pid, SIGTERM);
    if (endWithin(std::chrono::milliseconds(1000))) return;
    kill(d.pid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this wait has an end; it takes the process away so that no
    // zombie stays behind. In the worst case the destructor needs about four seconds.
    waitpid(d.pid, &status, 0);
}

void TestDoor::fail(const std::string& what) {
    // Ends in a throw, and the methods that call it count on that: the code behind a call of fail
    // has no check of its own. `what` is complete before report reads more from the door, so the
    // report can show later output than the message does.
    throw DoorTestFailure(what + "\n" + report());
}

void TestDoor::type(std::string_view text) {
    Door& d = *door_;
    // -1 here also covers a line the door closed, as far as a read has noticed it. Otherwise the
    // send itself fails and names the error.
    if (d.caller < 0)
        fail("doortest: the line is closed (hung up, or the door ended); nothing typed");
    if (std::string error = d.sendAll(d.caller, toCp437(text), "the caller's keys"); !error.empty())
        fail(error);
}

void TestDoor::press(TestKey key, int times) {
    Door& d = *door_;
    if (d.caller < 0)
        fail("doortest: the line is closed (hung up, or the door ended); no key sent");
    for (int i = 0; i < times; ++i)
        if (std::string error = d.sendAll(d.caller, keySequence(key), "the caller's keys");
            !error.empty())
            fail(error);
}

void TestDoor::hangUp() {
    Door& d = *door_;
    if (d.caller < 0) return;
    // What the door sent last still reaches the screen.
    d.serve(std::chrono::milliseconds(0));
    close(d.caller);
    d.caller = -1;
}

std::string TestDoor::expect(std::string_view text, std::chrono::milliseconds wait) {
    Door& d = *door_;
    std::string wanted(text);
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The whole text since the last find is searched again on each pass, so words that arrive
        // in two reads are found once the second is in. After "Name: " was found in "Hello\nName:
        // ", the result is "Hello\n" and the next search starts behind the blank.
        std::size_t at = d.shown.find(wanted, d.shownAt);
        if (at != std::string::npos) {
            std::string before = d.shown.substr(d.shownAt, at - d.shownAt);
            d.shownAt = at + wanted.size();
            return before;
        }
        auto now = std::chrono::steady_clock::now();
        bool lineGone = d.caller < 0;
        // The deadline is tested after the search, so what came with the last read still counts.
        // An ended door does not end the wait while the line is open, since its last bytes may be
        // unread.
        if (now >= until || (d.ended && lineGone))
            fail("doortest: the caller was not shown \"" + wanted + "\" " +
                 (now >= until ? "within " + std::to_string(wait.count()) + " ms"
                               : std::string("before the door ended")) +
                 "; since the last text found, the caller was shown:\n" +
                 lastOf(d.shown.substr(d.shownAt), 1200));
        d.serve(std::min(pollSlice,
                         std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
        // A door that has ended may still have bytes in the socket: read them before giving up.
        if (d.ended && d.caller >= 0) d.serve(std::chrono::milliseconds(0));
    }
}

void TestDoor::expectScreen(std::string_view text, std::chrono::milliseconds wait) {
    Door& d = *door_;
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Looks at the screen as it is now. Unlike expect it uses nothing up, so the same text can
        // be asked for twice, but a text that was drawn and cleared between two looks is missed.
        d.takeScreen();
        if (d.screen.contains(text)) return;
        auto now = std::chrono::steady_clock::now();
        if (now >= until || (d.ended && d.caller < 0))
            fail("doortest: the caller's screen does not show \"" + std::string(text) + "\"" +
                 (now >= until ? " after " + std::to_string(wait.count()) + " ms"
                               : std::string(", and the door has ended")));
        d.serve(std::min(pollSlice,
                         std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
}

void TestDoor::expectLog(std::string_view text, std::chrono::milliseconds wait) {
    Door& d = *door_;
    auto until = std::chrono::steady_clock::now() + wait;
    while (!logHas(text)) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until || d.checkEnd()) {
            // The door may have written its last lines after the loop's look and before its end
            // was seen, so the log is read once more before giving up.
            if (logHas(text)) return;
            std::string lines;
            for (const std::string& line : log())
                lines += "  " + line + "\n";
            fail("doortest: no line of the door's log holds \"" + std::string(text) + "\"" +
                 (now >= until ? " after " + std::to_string(wait.count()) + " ms"
                               : std::string(", and the door has ended")) +
                 "; the log:\n" + lines);
        }
        d.serve(std::min(pollSlice,
                         std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
}

int TestDoor::expectEnd(std::chrono::milliseconds wait) {
    Door& d = *door_;
    auto until = std::chrono::steady_clock::now() + wait;
    while (!d.checkEnd()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until)
            fail("doortest: the door did not end within " + std::to_string(wait.count()) + " ms");
        d.serve(std::min(pollSlice,
                         std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
    // What it sent before its end, and its last words on standard error.
    for (int i = 0; i < 50 && (d.caller >= 0 || d.errors >= 0); ++i)
        d.serve(std::chrono::milliseconds(10));
    return d.exitCode;
}

const TestScreen& TestDoor::screen() {
    Door& d = *door_;
    // The reference returned is to the Door's one snapshot, which the next screen, expectScreen or
    // report call overwrites. A test that compares two moments has to copy the first.
    d.serve(std::chrono::milliseconds(0));
    d.takeScreen();
    return d.screen;
}

const std::string& TestDoor::received() {
    // The reference is to the growing buffer itself: later reads add to it and can move its
    // memory, so a view into it does not last.
    door_->serve(std::chrono::milliseconds(0));
    return door_->received;
}

std::string TestDoor::shownText() {
    door_->serve(std::chrono::milliseconds(0));
    return door_->shown;
}

std::chrono::milliseconds TestDoor::advanceClock(std::chrono::milliseconds by) {
    Door& d = *door_;
    // The range is 0 to 0xFFFFFFFF milliseconds, as much as 32 bits hold, or about 49 days.
    if (by.count() < 0 || by.count() > 0xFFFFFFFFLL) fail("doortest: the clock moves on only");
    if (d.clock < 0 || d.checkEnd()) fail("doortest: the door has ended; its clock is gone");
    if (std::string error =
            d.sendAll(d.clock, "advance " + std::to_string(by.count()) + "\n", "the clock's move");
        !error.empty())
        fail(error);
    // Measured on the real clock, as the door's own moves only when told to.
    auto until = std::chrono::steady_clock::now() + doorTestWait;
    for (;;) {
        // The answer is one line, "clock " and a number; "clock 5000" returns 5000 ms. A part of a
        // line stays in `clockIn` until the rest arrives. The search comes before the test for the
        // door's end, so an answer sent just before the end is still accepted.
        std::size_t end = d.clockIn.find('\n');
        if (end != std::string::npos) {
            std::string line = d.clockIn.substr(0, end);
            d.clockIn.erase(0, end + 1);
            if (line.rfind("clock ", 0) != 0) fail("doortest: the door's clock answers " + line);
            return std::chrono::milliseconds(std::stoll(line.substr(6)));
        }
        if (d.clock < 0 || d.ended) fail("doortest: the door ended before its clock moved on");
        if (std::chrono::steady_clock::now() >= until)
            fail("doortest: the door's clock did not move on within " +
                 std::to_string(doorTestWait.count()) + " ms");
        d.serve(pollSlice);
    }
}

namespace {

std::string monitorMessage(char type, std::string_view body) {
    std::string out(1, type);
    // The same layout that takeMonitorMessages reads: type, length with the lowest byte first,
    // body. One key pair goes out as 'K', 2, 0, 0, 0 and its two bytes; the attach is 'A' with a
    // length of 0.
    auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += body;
    return out;
}

} // namespace

// Attaches to the door's monitor at the first key.
static void sendSysopKeys(TestDoor::Door& d, const std::string& pairs,
                          const std::function<void(const std::string&)>& fail) {
    if (d.monitor < 0) {
        if (d.checkEnd()) fail("doortest: the door has ended; the sysop's keys have no door");
        // The connection is kept in `d.monitor` for later keys, so this loop runs for the first
        // key and again only after the monitor has closed the connection.
        auto until = std::chrono::steady_clock::now() + doorTestWait;
        for (;;) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::string path = d.monitorPath.string();
            // A Unix socket's address has a small fixed field for the path, with its closing zero.
            // A long TMPDIR can exceed it, and a cut path would name another socket.
            if (path.size() >= sizeof address.sun_path) {
                close(fd);
                fail("doortest: the monitor's path is too long for a socket: " + path);
            }
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                d.monitor = fd;
                break;
            }
            // A new socket is made for each attempt, since one whose connect failed is not to be
            // relied on for another.
            close(fd);
            // The door opens its monitor as it starts.
            if (std::chrono::steady_clock::now() >= until || d.checkEnd())
                fail("doortest: the door's monitor does not answer at " + path);
            d.serve(pollSlice);
        }
        setNonBlocking(d.monitor);
        if (std::string error = d.sendAll(d.monitor, monitorMessage('A', {}), "the attach");
            !error.empty())
            fail(error);
    }
    if (std::string error = d.sendAll(d.monitor, monitorMessage('K', pairs), "the sysop's keys");
        !error.empty())
        fail(error);
}

void TestDoor::sysopAlt(char letter) {
    char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    std::uint8_t scan = scanOf(upper);
    if (upper < 'A' || upper > 'Z' || scan == 0)
        fail(std::string("doortest: Alt takes a letter, not '") + letter + "'");
    // Alt with a letter has ASCII code 0, and the scan code tells the letter. The braces make a
    // string of these two characters; with parentheses the first would be taken as a count, and a
    // count of 0 gives an empty string.
    std::string pairs{'\0', static_cast<char>(scan)};
    sendSysopKeys(*door_, pairs, [this](const std::string& what) { fail(what); });
}

void TestDoor::sysopPress(TestKey key) {
    auto [ascii, scan] = biosKey(key);
    std::string pairs{static_cast<char>(ascii), static_cast<char>(scan)};
    sendSysopKeys(*door_, pairs, [this](const std::string& what) { fail(what); });
}

void TestDoor::sysopType(std::string_view text) {
    std::string pairs;
    for (char c : toCp437(text)) {
        pairs += c;
        // A character with no key on the US keyboard, such as é, goes with scan code 0; its ASCII
        // byte still carries it.
        pairs += static_cast<char>(scanOf(c));
    }
    sendSysopKeys(*door_, pairs, [this](const std::string& what) { fail(what); });
}

TestScreen TestDoor::sysopScreen() {
    Door& d = *door_;
    // Reads the newest frame first. Before one has arrived, and for one shorter than its own size
    // says, the result is a screen of 0 by 0, on which contains finds nothing.
    d.serve(std::chrono::milliseconds(0));
    const std::string& f = d.lastFrame;
    constexpr std::size_t header = 8;
    if (f.size() < header) return TestScreen(0, 0);
    int columns = static_cast<unsigned char>(f[2]), rows = static_cast<unsigned char>(f[3]);
    if (f.size() < header + static_cast<std::size_t>(columns * rows * 2)) return TestScreen(0, 0);
    TestScreen s(columns, rows);
    // The frame counts the cursor from 0 and the test's screen from 1.
    s.cursorColumn_ = static_cast<unsigned char>(f[4]) + 1;
    s.cursorRow_ = static_cast<unsigned char>(f[5]) + 1;
    for (std::size_t i = 0; i < s.cells_.size(); ++i) {
        auto character = static_cast<unsigned char>(f[header + 2 * i]);
        auto attribute = static_cast<unsigned char>(f[header + 2 * i + 1]);
        // The PC's attribute byte: four bits of foreground, three of background, and blink on top.
        // 0x9E is foreground 14, background 1 and blinking.
        s.cells_[i] = TestCell{cp437::glyphs[character], attribute & 15, (attribute >> 4) & 7,
                               (attribute & 0x80) != 0};
    }
    return s;
}

void TestDoor::expectSysopScreen(std::string_view text, std::chrono::milliseconds wait) {
    Door& d = *door_;
    if (d.monitor < 0) fail("doortest: the sysop's screen comes with the first sysop's key");
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // sysopScreen reads before it looks, so a frame that came just before the monitor closed
        // is still searched. The copy is also what the failure message prints, so both show the
        // same picture.
        TestScreen shown = sysopScreen();
        if (shown.contains(text)) return;
        auto now = std::chrono::steady_clock::now();
        if (now >= until || d.monitor < 0)
            fail("doortest: the sysop's screen does not show \"" + std::string(text) + "\"" +
                 (now >= until ? " after " + std::to_string(wait.count()) + " ms"
                               : std::string(": the monitor has gone")) +
                 "; it shows:\n" + shown.text());
        d.serve(std::min(pollSlice,
                         std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
}

bool TestDoor::running() {
    door_->serve(std::chrono::milliseconds(0));
    return !door_->checkEnd();
}

std::vector<std::string> TestDoor::log() const {
    std::vector<std::string> lines;
    // "2027-01-03 21:58:09 tag: text": the time and the tag left out.
    for (const std::string& line : splitLines(readWhole(door_->logPath))) {
        // The date and time take the first 19 characters, so the search starts behind them and
        // finds the end of the tag. Later colons belong to the text and stay. A line without the
        // mark, or shorter than that, is kept whole.
        std::size_t colon = line.find(": ", 19);
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return lines;
}

bool TestDoor::logHas(std::string_view text) const {
    for (const std::string& line : log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

const std::string& TestDoor::standardError() {
    door_->serve(std::chrono::milliseconds(0));
    return door_->stderrText;
}

pid_t TestDoor::pid() const {
    // The number stays after the door's end, when the system may give it to another process; ask
    // running first before sending it a signal.
    return door_->pid;
}

std::string TestDoor::report() {
    Door& d = *door_;
    // Takes in what has arrived so that the report shows the latest state. It does not call fail,
    // which calls this method.
    d.serve(std::chrono::milliseconds(0));
    d.takeScreen();
    std::ostringstream out;
    out << "--- the caller's screen (" << screenColumns << "x" << screenRows
        << "), cursor at column " << d.screen.cursorColumn() << ", row " << d.screen.cursorRow()
        << ":\n";
    for (int r = 1; r <= screenRows; ++r) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d|", r);
        out << number << d.screen.row(r) << "\n";
    }
    out << "--- the last " << std::min(lastBytesShown, d.received.size()) << " of "
        << d.received.size() << " bytes received:\n"
        << printableBytes(lastOf(d.received, lastBytesShown)) << "\n";
    out << "--- the door's standard error:\n"
        << (d.stderrText.empty() ? std::string("(nothing)") : lastOf(d.stderrText, 2000)) << "\n";
    out << "--- the door (" << d.start.program.filename().string() << ", pid " << d.pid << "): ";
    if (d.checkEnd())
        out << "ended with exit code " << d.exitCode;
    else
        out << "running";
    out << (d.caller < 0 ? "; the line is closed" : "") << "\n";
    if (!d.monitorRefused.empty())
        out << "--- the monitor refused the sysop: " << d.monitorRefused << "\n";
    return out.str();
}

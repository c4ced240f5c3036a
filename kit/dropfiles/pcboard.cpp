// PCBOARD.SYS: one 128-byte record of fixed layout, read by two PCBoard generations.
#include <cmath>
#include <cstring>

#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"

namespace {
// The first record of the file; a real host writes more after it, which nobody reads.
std::uint8_t pcboardRecord[128];

void readPcboardRecord(std::string_view name, std::string_view message) {
    RecordFile file;
    if (recordOpen(file, dropFilePath(name)) != 0) dropFileError(message);
    // A file that opens but holds less than one record is an input/output failure.
    int error = recordRead(file, pcboardRecord);
    recordClose(file);
    dosFailOn(error);
}

std::string_view recordText(std::size_t offset, std::size_t width) {
    return {reinterpret_cast<const char*>(pcboardRecord) + offset, width};
}

// A time value without its fraction.
double recordSeconds(std::size_t offset) {
    std::uint8_t single[4];
    std::memcpy(single, pcboardRecord + offset, sizeof single);
    return std::trunc(mbfSingleToDouble(single));
}

bool isPad(char c) {
    return c == ' ' || c == '\0';
}

// Ends trimmed, but never below one character: a field of blanks stays one blank.
std::string_view trimPcboardField(std::string_view text) {
    while (text.size() > 1 && isPad(text.front()))
        text.remove_prefix(1);
    while (text.size() > 1 && isPad(text.back()))
        text.remove_suffix(1);
    return text;
}
} // namespace

double mbfSingleToDouble(const std::uint8_t (&bytes)[4]) {
    int exponent = bytes[3];
    if (exponent == 0) return 0.0;
    std::uint32_t mantissa = 0x800000u | (std::uint32_t(bytes[2] & 0x7F) << 16) |
                             (std::uint32_t(bytes[1]) << 8) | bytes[0];
    double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 152);
    return (bytes[2] & 0x80) != 0 ? -magnitude : magnitude;
}

// T1 + T2 - T3 seconds, each without its fraction. More time used than allowed is no time
// left: the result is a count of minutes left, never negative.
std::uint8_t pcboardMinutesLeft() {
    double seconds = recordSeconds(72) + recordSeconds(76) - recordSeconds(80);
    double minutes = std::round(seconds / 60.0);
    if (!(minutes > 0.0)) return 0;
    if (minutes > 255.0) return 255;
    return static_cast<std::uint8_t>(minutes);
}

// Offset  Width  Field
//   10      2    rate text: "12" 1200, "2" 2400, "4" 4800, "9" 9600, "19" 19200, "L" local,
//                anything else 300
//   14     25    full name: first word, then the further words joined
//   57      1    graphics: "0" plain text, else ANSI colour
//   72     12    three BASIC singles of seconds: minutes left
void readPcboard12() {
    session.accessLevel = 0;
    session.localMode = 0;
    readPcboardRecord("PCBOARD.SYS", "Can't read system file PCBOARD.SYS");

    // A blank or a NUL ends the first name; the rest joins without them.
    session.userFirstName.clear();
    session.userLastName.clear();
    bool firstEnded = false;
    for (char c : recordText(14, 25)) {
        if (isPad(c))
            firstEnded = true;
        else if (firstEnded)
            session.userLastName += c;
        else
            session.userFirstName += c;
    }

    char rate = static_cast<char>(pcboardRecord[10]);
    char rate2 = static_cast<char>(pcboardRecord[11]);
    session.baudRate = 300;
    if (rate == '1' && rate2 == '2') session.baudRate = 1200;
    if (rate == '2') session.baudRate = 2400;
    if (rate == '4') session.baudRate = 4800;
    if (rate == '9') session.baudRate = 9600;
    if (rate == '1' && rate2 == '9') session.baudRate = 19200;
    if (rate == 'L') session.localMode = 1;

    session.graphicsMode = pcboardRecord[57] == '0' ? 1 : 3;
    session.timeLeft = pcboardMinutesLeft();

    session.userFirstName = upCaseString(session.userFirstName);
    session.userLastName = upCaseString(session.userLastName);
}

// Offset  Width  Field
//   11      1    graphics: "Y" ANSI colour, "N" or "7" plain text
//   13      5    rate, digits padded with blanks
//   25     15    first name, padded
//   84     25    full name, padded: the part after its first blank is the last name
//  109      2    minutes left, little-endian
//  125      1    COM port digit
void readPcboard14() {
    readPcboardRecord("PCBoard.Sys", "... Unable to open pcboard.sys file...");

    std::string_view first = recordText(25, 15);
    std::string_view full = recordText(84, 25);
    std::size_t blank = full.find(' ');
    std::string_view last = blank == std::string_view::npos ? full : full.substr(blank + 1);

    std::uint8_t port = dropFileByte(recordText(125, 1));
    std::uint16_t rate = dropFileWord(dropFileTrimRight(recordText(13, 5)));
    if (rate == 0) port = 0;

    // Only "Y" means colour; "N", "7" and anything unknown are plain text.
    session.graphicsMode = pcboardRecord[11] == 'Y' ? 3 : 1;
    session.timeLeft =
        static_cast<std::int16_t>(pcboardRecord[109] | (std::uint16_t(pcboardRecord[110]) << 8));

    session.userFirstName = upCaseString(trimPcboardField(first));
    session.userLastName = upCaseString(trimPcboardField(last));

    session.comPort = port;
    session.baudRate = rate;
    session.accessLevel = 50;
    session.localMode = (session.baudRate == 0 || session.comPort == 0) ? 1 : 0;
}

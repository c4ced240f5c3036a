// PCBOARD.SYS of PCBoard 12 and 14: records built byte by byte, and the caller each loads.
#include <cmath>
#include <filesystem>

#include "dropfiles_fixtures.h"

namespace {

// A BASIC single: exponent byte last, sign in the top bit of the byte before it.
std::string mbf(double value) {
    if (value == 0) return std::string(4, '\0');
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent); // 0.5 <= fraction < 1
    auto mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24)) & 0x7FFFFF;
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(mantissa & 0xFF);
    bytes[1] = static_cast<char>((mantissa >> 8) & 0xFF);
    bytes[2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
    bytes[3] = static_cast<char>(exponent + 128);
    return bytes;
}

struct Record {
    std::string bytes = std::string(128, ' ');
    Record& put(std::size_t offset, const std::string& text) {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
};

TEST(PcboardSingles, ConvertAsBasicStoresThem) {
    struct Row {
        std::uint8_t bytes[4];
        double value;
    };
    const Row rows[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0},
        {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0x00, 0x20, 0x84}, 10.0},
        {{0x00, 0x00, 0x16, 0x8A}, 600.0},
        {{0x00, 0x80, 0x35, 0x87}, 90.75},
        {{0xFF, 0xFF, 0x7F, 0x00}, 0.0},
        {{0x00, 0x00, 0x00, 0x01}, std::ldexp(1.0, -128)},
        {{0xFF, 0xFF, 0x7F, 0xFF}, std::ldexp(16777215.0, 103)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(mbfSingleToDouble(row.bytes), row.value);
    }
    // The encoder the record fixtures use agrees with the table.
    EXPECT_EQ(mbf(600.0), std::string("\x00\x00\x16\x8A", 4));
    EXPECT_EQ(mbf(-1.0), std::string("\x00\x00\x80\x81", 4));
}

// PCBoard 12: rate at 10, name at 14, graphics at 57, the three times at 72, 76 and 80.
Record pcb12(const std::string& rate = "24", const std::string& name = "JOHN DOE",
             char graphics = '1', double t1 = 1800, double t2 = 0, double t3 = 0) {
    Record r;
    r.put(10, rate).put(14, name).put(57, std::string(1, graphics));
    r.put(72, mbf(t1)).put(76, mbf(t2)).put(80, mbf(t3));
    return r;
}

struct Pcb12Row {
    const char* what;
    Record record;
    Caller expected;
};

const Pcb12Row pcb12Rows[] = {
    {"2400", pcb12(), {"JOHN", "DOE", 0, 30, 0, 2400, 0, 3}},
    {"19200", pcb12("19"), {"JOHN", "DOE", 0, 30, 0, 19200, 0, 3}},
    {"1200", pcb12("12"), {"JOHN", "DOE", 0, 30, 0, 1200, 0, 3}},
    {"4800", pcb12("48"), {"JOHN", "DOE", 0, 30, 0, 4800, 0, 3}},
    {"9600", pcb12("96"), {"JOHN", "DOE", 0, 30, 0, 9600, 0, 3}},
    {"30 is 300", pcb12("30"), {"JOHN", "DOE", 0, 30, 0, 300, 0, 3}},
    {"1 alone is 300", pcb12("1 "), {"JOHN", "DOE", 0, 30, 0, 300, 0, 3}},
    {"Local", pcb12("Lo"), {"JOHN", "DOE", 0, 30, 0, 300, 1, 3}},
    {"name words joined", pcb12("24", "JOHN VAN DYKE"), {"JOHN", "VANDYKE", 0, 30, 0, 2400, 0, 3}},
    {"a NUL ends the first name",
     pcb12("24", std::string("JOHN\0SMITH", 10)),
     {"JOHN", "SMITH", 0, 30, 0, 2400, 0, 3}},
    {"lower case", pcb12("24", "john doe"), {"JOHN", "DOE", 0, 30, 0, 2400, 0, 3}},
    {"graphics 0", pcb12("24", "JOHN DOE", '0'), {"JOHN", "DOE", 0, 30, 0, 2400, 0, 1}},
    {"graphics -", pcb12("24", "JOHN DOE", '-'), {"JOHN", "DOE", 0, 30, 0, 2400, 0, 3}},
    {"600 + 300 - 420 seconds",
     pcb12("24", "JOHN DOE", '1', 600, 300, 420),
     {"JOHN", "DOE", 0, 8, 0, 2400, 0, 3}},
    {"89 seconds", pcb12("24", "JOHN DOE", '1', 89, 0, 0), {"JOHN", "DOE", 0, 1, 0, 2400, 0, 3}},
    {"90 seconds", pcb12("24", "JOHN DOE", '1', 60, 30, 0), {"JOHN", "DOE", 0, 2, 0, 2400, 0, 3}},
    {"fractions dropped first",
     pcb12("24", "JOHN DOE", '1', 60.9, 29.9, 0),
     {"JOHN", "DOE", 0, 1, 0, 2400, 0, 3}},
    {"more than 255 minutes",
     pcb12("24", "JOHN DOE", '1', 36000, 0, 0),
     {"JOHN", "DOE", 0, 255, 0, 2400, 0, 3}},
    {"more used than allowed",
     pcb12("24", "JOHN DOE", '1', 600, 0, 1800),
     {"JOHN", "DOE", 0, 0, 0, 2400, 0, 3}},
    {"zero times", pcb12("24", "JOHN DOE", '1', 0, 0, 0), {"JOHN", "DOE", 0, 0, 0, 2400, 0, 3}},
};

struct PcboardFile {
    const char* name;
    std::size_t length;
};
// PCBoard 12 writes 128 bytes, later versions 144; the name on disk may have any case.
const PcboardFile pcboardFiles[] = {{"PCBOARD.SYS", 128}, {"pcboard.sys", 144}};

TEST(Pcboard12Reader, LoadsEachRecordAsItsRowSays) {
    for (const PcboardFile& file : pcboardFiles) {
        for (const Pcb12Row& row : pcb12Rows) {
            SCOPED_TRACE(std::string(row.what) + " in " + file.name);
            startDropTest();
            // Neither the configured port nor an earlier level survives.
            session.comPort = 3;
            session.accessLevel = 77;
            std::string bytes = row.record.bytes;
            bytes.resize(file.length, '\x7F');
            writeFile(file.name, bytes);
            ASSERT_EQ(loadAs(bbsPcb12), -1);
            expectCaller(row.expected);
            EXPECT_EQ(screenLine(1), "") << "no Opening line";
        }
    }
}

TEST(Pcboard12Reader, TheCapLowersTheMinutes) {
    startDropTest();
    session.maxTime = 60;
    writeFile("PCBOARD.SYS", pcb12("24", "JOHN DOE", '1', 36000, 0, 0).bytes);
    ASSERT_EQ(loadAs(bbsPcb12), -1);
    EXPECT_EQ(session.timeLeft, 60);
}

// PCBoard 14: graphics at 11, rate at 13, first name at 25, full name at 84, minutes at 109,
// port at 125.
Record pcb14(char graphics = 'Y', const std::string& rate = "2400 ",
             const std::string& first = "JOHN", const std::string& full = "JOHN DOE",
             std::uint16_t minutes = 30, char port = '1') {
    Record r;
    r.put(11, std::string(1, graphics)).put(13, rate).put(25, first).put(84, full);
    r.put(109, std::string{static_cast<char>(minutes & 0xFF), static_cast<char>(minutes >> 8)});
    r.put(125, std::string(1, port));
    return r;
}

struct Pcb14Row {
    const char* what;
    Record record;
    Caller expected;
};

const Pcb14Row pcb14Rows[] = {
    {"remote on COM1", pcb14(), {"JOHN", "DOE", 50, 30, 1, 2400, 0, 3}},
    {"graphics N", pcb14('N'), {"JOHN", "DOE", 50, 30, 1, 2400, 0, 1}},
    {"graphics 7", pcb14('7'), {"JOHN", "DOE", 50, 30, 1, 2400, 0, 1}},
    {"graphics y", pcb14('y'), {"JOHN", "DOE", 50, 30, 1, 2400, 0, 1}},
    {"port 2",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 30, '2'),
     {"JOHN", "DOE", 50, 30, 2, 2400, 0, 3}},
    {"port 0 is local",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 30, '0'),
     {"JOHN", "DOE", 50, 30, 0, 2400, 1, 3}},
    {"a port that is no digit",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 30, 'X'),
     {"JOHN", "DOE", 50, 30, 0, 2400, 1, 3}},
    {"rate Local",
     pcb14('Y', "Local", "JOHN", "JOHN DOE", 30, '1'),
     {"JOHN", "DOE", 50, 30, 0, 0, 1, 3}},
    {"rate 19200",
     pcb14('Y', "19200", "JOHN", "JOHN DOE", 30, '1'),
     {"JOHN", "DOE", 50, 30, 1, 19200, 0, 3}},
    {"rate after a blank",
     pcb14('Y', " 9600", "JOHN", "JOHN DOE", 30, '1'),
     {"JOHN", "DOE", 50, 30, 1, 9600, 0, 3}},
    {"300 minutes",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 300, '1'),
     {"JOHN", "DOE", 50, 300, 1, 2400, 0, 3}},
    {"minutes beyond the cap",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 1500, '1'),
     {"JOHN", "DOE", 50, 999, 1, 2400, 0, 3}},
    {"negative minutes",
     pcb14('Y', "2400 ", "JOHN", "JOHN DOE", 0xFFFB, '1'),
     {"JOHN", "DOE", 50, -5, 1, 2400, 0, 3}},
    {"a first name of blanks",
     pcb14('Y', "2400 ", "", "JOHN DOE", 30, '1'),
     {" ", "DOE", 50, 30, 1, 2400, 0, 3}},
    {"a full name of one word",
     pcb14('Y', "2400 ", "JOHN", "JOHN", 30, '1'),
     {"JOHN", " ", 50, 30, 1, 2400, 0, 3}},
    {"a full name without a blank",
     pcb14('Y', "2400 ", "JOHN", std::string(25, 'q'), 30, '1'),
     {"JOHN", std::string(25, 'Q'), 50, 30, 1, 2400, 0, 3}},
    {"the rest of the name after the first blank",
     pcb14('Y', "2400 ", "mary ann", "mary ann smith", 30, '1'),
     {"MARY ANN", "ANN SMITH", 50, 30, 1, 2400, 0, 3}},
    {"names padded with NULs",
     pcb14('Y', "2400 ", std::string("\0JOHN\0\0", 7), "JOHN DOE", 30, '1'),
     {"JOHN", "DOE", 50, 30, 1, 2400, 0, 3}},
};

TEST(Pcboard14Reader, LoadsEachRecordAsItsRowSays) {
    for (const PcboardFile& file : pcboardFiles) {
        for (const Pcb14Row& row : pcb14Rows) {
            SCOPED_TRACE(std::string(row.what) + " in " + file.name);
            startDropTest();
            std::string bytes = row.record.bytes;
            bytes.resize(file.length, '\x7F');
            writeFile(file.name, bytes);
            ASSERT_EQ(loadAs(bbsPcb14), -1);
            expectCaller(row.expected);
        }
    }
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(PcboardReaders, AShortFileIsAnInputOutputFailure) {
    startDropTest();
    std::size_t descriptors = openDescriptors();
    for (BbsType type : {bbsPcb12, bbsPcb14}) {
        for (std::size_t length : {0, 1, 100, 127}) {
            SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(length) + " bytes");
            startDropTest();
            writeFile("PCBOARD.SYS", pcb14().bytes.substr(0, length));
            EXPECT_EQ(loadAs(type), 100);
        }
    }
    // The failed read leaves no file open behind it.
    EXPECT_EQ(openDescriptors(), descriptors);
}

} // namespace

// The caller's details beyond the session's own fields: what each drop-file kind fills, every
// other detail left empty.
#include <map>

#include "dropfiles_fixtures.h"

namespace {

// The details as "name: value", for the ones that are not empty or 0.
std::map<std::string, std::string> details() {
    const CallerDetails& c = session.caller;
    std::map<std::string, std::string> out;
    auto text = [&](const char* name, const auto& field) {
        if (!field.empty()) out[name] = field.str();
    };
    auto number = [&](const char* name, auto field) {
        if (field != 0) out[name] = std::to_string(field);
    };
    auto letter = [&](const char* name, char field) {
        if (field != 0) out[name] = std::string(1, field);
    };
    text("realName", c.realName);
    text("alias", c.alias);
    text("location", c.location);
    text("homePhone", c.homePhone);
    text("dataPhone", c.dataPhone);
    text("birthDate", c.birthDate);
    text("expiryDate", c.expiryDate);
    text("lastCallDate", c.lastCallDate);
    text("lastCallTime", c.lastCallTime);
    text("callTime", c.callTime);
    text("lastNewFilesDate", c.lastNewFilesDate);
    text("conferences", c.conferences);
    text("comment", c.comment);
    letter("protocol", c.protocol);
    letter("sex", c.sex);
    number("expert", c.expert);
    number("screenLines", c.screenLines);
    number("screenColumns", c.screenColumns);
    number("age", c.age);
    number("conference", c.conference);
    number("userNumber", c.userNumber);
    number("totalCalls", c.totalCalls);
    number("secondsLeft", c.secondsLeft);
    number("uploads", c.uploads);
    number("downloads", c.downloads);
    number("kbUploaded", c.kbUploaded);
    number("kbDownloaded", c.kbDownloaded);
    number("kbDownloadedToday", c.kbDownloadedToday);
    number("dailyKbLimit", c.dailyKbLimit);
    number("dailyFileLimit", c.dailyFileLimit);
    number("filesToday", c.filesToday);
    number("doorsOpened", c.doorsOpened);
    number("messagesPosted", c.messagesPosted);
    return out;
}

struct DetailsRow {
    const char* what;
    BbsType type;
    const char* file;
    std::vector<std::pair<int, std::string>> lines;
    int count;
    std::map<std::string, std::string> expected;
};

const DetailsRow detailsRows[] = {
    {"DOOR.SYS, all 52 lines",
     bbsDoorSys,
     "DOOR.SYS",
     {{1, "COM1:"},     {5, "2400"},
      {10, "John Doe"}, {11, "Springfield, IL"},
      {12, "555-1234"}, {13, "555-9876"},
      {14, "secret"},   {15, "10"},
      {16, "42"},       {17, "12/24/26"},
      {18, "1800"},     {19, "30"},
      {20, "GR"},       {21, "23"},
      {22, "Y"},        {23, "ABC"},
      {24, "3"},        {25, "12/31/27"},
      {26, "17"},       {27, "Z"},
      {28, "5"},        {29, "9"},
      {30, "120"},      {31, "2048"},
      {32, "01/02/70"}, {36, "JD"},
      {43, "12/20/26"}, {44, "13:05"},
      {45, "09:30"},    {46, "20"},
      {47, "2"},        {48, "300"},
      {49, "4500"},     {50, "a nice caller"},
      {51, "7"},        {52, "11"}},
     52,
     {{"realName", "John Doe"},
      {"location", "Springfield, IL"},
      {"homePhone", "555-1234"},
      {"dataPhone", "555-9876"},
      {"totalCalls", "42"},
      {"lastCallDate", "12/24/26"},
      {"secondsLeft", "1800"},
      {"screenLines", "23"},
      {"expert", "1"},
      {"conferences", "ABC"},
      {"conference", "3"},
      {"expiryDate", "12/31/27"},
      {"userNumber", "17"},
      {"protocol", "Z"},
      {"uploads", "5"},
      {"downloads", "9"},
      {"kbDownloadedToday", "120"},
      {"dailyKbLimit", "2048"},
      {"birthDate", "01/02/70"},
      {"alias", "JD"},
      {"lastNewFilesDate", "12/20/26"},
      {"callTime", "13:05"},
      {"lastCallTime", "09:30"},
      {"dailyFileLimit", "20"},
      {"filesToday", "2"},
      {"kbUploaded", "300"},
      {"kbDownloaded", "4500"},
      {"comment", "a nice caller"},
      {"doorsOpened", "7"},
      {"messagesPosted", "11"}}},
    {"DOOR.SYS of 20 lines: the name only, and a novice",
     bbsDoorSys,
     "DOOR.SYS",
     {{1, "COM1:"}, {10, "John Doe"}, {19, "30"}, {20, "GR"}},
     20,
     {{"realName", "John Doe"}}},
    {"DOOR.SYS numbers with trailing blanks, a lower-case y",
     bbsDoorSys,
     "DOOR.SYS",
     {{16, "42 "}, {21, "24  "}, {22, "y"}},
     52,
     {{"totalCalls", "42"}, {"screenLines", "24"}, {"expert", "1"}}},
    {"CHAIN.TXT",
     bbsWwiv,
     "CHAIN.TXT",
     {{1, "17"},
      {2, "the wizard"},
      {3, "John Doe"},
      {5, "42"},
      {6, "M"},
      {8, "12/24/26"},
      {9, "80"},
      {10, "25"},
      {11, "10"},
      {14, "1"},
      {15, "1"},
      {16, "1800.00"},
      {20, "2400"},
      {21, "1"},
      {26, "300"},
      {27, "5"},
      {28, "4500"},
      {29, "9"}},
     31,
     {{"userNumber", "17"},
      {"alias", "the wizard"},
      {"realName", "John Doe"},
      {"age", "42"},
      {"sex", "M"},
      {"lastCallDate", "12/24/26"},
      {"screenColumns", "80"},
      {"screenLines", "25"},
      {"secondsLeft", "1800"},
      {"kbUploaded", "300"},
      {"uploads", "5"},
      {"kbDownloaded", "4500"},
      {"downloads", "9"}}},
    {"DORINFO1.DEF",
     bbsRbbs,
     "DORINFO1.DEF",
     {{4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "JOHN"}, {8, "DOE"}, {9, "Springfield, IL"}},
     13,
     {{"location", "Springfield, IL"}}},
    {"DOOR32.SYS",
     bbsDoor32,
     "DOOR32.SYS",
     {{1, "2"},
      {2, "5"},
      {3, "38400"},
      {4, "Mystic 1.12"},
      {5, "17"},
      {6, "John Doe"},
      {7, "JD"},
      {8, "10"},
      {9, "30"},
      {10, "1"},
      {11, "1"}},
     11,
     {{"userNumber", "17"}, {"realName", "John Doe"}, {"alias", "JD"}}},
    {"SFDOORS.DAT carries none of them",
     bbsSpitfire,
     "SFDOORS.DAT",
     {{2, "John Doe"}, {5, "2400"}, {6, "1"}, {7, "30"}, {10, "TRUE"}, {11, "10"}},
     20,
     {}},
    {"JUMPER.DAT carries none of them",
     bbs2am,
     "JUMPER.DAT",
     {{5, "John"}, {6, "Doe"}, {8, "30"}, {9, "1"}, {10, "2400"}, {16, "TRUE"}},
     16,
     {}},
};

TEST(CallerDetails, EachDropFileKindFillsItsOwn) {
    for (const DetailsRow& row : detailsRows) {
        SCOPED_TRACE(row.what);
        startDropTest();
        writeFile(row.file, dropText(row.lines, row.count));
        ASSERT_EQ(loadAs(row.type), -1);
        EXPECT_EQ(details(), row.expected);
    }
}

// A logon reads no file: no details.
TEST(CallerDetails, ALogonHasNone) {
    startDropTest();
    ASSERT_EQ(loadAs(bbsSysop), -1);
    EXPECT_TRUE(details().empty());
}

} // namespace

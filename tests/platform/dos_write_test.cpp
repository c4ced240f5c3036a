// Files by handle: create, open, append, write, read, seek, truncate, flush, close, region locks,
// the DOS error codes, and where a written name lands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

// A file's bytes after the steps, which each give the code the row expects.
TEST(DosFileByHandle, EachStepAndTheFileItLeaves) {
    struct Row {
        const char* what;
        std::string before; // the file as it was (none when empty and created)
        std::function<void(DosFile&)> steps;
        std::string after;
    };
    auto write = [](DosFile& f, std::string_view bytes) { EXPECT_EQ(dosFileWrite(f, bytes), 0); };
    auto seek = [](DosFile& f, std::int64_t offset, DosSeekFrom from, std::int64_t expected) {
        std::int64_t at = -1;
        EXPECT_EQ(dosFileSeek(f, offset, from, at), 0);
        EXPECT_EQ(at, expected);
    };
    const Row rows[] = {
        {"create empties the file", "old text",
         [&](DosFile& f) {
             EXPECT_EQ(dosFileCreate(f, "DATA.DAT"), 0);
             write(f, "new");
         },
         "new"},
        {"open for writing overwrites in place", "0123456789",
         [&](DosFile& f) {
             EXPECT_EQ(dosFileOpen(f, "data.dat", DosAccess::Write), 0);
             seek(f, 4, DosSeekFrom::Start, 4);
             write(f, "ab");
         },
         "0123ab6789"},
        {"append writes at the end wherever the position is", "line 1\r\n",
         [&](DosFile& f) {
             EXPECT_EQ(dosFileAppend(f, "Data.Dat"), 0);
             seek(f, 0, DosSeekFrom::Start, 0);
             write(f, "line 2\r\n");
         },
         "line 1\r\nline 2\r\n"},
        {"truncate at the position", "0123456789",
         [&](DosFile& f) {
             EXPECT_EQ(dosFileOpen(f, "DATA.DAT", DosAccess::ReadWrite), 0);
             seek(f, -3, DosSeekFrom::End, 7);
             EXPECT_EQ(dosFileTruncate(f), 0);
             seek(f, 0, DosSeekFrom::End, 7);
         },
         "0123456"},
        {"read back what was written, then flushed", "",
         [&](DosFile& f) {
             EXPECT_EQ(dosFileCreate(f, "DATA.DAT"), 0);
             write(f, "hello");
             EXPECT_EQ(dosFileFlush(f), 0);
             seek(f, -4, DosSeekFrom::Current, 1);
             char got[8] = {};
             std::size_t n = 0;
             EXPECT_EQ(dosFileRead(f, got, sizeof got, n), 0);
             EXPECT_EQ(std::string(got, n), "ello");
         },
         "hello"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestMachine& m = startTestMachine();
        if (!row.before.empty()) writeFile("DATA.DAT", row.before);
        DosFile f;
        row.steps(f);
        EXPECT_EQ(dosFileClose(f), 0);
        EXPECT_EQ(readFile(m.folder + "/DATA.DAT"), row.after);
    }
}

TEST(DosFileByHandle, FailuresGiveDosErrorCodes) {
    TestMachine& m = startTestMachine();
    writeFile("sub/x.txt", "");
    std::filesystem::create_symlink("/dev/zero", m.folder + "/zero");
    struct Row {
        const char* what;
        std::function<int(DosFile&)> call;
        int code;
    } rows[] = {
        {"open of a missing file",
         [](DosFile& f) { return dosFileOpen(f, "MISSING.DAT", DosAccess::Write); },
         dosFileNotFound},
        {"create in a missing folder",
         [](DosFile& f) { return dosFileCreate(f, "NOFOLDER\\A.DAT"); }, dosPathNotFound},
        {"a folder is not a file", [](DosFile& f) { return dosFileCreate(f, "SUB"); },
         dosAccessDenied},
        {"a device is not a file", [](DosFile& f) { return dosFileAppend(f, "zero"); },
         dosAccessDenied},
        {"no name", [](DosFile& f) { return dosFileCreate(f, ""); }, dosPathNotFound},
        {"a write to a file not open", [](DosFile& f) { return dosFileWrite(f, "x"); }, 103},
        {"a lock of no bytes",
         [](DosFile& f) {
             EXPECT_EQ(dosFileCreate(f, "L.DAT"), 0);
             return dosFileLock(f, 0, 0);
         },
         dosInvalidFunction},
        {"a write to a file opened for reading",
         [](DosFile& f) {
             EXPECT_EQ(dosFileOpen(f, "SUB\\X.TXT", DosAccess::Read), 0);
             return dosFileWrite(f, "x");
         },
         dosAccessDenied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DosFile f;
        EXPECT_EQ(row.call(f), row.code);
        dosFileClose(f);
    }
    struct stat st {};
    EXPECT_NE(lstat((m.folder + "/zero").c_str(), &st), -1);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the device link was not written through";
}

// NUL takes every write and locks anything.
TEST(DosFileByHandle, TheNullDeviceTakesEverything) {
    startTestMachine();
    DosFile f;
    ASSERT_EQ(dosFileAppend(f, "C:\\BBS\\NUL"), 0);
    EXPECT_EQ(dosFileWrite(f, "gone"), 0);
    EXPECT_EQ(dosFileLock(f, 0, 10), 0);
    EXPECT_EQ(dosFileClose(f), 0);
}

// A bare name is written in the current directory, even where an --append folder has the file:
// reading finds the folder's, writing never changes it.
TEST(DosFileByHandle, ABareNameIsNeverWrittenIntoAnAppendFolder) {
    TestMachine& m = startTestMachine();
    writeFile("door/SCORES.DAT", "the door's\r\n");
    std::filesystem::create_directories(m.folder + "/node");
    MachineSettings settings = m.settings;
    settings.currentDir = m.folder + "/node";
    settings.appendDirs = {m.folder + "/door"};
    machineStart(settings, {});
    DosFile f;
    ASSERT_EQ(dosFileOpen(f, "scores.dat", DosAccess::Read), 0) << "read through the folder";
    EXPECT_EQ(dosFileClose(f), 0);
    EXPECT_EQ(dosFileOpen(f, "scores.dat", DosAccess::Write), dosFileNotFound);
    ASSERT_EQ(dosFileAppend(f, "scores.dat"), 0);
    EXPECT_EQ(dosFileWrite(f, "the node's\r\n"), 0);
    EXPECT_EQ(dosFileClose(f), 0);
    EXPECT_EQ(readFile(m.folder + "/door/SCORES.DAT"), "the door's\r\n");
    EXPECT_EQ(readFile(m.folder + "/node/scores.dat"), "the node's\r\n");
}

// A region that one open holds is refused to every other open at once, the same program's
// included, until it is unlocked or its file closed; regions apart do not meet.
TEST(DosFileByHandle, RegionLocksHoldAgainstEveryOtherOpen) {
    startTestMachine();
    DosFile a, b;
    ASSERT_EQ(dosFileCreate(a, "SHARED.DAT"), 0);
    ASSERT_EQ(dosFileOpen(b, "shared.dat", DosAccess::ReadWrite), 0);
    EXPECT_EQ(dosFileLock(a, 100, 50), 0);
    EXPECT_EQ(dosFileLock(b, 120, 10), dosLockViolation) << "inside the region";
    EXPECT_EQ(dosFileLock(b, 140, 20), dosLockViolation) << "overlapping its end";
    EXPECT_EQ(dosFileLock(b, 150, 10), 0) << "just after it";
    EXPECT_EQ(dosFileLock(a, 150, 1), dosLockViolation) << "b's region, now";
    EXPECT_EQ(dosFileUnlock(a, 100, 50), 0);
    EXPECT_EQ(dosFileLock(b, 100, 50), 0);
    EXPECT_EQ(dosFileClose(b), 0);
    EXPECT_EQ(dosFileLock(a, 0, 0xFFFFFFFF), 0) << "closing gave b's locks up";
    EXPECT_EQ(dosFileClose(a), 0);
}

// A failure that the program does not test ends it as a run-time error naming the file.
TEST(DosFileByHandle, AFailureNotTestedIsARunTimeError) {
    startTestMachine();
    writeFile("sub/x.txt", "");
    int code = runAsProgram([] {
        DosFile f;
        dosFailOn(dosFileCreate(f, "SUB"));
    });
    EXPECT_EQ(code, dosAccessDenied);
    EXPECT_EQ(machineFinalMessage(), "Runtime error 5 at 0000:0000.");
    EXPECT_EQ(screenRow(1).substr(0, 29), "Runtime error 5 at 0000:0000.");
}

} // namespace

namespace {

// A link planted in the door's folder never leads a write out of it: to another's file, to a
// file of the folder itself, or to nothing (which a write would create wherever it points). Every
// open that may write refuses it and leaves the link and its target as they were; a read follows
// it.
TEST(DosFileByHandle, AWriteNeverGoesThroughASymbolicLink) {
    TestMachine& m = startTestMachine();
    std::filesystem::create_directories(m.folder + "/elsewhere");
    writeFile("elsewhere/passwd", "root:x:0:0\n");
    writeFile("OWN.DAT", "own\r\n");
    std::filesystem::create_symlink(m.folder + "/elsewhere/passwd", m.folder + "/LASTCALL.DAT");
    std::filesystem::create_symlink("OWN.DAT", m.folder + "/ALIAS.DAT");
    std::filesystem::create_symlink(m.folder + "/elsewhere/new", m.folder + "/DANGLING.DAT");
    struct Open {
        const char* what;
        std::function<int(DosFile&, std::string_view)> open;
    } opens[] = {
        {"create", [](DosFile& f, std::string_view n) { return dosFileCreate(f, n); }},
        {"append", [](DosFile& f, std::string_view n) { return dosFileAppend(f, n); }},
        {"open to write",
         [](DosFile& f, std::string_view n) { return dosFileOpen(f, n, DosAccess::Write); }},
        {"open to read and write",
         [](DosFile& f, std::string_view n) { return dosFileOpen(f, n, DosAccess::ReadWrite); }},
    };
    for (const Open& open : opens)
        for (const char* name : {"lastcall.dat", "ALIAS.DAT", "DANGLING.DAT"}) {
            SCOPED_TRACE(std::string(open.what) + " " + name);
            DosFile f;
            EXPECT_EQ(open.open(f, name), dosAccessDenied);
            EXPECT_NE(dosOpenFailure().find("symbolic link"), std::string::npos)
                << dosOpenFailure();
            EXPECT_EQ(dosFileWrite(f, "the caller's line\r\n"), 103) << "nothing open";
            dosFileClose(f);
        }
    EXPECT_EQ(readFile(m.folder + "/elsewhere/passwd"), "root:x:0:0\n");
    EXPECT_EQ(readFile(m.folder + "/OWN.DAT"), "own\r\n");
    EXPECT_FALSE(std::filesystem::exists(m.folder + "/elsewhere/new"));
    EXPECT_TRUE(std::filesystem::is_symlink(m.folder + "/LASTCALL.DAT"));

    DosFile f;
    ASSERT_EQ(dosFileOpen(f, "ALIAS.DAT", DosAccess::Read), 0) << "reading follows a link";
    char got[8] = {};
    std::size_t n = 0;
    EXPECT_EQ(dosFileRead(f, got, sizeof got, n), 0);
    EXPECT_EQ(std::string(got, n), "own\r\n");
    EXPECT_EQ(dosFileClose(f), 0);

    // The check a store that opens its own file asks: the folder's own file and a new name pass.
    EXPECT_EQ(dosCheckWriteTarget(m.folder + "/OWN.DAT"), 0);
    EXPECT_EQ(dosCheckWriteTarget(m.folder + "/NEW.DAT"), 0);
    EXPECT_EQ(dosCheckWriteTarget(m.folder + "/DANGLING.DAT"), dosAccessDenied);
    EXPECT_EQ(dosCheckWriteTarget(m.folder + "/elsewhere"), dosAccessDenied);
    EXPECT_EQ(dosCheckWriteTarget(m.folder + "/NOFOLDER/NEW.DAT"), dosPathNotFound);
}

} // namespace

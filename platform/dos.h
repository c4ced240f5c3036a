// The DOS run time of the virtual PC: command line, environment, time, files by DOS names,
// the exit chain and run-time errors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pstring.h"

// The command line: the words after the machine's own settings, as DOS passes them.
int paramCount();
PString<255> paramStr(int index); // 1-based; 0 is the program's name; past the end: empty
// The whole word as the host passed it; paramStr keeps only its first 255 characters, which is
// all a DOS command line could ever hold. 1-based; past the end: empty.
std::string_view paramWord(int index);

std::string dosGetEnv(std::string_view name); // COMSPEC is the host shell when the host has none
void dosGetTime(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                std::uint16_t& hundredths);
// The date of the day, DOS's way: the year (1980 on), month 1-12, day 1-31, day of the week
// (0 Sunday). It is the host's date, also with --clock, which sets the time of day only.
void dosGetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                std::uint16_t& dayOfWeek);

// Runs a program with the sysop's terminal handed to it and waits; -1 when it cannot start, and
// when there is no sysop's terminal (--console=none) to hand it. A note (how to come back) is
// shown on the terminal as the program starts.
int dosExec(const std::string& program, const std::string& commandLine, std::string_view note = {});

// Machine use (the serial side runs a program on a caller's line with it): runs a program with
// `in` and `out` as its standard input and output, and waits. Its standard error goes to `said`
// a line at a time (the first twenty, each cut to 200 characters, then how many more there
// were), or to the null device without one. `gone` is asked every few dozen milliseconds
// whether what the program serves has gone; then, and on a signal that ends the program, the
// child is ended too (SIGHUP, then SIGKILL a moment later). The result is the child's exit code
// (128 + the signal that ended it), or -1 when it cannot start.
int dosExecOn(int in, int out, const std::string& program, const std::vector<std::string>& args,
              const std::function<bool()>& gone,
              const std::function<void(std::string_view line)>& said = {});

// The run time's number conversion: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits. Anything else, trailing blanks included, or nothing gives 0.
// Arithmetic wraps at 32 bits; callers keep the low bits their field holds.
std::int32_t dosVal(std::string_view text);

// DOS error codes the kit sees (a file that is not open gives 103, as the run time says).
inline constexpr int dosFileNotFound = 2;
inline constexpr int dosPathNotFound = 3;
inline constexpr int dosAccessDenied = 5;
inline constexpr int dosDiskReadError = 100;

// The host path of a DOS name: drive letters map to host folders, "\" and "/" separate, each
// name is matched without regard to case (an exact match first). Empty for NUL.
// C: is the folder of --drive-c (/ by default). The machine has one disk: every other letter
// names the same folder as C:. A name without a drive or a leading separator is relative to the
// host's current directory (also after "C:" without a separator). A component that matches
// nothing is kept as written, so that the open fails with file or path not found. NUL, NUL with
// any extension, and NUL in any folder are the null device (also with a trailing colon).
std::string dosHostPath(std::string_view dosName);
bool dosIsNullDevice(std::string_view dosName);
// The host folder of the DOS current directory: --cd's folder, else the host's own current one.
std::string dosCurrentDirectory();
// The host path a file opened for reading has: as dosHostPath, except that a name with no drive
// and no folder that the current directory lacks is looked for in the --append folders, in
// their order (as DOS's APPEND does), each matched exact-first and then without regard to case.
std::string dosReadPath(std::string_view dosName);

// Only a regular file opens (and NUL): a folder, a FIFO, a socket or a host device, a link to
// one included, is refused with dosAccessDenied and never opened, so that no open waits and no
// read goes on for ever. A read is a machine point now and then, where a signal is acted on.

// Whether a door may write the host file at hostPath: it must be a regular file of the folder
// itself, or not there yet (then a write creates it). A symbolic link, whatever it points at or
// if it points at nothing, is refused, as is a folder, a FIFO, a socket or a device, so that a
// link planted in the door's folder never leads a caller's line into a file outside it (--log
// refuses the same). 0, or the DOS error code (dosAccessDenied for a link or a file that is not
// regular); dosOpenFailure then names the path and why. Every dosFile... open that may write asks
// it, and refuses a link put there after it asked; a store that opens its file by its own means
// (a database library) asks it first with the path dosHostPath gives.
int dosCheckWriteTarget(const std::string& hostPath);

// What DOS's directory search tells of a file: its size and the local date and time it was last
// written. Found as a read finds it (dosReadPath); false when no regular file has the name.
struct DosFileStamp {
    std::uint64_t size = 0;
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
bool dosFileStamp(std::string_view dosName, DosFileStamp& stamp);

// A text file open for reading. Lines end at CR (a LF after it is skipped), at a bare LF, or at
// Ctrl-Z / the physical end, which end the file. Lines past the end read as empty.
struct TextFile {
    std::FILE* file = nullptr;
    bool nullDevice = false;
    bool ended = false;   // Ctrl-Z or physical end seen
    int peeked = -1;      // one character read ahead
    std::string hostPath; // for a run-time error's report
};
int textOpen(TextFile& f, std::string_view dosName); // 0, or the DOS error code
// The last open that failed, for a line the sysop can act on: its host path and the host's
// reason (no such file, permission denied, not a regular file) and, for a name the --append
// folders are searched for, the folders it was looked for in.
std::string dosOpenFailure();
void textOpenOrFail(TextFile& f, std::string_view dosName); // a failure is a run-time error
// Reads one line, keeps the first `limit` characters and skips the rest of the line.
void textReadLine(TextFile& f, char* out, std::size_t limit, std::size_t& length);
template <std::size_t N> void textReadLine(TextFile& f, PString<N>& line) {
    char buffer[N];
    std::size_t length = 0;
    textReadLine(f, buffer, N, length);
    line.assign(std::string_view(buffer, length));
}
bool textReadNextChar(TextFile& f, char& c);
// False at the end of the file. The character that textEof looked at comes without a read.
inline bool textReadChar(TextFile& f, char& c) {
    if (f.peeked < 0 || f.ended) return textReadNextChar(f, c);
    c = static_cast<char>(f.peeked);
    f.peeked = -1;
    return true;
}
bool textEof(TextFile& f);
void textClose(TextFile& f);

// A file of 128-byte records.
struct RecordFile {
    std::FILE* file = nullptr;
    bool nullDevice = false;
    std::string hostPath; // for a run-time error's report
};
int recordOpen(RecordFile& f, std::string_view dosName); // 0, or the DOS error code
// 0, or 100 for a short record: then dosFailOn's report names the file and how short it is.
int recordRead(RecordFile& f, std::uint8_t (&record)[128]);
void recordClose(RecordFile& f);

// A file opened by handle, for writing (DOS's create, open, write, seek, truncate, commit,
// close and region locks). Names resolve as dosHostPath: a file is written in the DOS current
// directory, never into an --append folder. Only a regular file (or NUL) opens, as for reading;
// an open that may write refuses a symbolic link (dosCheckWriteTarget), a read-only open follows
// one.
// Every routine gives 0 or the DOS error code; dosFailOn makes a code a run-time error.
enum class DosAccess : std::uint8_t { Read, Write, ReadWrite };
enum class DosSeekFrom : std::uint8_t { Start, Current, End };
struct DosFile {
    int fd = -1;
    bool nullDevice = false;
    std::string hostPath; // for a run-time error's report
};
inline constexpr int dosInvalidFunction = 1;
inline constexpr int dosLockViolation = 33;
inline constexpr int dosDiskWriteError = 101;
int dosFileCreate(DosFile& f, std::string_view dosName); // made empty, or new; read and write
int dosFileOpen(DosFile& f, std::string_view dosName, DosAccess access); // an existing file
// Read and write, every write landing at the end of the file however many programs append to it
// at once. The file is created when missing.
int dosFileAppend(DosFile& f, std::string_view dosName);
// One host write: a write to a file opened by dosFileAppend never tears another's.
int dosFileWrite(DosFile& f, std::string_view bytes);
int dosFileRead(DosFile& f, char* out, std::size_t size, std::size_t& got);
int dosFileSeek(DosFile& f, std::int64_t offset, DosSeekFrom from, std::int64_t& position);
int dosFileTruncate(DosFile& f); // the file ends at the current position
int dosFileFlush(DosFile& f);    // what was written is on the disk
int dosFileClose(DosFile& f);
// A region lock as DOS's SHARE gives one: held against every other open of the file, by this
// program or another (another node's), until unlocked or closed. It never waits: a region that
// another holds gives dosLockViolation at once.
int dosFileLock(DosFile& f, std::uint32_t offset, std::uint32_t length);
int dosFileUnlock(DosFile& f, std::uint32_t offset, std::uint32_t length);
// A code other than 0 ends the program as a run-time error: the report names the file of the
// last call that failed and the host's reason.
void dosFailOn(int error);
// The file and the reason that the next dosFailOn's report names, for a call of a library's own
// on a file that failed (a store's database).
void dosNoteFailure(std::string_view hostPath, std::string_view reason);

// The exit chain: one current exit routine; halt runs it once, each routine handing on to the
// one it saved, then the program ends with the code.
using ExitProc = void (*)();
extern ExitProc exitProc;
extern int exitCode;
[[noreturn]] void halt(int code);
// A run-time error: the chain runs, the one-line report is written, the program ends with code.
[[noreturn]] void runError(int code);
// The report runError writes on the console and leaves for the host's standard error.
std::string runErrorReport(int code);

// Machine use: the DOS state of a fresh machine (command line, no exit routine, code 0), and
// whether halt or runError is running the exit chain now.
void dosReset(std::vector<std::string> programWords);
bool dosExitChainRunning();
// Who hears of the program's end, as the board wires it: the screen as the program ends (before
// the exit chain clears it), and a run-time error with its file and the host's reason.
struct DosListeners {
    void (*ending)() = nullptr;
    void (*runError)(int code, std::string_view file, std::string_view reason) = nullptr;
};
void dosSetListeners(const DosListeners& listeners);

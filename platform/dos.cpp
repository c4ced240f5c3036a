// The DOS run time on the host: the command line and environment, the time of day, files by DOS
// names, running a program, and the exit chain with its run-time error report.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/crt.h"
#include "platform/machine.h"

extern char** environ;

ExitProc exitProc = nullptr;
int exitCode = 0;

namespace {

struct DosState {
    std::vector<std::string> words;
    bool chainRunning = false;
    bool errorPending = false; // runError's report is still to be written
    int errorNumber = 0;
    std::string errorFile, errorReason; // the file a run-time error is about, and why
    std::string currentDir;             // --cd's folder; empty: the host's current directory
    std::vector<std::string> appendDirs;
    std::string failedName, failedPath, failedReason; // the last open that failed
    std::string openedPath;                           // the last open that did not
};
DosState dos;
DosListeners listeners; // the board's, kept from machine to machine

constexpr int ctrlZ = 26;
constexpr int fileNotOpen = 103;
constexpr int tooManyOpenFiles = 4;
// A read is a DOS call and so a machine point, where a signal is acted on: even a file that
// seems never to end gives way to SIGTERM. Counted in bytes, so that a file shown a byte at a
// time stays cheap.
constexpr int bytesPerPoint = 64 * 1024;
int bytesUntilPoint = bytesPerPoint;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool hasDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' && upper(name[0]) >= 'A' && upper(name[0]) <= 'Z';
}

std::string hostCurrentDirectory() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
    return buffer;
}

std::string currentDirectory() {
    return dos.currentDir.empty() ? hostCurrentDirectory() : dos.currentDir;
}

// A folder setting as the host had it at start: a relative one is taken from the folder the
// program was started in.
std::string fromStartFolder(const std::string& folder) {
    if (folder.empty()) return folder;
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) return resolved;
    return folder.front() == '/' ? folder : hostCurrentDirectory() + "/" + folder;
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// The entry of folder that the DOS name component means: the exact name if there is one, else
// the first (in byte order) that differs only in case, else the component as written.
std::string matchComponent(const std::string& folder, std::string_view component) {
    std::string exact = joined(folder, component);
    struct stat st {};
    if (component == "." || component == ".." || lstat(exact.c_str(), &st) == 0) return exact;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return exact;
    std::string best;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (sameIgnoringCase(name, component) && (best.empty() || name < best)) best = name;
    }
    closedir(dir);
    return best.empty() ? exact : joined(folder, best);
}

// DOS's answer for a host open that failed.
int openError(int error, const std::string& path) {
    switch (error) {
    case ENOENT: {
        std::size_t slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
        struct stat st {};
        return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dosFileNotFound
                                                                     : dosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG: return dosPathNotFound;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    default: return dosAccessDenied;
    }
}

// The file and the host's reason, for the run-time error report of an open that failed.
void noteFailure(std::string path, int error) {
    dos.failedPath = std::move(path);
    dos.failedReason = error == ENODEV  ? "not a regular file"
                       : error == ELOOP ? "a symbolic link, which the door never writes through"
                                        : std::strerror(error);
}

// A name the --append folders are searched for: no drive and no folder.
bool searchedName(std::string_view dosName) {
    return !hasDrive(dosName) && dosName.find_first_of("\\/") == std::string_view::npos;
}

// Opens a host path as a DOS file: 0 and the descriptor, or the DOS error code. Only a regular
// file is a DOS file: a folder opens on the host but not under DOS, a FIFO would wait in the open
// for a writer, and a device (a link to /dev/zero, a tty) would never end or never answer; none
// of them is opened at all if it can be told beforehand, as opening a serial device raises its
// DTR. Not blocking, and looked at once more after the open, for a name that changed in between.
int openRegular(const std::string& path, int flags, int& fd) {
    fd = -1;
    bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
    if (writing) {
        if (int error = dosCheckWriteTarget(path); error != 0) return error;
        flags |= O_NOFOLLOW; // and a link put there after the look is refused by the open
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            noteFailure(path, S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
            return dosAccessDenied;
        }
    } else if ((flags & O_CREAT) == 0) {
        int error = errno;
        noteFailure(path, error);
        return openError(error, path);
    }
    do
        fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        noteFailure(path, error);
        return openError(error, path);
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
        noteFailure(path, ENODEV);
        return dosAccessDenied;
    }
    return 0;
}

// Opens a DOS name for reading: 0 and the file, or the DOS error code.
int openForReading(std::string_view dosName, std::FILE*& file) {
    file = nullptr;
    dos.failedName = dosName;
    if (dosName.empty()) {
        noteFailure({}, ENOENT);
        return dosFileNotFound;
    }
    std::string path = dosReadPath(dosName);
    int fd;
    if (int error = openRegular(path, O_RDONLY, fd); error != 0) return error;
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        int error = errno;
        close(fd);
        noteFailure(path, error);
        return openError(error, path);
    }
    file = f;
    dos.openedPath = path;
    return 0;
}

// A run-time error about a file: the report names it and gives the host's reason.
[[noreturn]] void fileError(int code, const std::string& path, int error) {
    dos.errorFile = path;
    dos.errorReason = std::strerror(error);
    runError(code);
}

int nextByte(TextFile& f) {
    if (f.peeked >= 0) {
        int c = f.peeked;
        f.peeked = -1;
        return c;
    }
    if (--bytesUntilPoint == 0) {
        bytesUntilPoint = bytesPerPoint;
        machinePoint();
    }
    // One thread: the stream needs no lock, and a file shown a byte at a time reads fast.
    int c = getc_unlocked(f.file);
    if (c == EOF && std::ferror(f.file)) fileError(dosDiskReadError, f.hostPath, errno);
    return c;
}

// A byte read ahead goes back, unless it ends the file.
void putBack(TextFile& f, int c) {
    if (c == EOF || c == ctrlZ)
        f.ended = true;
    else
        f.peeked = c;
}

bool readable(TextFile& f) {
    if (f.nullDevice || f.ended) return false;
    if (f.file == nullptr) runError(fileNotOpen);
    return true;
}

[[noreturn]] void endProgram() {
    // What the program said last, before its exit routines clear the screen.
    if (!dos.chainRunning && listeners.ending) listeners.ending();
    dos.chainRunning = true;
    while (exitProc != nullptr) {
        ExitProc routine = exitProc;
        exitProc = nullptr; // a routine hands on by putting back the one it saved
        routine();
    }
    dos.chainRunning = false;
    if (dos.errorPending) {
        dos.errorPending = false;
        std::string report = runErrorReport(dos.errorNumber);
        crtWriteLine(report);
        if (!dos.errorFile.empty() || !dos.errorReason.empty())
            machineAddFinalLine(dos.errorFile.empty() ? dos.errorReason
                                                      : dos.errorFile + ": " + dos.errorReason);
        if (listeners.runError) listeners.runError(dos.errorNumber, dos.errorFile, dos.errorReason);
        machineSetFinalMessage(report, false);
    }
    machineEnd(exitCode);
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// The child's standard input and output: the sysop's terminal, never the caller's line.
void childConsole() {
    switch (machineConsole()) {
    case ConsoleKind::Device: {
        // A session of its own with the device as its controlling terminal, so that a shell has
        // job control there. A device that is another session's terminal already stays without.
        setsid();
        int fd = open(machineSettings().consoleDevice.c_str(), O_RDWR);
        if (fd >= 0) {
            ioctl(fd, TIOCSCTTY, 0);
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            if (fd > STDERR_FILENO) close(fd);
        }
        break;
    }
    case ConsoleKind::Tty: break;
    default: {
        int fd = open("/dev/null", O_RDWR);
        if (fd >= 0) {
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            if (fd > STDERR_FILENO) close(fd);
        }
        break;
    }
    }
}

// Waits for the child program. A hang-up or a termination asked for meanwhile is passed on to it
// (an interactive shell ends on SIGHUP), and a child that has not gone a moment later is killed:
// the program must be able to end in time whatever the child does. The signal itself is acted on
// at the program's next machine point. `gone`, where given, is asked every few dozen
// milliseconds whether what the child serves has gone (the caller's line), which ends it the
// same way; what the child writes into `errorFd` (when not -1) goes to `errorBytes` as it comes.
// The result is the child's, or -1 if it did not start.
int waitForChild(pid_t child, int reportFd, const sigset_t& unblocked,
                 const std::function<bool()>& gone = {}, int errorFd = -1,
                 const std::function<void(std::string_view)>& errorBytes = {}) {
    constexpr std::int64_t goneLookMillis = 50;
    constexpr std::int64_t killAfterMillis = 300;
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool reportOpen = true, execFailed = false;
    std::int64_t killAt = -1;
    int result = -1;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            // A child that could not start may end before its report is read: the report is
            // there all the same, and says the program never ran (not its exit code 127).
            if (reportOpen) {
                fcntl(reportFd, F_SETFL, O_NONBLOCK);
                int error = 0;
                execFailed = read(reportFd, &error, sizeof error) > 0;
            }
            if (!execFailed)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR) break;
        MachineSignal pending = machinePendingSignal();
        std::int64_t now = machineMonotonicMicros() / 1000;
        if (killAt < 0 && (pending != MachineSignal::None || (gone && gone()))) {
            kill(child, SIGHUP);
            kill(-child, SIGHUP); // its job, where it made a process group of its own
            killAt = now + killAfterMillis;
        } else if (killAt >= 0 && now >= killAt) {
            kill(child, SIGKILL);
            kill(-child, SIGKILL);
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (pidFd >= 0) fds[count++] = {pidFd, POLLIN, 0};
        if (reportOpen) fds[count++] = {reportFd, POLLIN, 0};
        if (errorFd >= 0) fds[count++] = {errorFd, POLLIN, 0};
        // Without a process descriptor the wait looks again now and then.
        std::int64_t waitMillis = pidFd < 0     ? 50
                                  : killAt >= 0 ? std::max<std::int64_t>(killAt - now, 10)
                                  : gone        ? goneLookMillis
                                                : -1;
        timespec timeout{static_cast<time_t>(waitMillis / 1000),
                         static_cast<long>(waitMillis % 1000) * 1000000};
        ppoll(fds, count, waitMillis < 0 ? nullptr : &timeout, &unblocked);
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].fd == errorFd && fds[k].revents != 0) {
                char bytes[4096];
                ssize_t got = read(errorFd, bytes, sizeof bytes);
                if (got > 0)
                    errorBytes(std::string_view(bytes, static_cast<std::size_t>(got)));
                else if (got == 0 || errno != EINTR)
                    errorFd = -1; // its end: the child and whatever it started have closed it
                continue;
            }
            if (fds[k].fd != reportFd || fds[k].revents == 0) continue;
            int error = 0;
            ssize_t got = read(reportFd, &error, sizeof error);
            if (got < 0 && errno == EINTR) continue;
            reportOpen = false; // the end of the pipe (the program runs) or its error
            execFailed = got > 0;
        }
    }
    if (pidFd >= 0) close(pidFd);
    // What the child wrote just before it ended; a program it left behind cannot hold the wait.
    if (errorFd >= 0) {
        fcntl(errorFd, F_SETFL, O_NONBLOCK);
        char bytes[4096];
        for (ssize_t got; (got = read(errorFd, bytes, sizeof bytes)) > 0;)
            errorBytes(std::string_view(bytes, static_cast<std::size_t>(got)));
    }
    return result;
}

} // namespace

// --- command line, environment, time ------------------------------------------------------

void dosReset(std::vector<std::string> programWords) {
    dos = DosState{};
    dos.words = std::move(programWords);
    dos.currentDir = fromStartFolder(machineSettings().currentDir);
    for (const std::string& folder : machineSettings().appendDirs)
        dos.appendDirs.push_back(fromStartFolder(folder));
    exitProc = nullptr;
    exitCode = 0;
}

int paramCount() {
    return static_cast<int>(dos.words.size());
}

PString<255> paramStr(int index) {
    if (index == 0) {
        char path[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path);
        return n > 0 ? PString<255>(std::string_view(path, static_cast<std::size_t>(n)))
                     : PString<255>();
    }
    if (index < 0 || index > paramCount()) return {};
    return PString<255>(dos.words[static_cast<std::size_t>(index - 1)]);
}

std::string_view paramWord(int index) {
    if (index < 1 || index > paramCount()) return {};
    return dos.words[static_cast<std::size_t>(index - 1)];
}

std::string dosGetEnv(std::string_view name) {
    std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return value;
    // DOS keeps names in capitals; a host name in other case still counts.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && sameIgnoringCase(text.substr(0, equals), name))
            return std::string(text.substr(equals + 1));
    }
    if (sameIgnoringCase(name, "COMSPEC")) {
        const char* shell = std::getenv("SHELL");
        return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
    }
    return {};
}

void dosGetTime(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                std::uint16_t& hundredths) {
    std::uint32_t ms = machineMillisOfDay();
    hour = static_cast<std::uint16_t>(ms / 3600000);
    minute = static_cast<std::uint16_t>(ms / 60000 % 60);
    second = static_cast<std::uint16_t>(ms / 1000 % 60);
    hundredths = static_cast<std::uint16_t>(ms % 1000 / 10);
}

void dosGetDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                std::uint16_t& dayOfWeek) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    year = static_cast<std::uint16_t>(local.tm_year + 1900);
    month = static_cast<std::uint16_t>(local.tm_mon + 1);
    day = static_cast<std::uint16_t>(local.tm_mday);
    dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
}

// --- running a program --------------------------------------------------------------------

namespace {

// The program's words for exec: a DOS name (a drive or "\\") is found as a file is, any other
// name as the host finds it (on its PATH).
std::vector<std::string> childWords(const std::string& program, std::vector<std::string> args) {
    std::string path = program;
    if (program.find('\\') != std::string::npos || hasDrive(program)) path = dosHostPath(program);
    args.insert(args.begin(), path);
    return args;
}

// In the child, first: the signals as a fresh program has them, and the DOS current directory
// (where the program was started, if that folder has gone meanwhile).
void childStart(const sigset_t& unblocked) {
    for (int number : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGCONT})
        signal(number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    int moved = chdir(currentDirectory().c_str());
    (void)moved;
}

// In the child, last: nothing of the machine's descriptors beyond 0, 1 and 2 goes with the
// program (not the caller's line, an inherited fd:N included, not the terminal's own); a program
// that cannot start says why through `reportFd`.
[[noreturn]] void childExec(std::vector<std::string>& words, int reportFd) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    execvp(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

} // namespace

int dosExec(const std::string& program, const std::string& commandLine, std::string_view note) {
    if (program.empty()) return -1;
    // A child's only way in and out is the sysop's terminal: without one there is nothing to
    // hand it, and the program does not run.
    if (machineConsole() == ConsoleKind::None) return -1;
    std::vector<std::string> words = childWords(program, splitWords(commandLine));

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    machineFlush(); // what the caller was sent leaves now, not after the child
    machineTerminalSuspend();
    std::fflush(stdout);
    std::fflush(stderr);
    // The sysop's Ctrl-C and Ctrl-\ belong to the child while it runs, as with system().
    struct sigaction ignore {
    }, savedInt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    // The signals that end the program are held between the looks of the wait and let in only
    // while it sleeps, so that none slips past it.
    sigset_t ending, unblocked;
    sigemptyset(&ending);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &unblocked);

    std::string noteLine = note.empty() ? std::string() : std::string(note) + "\n";
    int result = -1;
    pid_t child = fork();
    if (child == 0) {
        childStart(unblocked);
        childConsole();
        if (!noteLine.empty()) {
            ssize_t shown = write(STDOUT_FILENO, noteLine.data(), noteLine.size());
            (void)shown;
        }
        childExec(words, report[1]);
    }
    close(report[1]);
    if (child > 0) result = waitForChild(child, report[0], unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    close(report[0]);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    machineTerminalResume();
    machineNoteActivity();
    return result;
}

int dosExecOn(int in, int out, const std::string& program, const std::vector<std::string>& args,
              const std::function<bool()>& gone,
              const std::function<void(std::string_view line)>& said) {
    if (program.empty()) return -1;
    std::vector<std::string> words = childWords(program, args);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    int errors[2] = {-1, -1};
    if (said && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
    sigset_t ending, unblocked;
    sigemptyset(&ending);
    for (int number : {SIGHUP, SIGTERM, SIGINT})
        sigaddset(&ending, number);
    sigprocmask(SIG_BLOCK, &ending, &unblocked);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);

    int result = -1;
    pid_t child = fork();
    if (child == 0) {
        childStart(unblocked);
        // Out of the way of 0, 1 and 2 first, whichever numbers the line has. The child stays
        // in the program's process group: a caller on the program's own terminal (a host's pty)
        // is read by the foreground group only.
        int lineIn = fcntl(in, F_DUPFD_CLOEXEC, 10);
        int lineOut = fcntl(out, F_DUPFD_CLOEXEC, 10);
        dup2(lineIn, STDIN_FILENO);
        dup2(lineOut, STDOUT_FILENO);
        // What the program says for a terminal reaches neither the caller (it would land in the
        // middle of a transfer) nor the sysop's screen, which the machine draws.
        if (errors[1] >= 0)
            dup2(errors[1], STDERR_FILENO);
        else if (null >= 0)
            dup2(null, STDERR_FILENO);
        childExec(words, report[1]);
    }
    close(report[1]);
    if (errors[1] >= 0) close(errors[1]);
    if (null >= 0) close(null);
    // Its standard error a line at a time (a progress line ended by CR counts as one), the first
    // few only: a program that chatters cannot fill the log.
    constexpr int linesKept = 20;
    constexpr std::size_t lineLimit = 200;
    std::string partial;
    int lines = 0, passedOver = 0;
    auto take = [&](std::string_view line) {
        if (line.empty()) return;
        if (lines++ < linesKept)
            said(line.substr(0, lineLimit));
        else
            ++passedOver;
    };
    auto errorBytes = [&](std::string_view bytes) {
        for (char c : bytes) {
            if (c == '\n' || c == '\r') {
                take(partial);
                partial.clear();
            } else if (partial.size() <= lineLimit) {
                partial += c;
            }
        }
    };
    if (child > 0) result = waitForChild(child, report[0], unblocked, gone, errors[0], errorBytes);
    take(partial);
    if (passedOver > 0) said("(" + std::to_string(passedOver) + " more lines)");
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    close(report[0]);
    if (errors[0] >= 0) close(errors[0]);
    machineNoteActivity();
    return result;
}

// --- numbers ------------------------------------------------------------------------------

std::int32_t dosVal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (i == text.size()) return 0;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && upper(c) >= 'A' && upper(c) <= 'F')
            digit = static_cast<unsigned>(upper(c) - 'A' + 10);
        else
            return 0;
        value = value * (hex ? 16u : 10u) + digit;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// --- names --------------------------------------------------------------------------------

std::string dosCurrentDirectory() {
    return currentDirectory();
}

std::string dosReadPath(std::string_view dosName) {
    std::string path = dosHostPath(dosName);
    if (path.empty() || dos.appendDirs.empty() || !searchedName(dosName)) return path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return path; // the current directory has it
    for (const std::string& folder : dos.appendDirs) {
        std::string found = matchComponent(folder, dosName);
        if (lstat(found.c_str(), &st) == 0) return found;
    }
    return path;
}

bool dosFileStamp(std::string_view dosName, DosFileStamp& stamp) {
    std::string path = dosReadPath(dosName);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    tm local{};
    localtime_r(&st.st_mtime, &local);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    stamp.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    stamp.day = static_cast<std::uint16_t>(local.tm_mday);
    stamp.hour = static_cast<std::uint16_t>(local.tm_hour);
    stamp.minute = static_cast<std::uint16_t>(local.tm_min);
    return true;
}

int dosCheckWriteTarget(const std::string& hostPath) {
    struct stat st {};
    if (lstat(hostPath.c_str(), &st) != 0) {
        int error = errno;
        int code = openError(error, hostPath);
        if (code == dosFileNotFound) return 0; // made by the open, in the folder the name is in
        noteFailure(hostPath, error);
        return code;
    }
    if (S_ISREG(st.st_mode)) return 0;
    noteFailure(hostPath, S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
    return dosAccessDenied;
}

std::string dosOpenFailure() {
    std::string text = dos.failedPath.empty() ? dos.failedName : dos.failedPath;
    text += ": " + dos.failedReason;
    if (searchedName(dos.failedName) && !dos.appendDirs.empty()) {
        text += " (looked for in " + currentDirectory();
        for (const std::string& folder : dos.appendDirs)
            text += ", then " + folder;
        text += ")";
    }
    return text;
}

bool dosIsNullDevice(std::string_view dosName) {
    if (hasDrive(dosName)) dosName.remove_prefix(2);
    std::size_t last = dosName.find_last_of("\\/");
    std::string_view name = last == std::string_view::npos ? dosName : dosName.substr(last + 1);
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    return sameIgnoringCase(name.substr(0, name.find('.')), "NUL");
}

std::string dosHostPath(std::string_view dosName) {
    if (dosIsNullDevice(dosName)) return {};
    if (hasDrive(dosName)) dosName.remove_prefix(2); // one disk under every letter
    std::string path;
    if (!dosName.empty() && isSeparator(dosName.front()))
        path = machineSettings().driveC;
    else
        path = currentDirectory();
    std::size_t i = 0;
    while (i < dosName.size()) {
        while (i < dosName.size() && isSeparator(dosName[i]))
            ++i;
        std::size_t start = i;
        while (i < dosName.size() && !isSeparator(dosName[i]))
            ++i;
        if (i > start) path = matchComponent(path, dosName.substr(start, i - start));
    }
    return path;
}

// --- text files ---------------------------------------------------------------------------

int textOpen(TextFile& f, std::string_view dosName) {
    textClose(f);
    if (dosIsNullDevice(dosName)) {
        f.nullDevice = true;
        return 0;
    }
    int error = openForReading(dosName, f.file);
    if (error == 0) f.hostPath = dos.openedPath;
    return error;
}

void textOpenOrFail(TextFile& f, std::string_view dosName) {
    dosFailOn(textOpen(f, dosName));
}

void textReadLine(TextFile& f, char* out, std::size_t limit, std::size_t& length) {
    length = 0;
    if (!readable(f)) return;
    for (;;) {
        int c = nextByte(f);
        if (c == EOF || c == ctrlZ) {
            f.ended = true;
            return;
        }
        if (c == '\r') {
            int after = nextByte(f);
            if (after != '\n') putBack(f, after);
            return;
        }
        if (c == '\n') return; // host files end their lines so
        if (length < limit) out[length++] = static_cast<char>(c);
    }
}

bool textReadNextChar(TextFile& f, char& c) {
    if (!readable(f)) return false;
    int b = nextByte(f);
    if (b == EOF || b == ctrlZ) {
        f.ended = true;
        return false;
    }
    c = static_cast<char>(b);
    return true;
}

bool textEof(TextFile& f) {
    if (!readable(f)) return true;
    putBack(f, nextByte(f));
    return f.ended;
}

void textClose(TextFile& f) {
    if (f.file != nullptr) std::fclose(f.file);
    f = TextFile{};
}

// --- record files -------------------------------------------------------------------------

int recordOpen(RecordFile& f, std::string_view dosName) {
    recordClose(f);
    if (dosIsNullDevice(dosName)) {
        f.nullDevice = true;
        return 0;
    }
    int error = openForReading(dosName, f.file);
    if (error == 0) f.hostPath = dos.openedPath;
    return error;
}

int recordRead(RecordFile& f, std::uint8_t (&record)[128]) {
    if (f.nullDevice) return dosDiskReadError;
    if (f.file == nullptr) return fileNotOpen;
    std::size_t got = std::fread(record, 1, sizeof record, f.file);
    if (got == sizeof record) return 0;
    std::memset(record + got, 0, sizeof record - got);
    dos.failedPath = f.hostPath;
    dos.failedReason = std::ferror(f.file)
                           ? std::strerror(errno)
                           : std::to_string(got) + " bytes, shorter than one record of 128";
    return dosDiskReadError;
}

void recordClose(RecordFile& f) {
    if (f.file != nullptr) std::fclose(f.file);
    f = RecordFile{};
}

// --- files by handle -----------------------------------------------------------------------

namespace {

// DOS's answer for a host call on an open file that failed.
int handleError(int error) {
    switch (error) {
    case EAGAIN:
    case EACCES: return dosLockViolation;
    case EBADF: return dosAccessDenied; // open, but not for this
    case EINVAL: return dosInvalidFunction;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EIO: return dosDiskWriteError;
    default: return dosAccessDenied;
    }
}

int failed(DosFile& f, int error) {
    noteFailure(f.hostPath, error);
    return handleError(error);
}

// Opens a DOS name by handle with the host flags given, as openRegular opens a file.
int openHandle(DosFile& f, std::string_view dosName, int flags, bool reading) {
    dosFileClose(f);
    if (dosIsNullDevice(dosName)) {
        f.nullDevice = true;
        return 0;
    }
    if (dosName.empty()) {
        noteFailure({}, ENOENT);
        return dosPathNotFound;
    }
    std::string path = reading ? dosReadPath(dosName) : dosHostPath(dosName);
    int fd;
    if (int error = openRegular(path, flags, fd); error != 0) return error;
    f.fd = fd;
    f.hostPath = path;
    dos.openedPath = path;
    return 0;
}

bool isOpen(DosFile& f) {
    if (f.fd >= 0 || f.nullDevice) return true;
    noteFailure(f.hostPath, EBADF);
    return false;
}

// A DOS region as a host lock of this open file description: held against every other open of
// the file, in this process or another, and never given up by closing another descriptor.
int lockRegion(DosFile& f, short type, std::uint32_t offset, std::uint32_t length) {
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice) return 0;
    if (length == 0) return dosInvalidFunction;
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    int result;
    do
        result = fcntl(f.fd, F_OFD_SETLK, &region);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : failed(f, errno);
}

} // namespace

int dosFileCreate(DosFile& f, std::string_view dosName) {
    return openHandle(f, dosName, O_RDWR | O_CREAT | O_TRUNC, false);
}

int dosFileOpen(DosFile& f, std::string_view dosName, DosAccess access) {
    switch (access) {
    case DosAccess::Read: return openHandle(f, dosName, O_RDONLY, true);
    case DosAccess::Write: return openHandle(f, dosName, O_WRONLY, false);
    case DosAccess::ReadWrite: return openHandle(f, dosName, O_RDWR, false);
    }
    return dosInvalidFunction;
}

int dosFileAppend(DosFile& f, std::string_view dosName) {
    return openHandle(f, dosName, O_RDWR | O_CREAT | O_APPEND, false);
}

int dosFileWrite(DosFile& f, std::string_view bytes) {
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice || bytes.empty()) return 0;
    ssize_t written;
    do
        written = write(f.fd, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    if (written < 0) return failed(f, errno);
    // A short write is a full disk, as DOS reports it.
    if (static_cast<std::size_t>(written) != bytes.size()) return failed(f, ENOSPC);
    return 0;
}

int dosFileRead(DosFile& f, char* out, std::size_t size, std::size_t& got) {
    got = 0;
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice) return 0;
    ssize_t n;
    do
        n = read(f.fd, out, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int error = errno;
        noteFailure(f.hostPath, error);
        return error == EIO ? dosDiskReadError : handleError(error);
    }
    got = static_cast<std::size_t>(n);
    return 0;
}

int dosFileSeek(DosFile& f, std::int64_t offset, DosSeekFrom from, std::int64_t& position) {
    position = 0;
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice) return 0;
    int whence = from == DosSeekFrom::Start ? SEEK_SET
                 : from == DosSeekFrom::End ? SEEK_END
                                            : SEEK_CUR;
    off_t at = lseek(f.fd, static_cast<off_t>(offset), whence);
    if (at < 0) return failed(f, errno);
    position = at;
    return 0;
}

int dosFileTruncate(DosFile& f) {
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice) return 0;
    off_t at = lseek(f.fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(f.fd, at) != 0) return failed(f, errno);
    return 0;
}

int dosFileFlush(DosFile& f) {
    if (!isOpen(f)) return fileNotOpen;
    if (f.nullDevice) return 0;
    return fsync(f.fd) == 0 ? 0 : failed(f, errno);
}

int dosFileClose(DosFile& f) {
    int result = 0;
    // The descriptor is gone whatever close says; its locks go with it.
    if (f.fd >= 0 && close(f.fd) != 0 && errno != EINTR) result = failed(f, errno);
    f = DosFile{};
    return result;
}

int dosFileLock(DosFile& f, std::uint32_t offset, std::uint32_t length) {
    return lockRegion(f, F_WRLCK, offset, length);
}

int dosFileUnlock(DosFile& f, std::uint32_t offset, std::uint32_t length) {
    return lockRegion(f, F_UNLCK, offset, length);
}

void dosFailOn(int error) {
    if (error == 0) return;
    dos.errorFile = dos.failedPath;
    dos.errorReason = dos.failedReason;
    runError(error);
}

void dosNoteFailure(std::string_view hostPath, std::string_view reason) {
    dos.failedPath = hostPath;
    dos.failedReason = reason;
}

// --- the end of the program ---------------------------------------------------------------

void halt(int code) {
    exitCode = code;
    dos.errorPending = false; // a halt inside an exit routine drops a run-time error's report
    endProgram();
}

void runError(int code) {
    exitCode = code;
    dos.errorPending = true;
    dos.errorNumber = code;
    endProgram();
}

std::string runErrorReport(int code) {
    return "Runtime error " + std::to_string(code) + " at 0000:0000.";
}

bool dosExitChainRunning() {
    return dos.chainRunning;
}

void dosSetListeners(const DosListeners& wired) {
    listeners = wired;
}

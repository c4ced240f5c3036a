#include "platform/host/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

#include "platform/host/users.h"

namespace {

int logFd = -1;
int ownFd = -1; // the program's own log, beside the sysop's
bool toSyslog = false;
std::string logTag;
std::string writeFailure; // why the sysop's log last failed to take a line, until taken

std::string localTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A caller's name comes from the drop file: nothing in it may start a new line or move a
// terminal's cursor when the sysop reads the log.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Who may write `path`, where permissions are the reason: its owner, group and mode (of the
// file, or of its folder when there is no file yet), and who the program runs as.
std::string whoMayWrite(const std::string& path) {
    struct stat st {};
    std::string what = "the file " + path;
    if (lstat(path.c_str(), &st) != 0) {
        std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
        if (stat(folder.c_str(), &st) != 0) return {};
        what = "the folder " + folder;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return what + " belongs to " + hostUserName(st.st_uid) + ":" + hostGroupName(st.st_gid) +
           " (mode " + mode + "), and this program runs as " + hostUserName(geteuid());
}

// A log file, appended to by every node: -1 and why when it cannot be had. A shared log folder
// is open to others: a FIFO there must not hold the door in open(), nor a link lead its lines
// into someone else's file.
int openLogFile(const std::string& path, std::string& why) {
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                    0644);
    if (fd < 0) {
        // A FIFO without a reader answers ENXIO at once.
        int error = errno;
        why = error == ELOOP   ? "is a symbolic link"
              : error == ENXIO ? "is not a regular file"
                               : std::strerror(error);
        if (error == EACCES || error == EPERM) {
            std::string who = whoMayWrite(path);
            if (!who.empty()) why += ": " + who;
        }
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_APPEND); // writes to a regular file block as usual
    return fd;
}

// One write per line: O_APPEND makes each land whole at the end, whoever else appends. Empty,
// or why the line did not land whole.
std::string writeLine(int fd, const std::string& line) {
    ssize_t written;
    do
        written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    if (written < 0) return std::strerror(errno);
    if (static_cast<std::size_t>(written) < line.size())
        return "a line was cut short (the disk full, or the file at its size limit)";
    return {};
}

} // namespace

bool logOpen(const std::string& setting, std::string& why) {
    logClose();
    if (setting == "syslog") {
        openlog("statsdoor", LOG_PID, LOG_USER);
        toSyslog = true;
        return true;
    }
    logFd = openLogFile(setting, why);
    return logFd >= 0;
}

bool logOpenOwnFile(const std::string& path, std::string& why) {
    logCloseOwnFile();
    ownFd = openLogFile(path, why);
    return ownFd >= 0;
}

void logCloseOwnFile() {
    if (ownFd >= 0) ::close(ownFd);
    ownFd = -1;
}

void logOwnLine(std::string_view text) {
    if (ownFd >= 0) writeLine(ownFd, logFormat(localTime(), logTag, text));
}

void logClose() {
    if (logFd >= 0) ::close(logFd);
    logFd = -1;
    writeFailure.clear();
    if (toSyslog) closelog();
    toSyslog = false;
    logTag.clear();
}

bool logIsOpen() {
    return logFd >= 0 || toSyslog;
}

void logSetTag(std::string tag) {
    logTag = std::move(tag);
}

std::string logFormat(std::string_view time, std::string_view tag, std::string_view text) {
    std::string line(time);
    if (!tag.empty()) line.append(" ").append(tag);
    line.append(": ").append(printable(text)).append("\n");
    return line;
}

void logEvent(std::string_view text) {
    if (toSyslog) {
        std::string line = logTag.empty() ? printable(text) : logTag + ": " + printable(text);
        syslog(LOG_INFO, "%s", line.c_str());
        return;
    }
    if (logFd < 0) return;
    std::string why = writeLine(logFd, logFormat(localTime(), logTag, text));
    if (!why.empty()) writeFailure = why;
}

std::string logTakeWriteFailure() {
    return std::exchange(writeFailure, {});
}

void logToJournal(std::string_view text) {
    openlog("statsdoor", LOG_PID, LOG_USER);
    std::string line = logTag.empty() ? printable(text) : logTag + ": " + printable(text);
    syslog(LOG_WARNING, "%s", line.c_str());
    if (!toSyslog) closelog();
}

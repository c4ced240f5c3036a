// The sysop's event log behind --log=: a file that several nodes append to, or the journal.
#pragma once

#include <string>
#include <string_view>

// Opens the log a --log= value names ("syslog" or a file path); false and one line saying why
// when it cannot be had (for a permission, who owns the file or its folder, its mode, and whom
// the program runs as). A second open closes the first.
bool logOpen(const std::string& setting, std::string& why);
void logClose();
bool logIsOpen();
// Who the lines are about, put after the time on each line ("node 3"); empty for none.
void logSetTag(std::string tag);
// One event: a whole line, written with one write() on an O_APPEND descriptor, so that lines of
// doors on several nodes never mix. Control characters are shown as '?'. Does nothing while no
// log is open; safe to call from a signal handler's aftermath but not from the handler itself.
void logEvent(std::string_view text);
// Why the log stopped taking lines (a write that failed or was cut short), once; empty while it
// takes them.
std::string logTakeWriteFailure();
// One line in the journal, whatever log is open: for what the sysop must hear of when the log
// cannot take it and standard error is the caller's.
void logToJournal(std::string_view text);
// The program's own log file beside the sysop's log, opened as a --log file is (a link or
// anything but a regular file refused); false and why. A second open closes the first.
bool logOpenOwnFile(const std::string& path, std::string& why);
void logCloseOwnFile();
// One line in the program's own file, as logEvent writes it; nothing while none is open.
void logOwnLine(std::string_view text);
// The line logEvent writes for text at the given local time (for tests).
std::string logFormat(std::string_view time, std::string_view tag, std::string_view text);

// What the host keeps of a program run: the sysop's event log (--log=) and the program's last
// words, which stay readable after the sysop's terminal is given back when the run ends on a
// failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One event: a line with the time and the node in the log; nothing while no log is open.
// Control characters are shown as '?'.
void eventLog(std::string_view text);
// The same for a text of the program's own (code page 437): written as UTF-8, every control
// character (DEL too) shown as '?'; also in the program's own log, when it opened one.
void eventLogText(std::string_view text);
// The program's own log file (a host path), beside the sysop's: eventLogText's lines go to both,
// each with the time and the node. Opened as the --log file is: a symbolic link, or anything but a
// regular file, is refused; false and why. The end of the run closes it.
bool eventOwnLogOpen(const std::string& hostPath, std::string& why);
// The session's start: the node the lines are about from now on, the drop file read (a DOS
// name; empty for none), and the caller's name as read. The machine adds what it knows: the
// program, the lines wired and the console.
void eventLogStart(int node, std::string_view dropFile, std::string_view caller);
// The node the lines are about from now on, once the program knows it.
void eventLogNode(int node);
// Whether an end from now on is a failure (a start-up error): then, once the sysop's terminal is
// back, the program's message lines (eventKeepLine) are shown on its main screen, or on standard
// error without one. A run-time error, and any end with a code other than 0 that no signal
// asked for, is a failure in any case; an end that a signal asked for never is.
void eventEndIsFailure(bool failure);
// A start-up failure in the host's terms (a file's host path and the host's reason, the setting
// that would mend it): logged, and once the sysop's terminal is back one of the machine's own
// lines on standard error, after the program's message. The end is a failure.
void eventStartFailure(std::string_view line);
// The same for a fault the program goes on after (a port nobody wired): logged, and one of the
// machine's own lines at the end.
void eventWarning(std::string_view line);
// The same for a fault the sysop must hear of while the program runs (a caller's line wired to
// a local session): logged; where there is no log and standard error is the caller's line, in
// the journal; on standard error at once where no screen of the sysop's draws over it, else
// at the end; and for a few seconds over the top row of the sysop's screen or monitor.
void eventWarnNow(std::string_view line);
// The caller hung up: a normal end whatever its code, logged and not shown.
void eventEndIsHangUp();
// A message line of the program's to show on a failure (an error, a warning that the program
// cleared away): what is shown, rather than the whole last screen.
void eventKeepLine(std::string_view line);

// Machine use. A fresh run: the log named by the setting opened, the clock of the run started,
// nothing kept. A log that cannot be opened (or, later, written) is said to the sysop as
// eventWarnNow says, with the reason (a file's owner and mode where those are it), and the
// program goes on without it.
void eventStart(const std::string& logSetting);
// A setting refused before any machine is built: one line in the log the line named (a file or
// syslog), if it can be opened, about node ?.
void eventLogRefusal(const std::string& logSetting, std::string_view program,
                     std::string_view line);
// The line the program wrote last, noted before the exit chain clears the screen.
void eventNoteScreen();
// A run-time error: logged with the file and the host's reason, if the run time knows them, and
// with the setting that mends it where one does (runErrorFix), which is also a final line.
void eventRunError(int code, std::string_view file, std::string_view reason);
// What mends a run-time error for `file` (its host path): a file missing from the current
// directory while the session's drop file came from another folder wants that folder as the
// current directory (--cd=) or the file's folder among the --append ones. Empty when nothing.
std::string runErrorFix(int code, std::string_view file);
// A signal as it is acted on: logged by its name (none: not again), and whether it ends the run.
void eventSignal(const char* name, bool ends);
// The lines to show at the end with this exit code: empty unless the end is a failure. UTF-8.
// Taken once: the program lines kept so far go with them.
std::vector<std::string> eventLastWords(int code);
// The end: logged with the code and how long the run took; the log closed.
void eventEnd(int code);

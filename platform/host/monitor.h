// The door's monitor: a Unix socket through which the sysop, from a terminal of their own
// (statsdoor --attach), sees the machine's screen and types on its keyboard, and through which
// statsdoor --nodes asks who is on. The door serves it at machine points through the machine's
// host descriptors and never waits for it: a monitor that does not read gets the latest screen
// when it next can, never a queue of old ones.
//
// The socket is the user's own: mode 0600 in a folder of mode 0700 that belongs to the user, and
// a peer that is neither the door's user nor root is refused. A folder its user grants its group
// (mode 0750: the group may enter, not write) makes the socket 0660 of that group, and the
// group's members are let in too. One monitor at a time is attached;
// another one is refused while it is. Queries are answered whoever is attached.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder of --monitor=auto and of --nodes: $XDG_RUNTIME_DIR/statsdoor, or without that
// variable /tmp/statsdoor-UID (in $TMPDIR where that is set). With auto the socket is
// node-PID.sock there, one for each door.
std::string monitorDefaultFolder();
// What is wrong with a --monitor=, --attach= or --nodes= value as written; empty when nothing.
std::string monitorCheckPath(const std::string& value);

// --- the door's side ------------------------------------------------------------------------

// Makes the folder (0700) if it is missing, checks it, and listens on the socket; false with the
// reason. A socket left by a door that has gone is replaced; one that a door still serves is not.
bool monitorOpen(const std::string& setting, std::string& why);
// Tells an attached monitor that the door has ended, closes every connection and removes the
// socket. Safe to call twice.
void monitorClose();
// Removes the socket, from a fatal signal's handler.
void monitorRemoveAfterCrash();
// A sysop is attached: the machine draws the screen for the monitor as for a terminal.
bool monitorAttached();
// Sends the screen to the attached monitor if it changed and the last frame has gone.
void monitorPresent();
void monitorBell();

// --- the sysop's side -----------------------------------------------------------------------

// The detach key: Ctrl-] leaves the door running and gives the terminal back.
inline constexpr unsigned char monitorDetachKey = 29;
// Attaches this machine's terminal to the door behind `path` until the door ends, the sysop
// detaches or the connection is lost; the exit code of the attach program (0 for the door's end
// and a detach), with its one line left as the machine's final message. The terminal is taken
// (takeTerminal) only once the door has answered with its screen: a door that is not there or
// refuses is told in one line on a terminal left alone.
// `target` is a socket's path, or a node's number: the door --nodes lists for that node (of
// `user` where the sysop names one, as for monitorListNodes).
int monitorAttach(const std::string& target, const std::string& user,
                  const std::function<void()>& takeTerminal);
// Prints one line per door in `folder` (empty: the default folders, and for root every user's:
// UID/statsdoor beside $XDG_RUNTIME_DIR, else under /run/user, and statsdoor-UID in the
// temporary folder; with `user` named, that user's default folders only, which must be his and
// open to no one but his group) that answers: node, door program, caller, time left, how long it
// has run, and its socket. A folder or a socket this user may not use is named on standard
// error. The exit code.
int monitorListNodes(const std::string& folder, const std::string& user = {});
// Every user's default folder: UID/statsdoor under `runUser` (/run/user) and statsdoor-UID in
// `tmp` (/tmp), those that are there, in order.
std::vector<std::string> monitorUsersFolders(const std::string& runUser, const std::string& tmp);

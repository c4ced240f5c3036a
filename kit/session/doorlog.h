// The door's own events in the sysop's log (--log), beside the kit's, and in the door's own log
// file.
#pragma once

#include <string_view>

// One line: the time and the node as the kit's own lines have them, then the text (code page
// 437, written as UTF-8), every control character shown as '?', so that nothing a caller typed
// can start a line or move the sysop's cursor. One write per line and file: lines of nodes that
// log at once never tear. It goes into the sysop's log and into the door's own (doorLogOpen);
// nothing happens while neither is open.
void doorLog(std::string_view text);

// Opens the door's own log, a DOS name (written in the current directory, the door's folder, as
// its data is): doorLog's lines go there as well as into the sysop's log, appended by every node
// at once. A symbolic link or anything but a regular file is refused, as for --log: false, and
// the reason in the sysop's log. A second open closes the first; the end of the door closes it.
bool doorLogOpen(std::string_view dosName);

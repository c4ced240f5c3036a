// The door's own events in the sysop's log (--log), beside the kit's.
#pragma once

#include <string_view>

// One line: the time and the node as the kit's own lines have them, then the text (code page
// 437, written as UTF-8), every control character shown as '?', so that nothing a caller typed
// can start a line or move the sysop's cursor. One write per line: lines of nodes that log at
// once never tear. Nothing happens while no log is open.
void doorLog(std::string_view text);

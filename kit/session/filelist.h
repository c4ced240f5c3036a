// A file list as BBSes keep one (FILES.BBS) shown to the caller a page at a time.
#pragma once

#include <string_view>

// Shows the file list `listName` (a DOS name). Each file's line gets its name, its size and the
// date it was last written, looked for in the list's folder ("offline" where it is not there),
// then its description, wrapped at the caller's screen width; a line of the list that begins
// with a blank goes on the description above (a leading "|" or "+" dropped), and a line that
// cannot begin a file name (a heading, a row of dashes) is shown as written. After each page of
// the caller's screen length, "Continue,Stop,Non-stop ? ": S stops, N goes on without pausing;
// meanwhile S, Escape, Ctrl-C or Ctrl-K stops the list and Ctrl-S pauses it until the next
// key. Watches as the key wait does. A missing list: "File NAME missing - please inform sysop".
void doorListFiles(std::string_view listName);

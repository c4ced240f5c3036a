// Prompts and menus for the caller: a yes/no question, a hot-key menu, a pick list. Each reads
// its keys with doorReadKey and so watches as the key wait does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/session/windows.h"

// Writes `question`, then " (Y/n) " or " (y/N) " by the default, and waits for Y, N or Enter
// (the default); the answer is written as "Yes" or "No" with a line end.
bool doorAskYesNo(std::string_view question, bool defaultYes);

// Shows `text` to the caller and returns the first key typed that is one of `keys` (letters
// without regard to case; the key is returned as `keys` holds it). A key from the set breaks off
// the display at once, and what was still queued for the caller is dropped; other keys are
// passed over. The text's colour codes act as doorPrint's do ("`bright green`[Q]uit"); one that
// is no code is shown as it stands.
char doorHotKeyMenu(std::string_view text, std::string_view keys);
// The same with a text file, chosen by the caller's graphics level as doorShowFile chooses it
// (its bytes as they stand: a file's backtick is no code). When no file is there, the line
// doorShowFile writes, then the wait for a key of the set; a door that offers a menu of its own
// in that case asks doorDisplayFileExists(name) first.
char doorHotKeyMenuFile(std::string_view name, std::string_view keys);

struct DoorPickList {
    std::string_view title{};
    std::span<const std::string_view> items{}; // at most 20; each item's first letter picks it
    // Where the ANSI form stands: its box's top-left cell; it is as wide as its longest item.
    std::uint8_t left = 10, top = 5;
    std::uint8_t foreground = 7, background = 1;       // the box and the items
    std::uint8_t highlightFore = 0, highlightBack = 7; // the item under the bar
    std::size_t initial = 0;                           // the item the bar starts on
};

// Lets the caller pick one item; returns its index, or -1 when the caller escapes. An ANSI caller
// gets a window with a bar: Up, Down, Home, End move it, Enter picks, an item's first letter
// picks that item at once; the window gives back what it covered. A plain caller gets numbered
// lines and types the number (Enter alone or Escape: none).
int doorPickList(const DoorPickList& list);

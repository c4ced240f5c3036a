// Prompts and menus for the caller: a yes/no question, a hot-key menu, a pick list. Each reads
// its keys with doorReadKey and so watches as the key wait does.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/windows.h"

// Writes `question`, then " (Y/n) " or " (y/N) " by the default, and waits for Y, N or Enter
// (the default); the answer is written as "Yes" or "No" with a line end. After a line of the
// kit's own (a time warning) the question is asked again below it.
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

namespace doorkit {
template <typename Range>
concept TextRange = std::ranges::input_range<const Range> &&
    std::convertible_to<std::ranges::range_reference_t<const Range>, std::string_view>;
} // namespace doorkit

// A pick list's items, from any range of texts: an array or a vector of std::string_view,
// std::string or const char*, a braced list of literals. They are copied, so a temporary
// vector serves as well as the door's own table.
struct DoorPickItems {
    std::vector<std::string> texts;

    DoorPickItems() = default;
    DoorPickItems(std::initializer_list<std::string_view> items)
        : texts(items.begin(), items.end()) {}
    template <typename Range>
    requires doorkit::TextRange<Range>
    DoorPickItems(const Range& items) { // NOLINT: any range converts, as a std::span would
        for (auto&& item : items)
            texts.emplace_back(std::string_view(item));
    }
    // Anything else is the door's mistake, named as such.
    template <typename T>
    requires(!doorkit::TextRange<T>) DoorPickItems(const T&) { // NOLINT
        static_assert(doorkit::TextRange<T>,
                      "doorPickList's .items takes a range of texts: an array or a vector of "
                      "std::string_view, std::string or const char*, or a braced list of them");
    }
};

struct DoorPickList {
    std::string_view title{};
    DoorPickItems items{}; // an item's first character picks it
    // Where the ANSI form stands: its box's top-left cell; it is as wide as its longest item.
    std::uint8_t left = 10, top = 5;
    std::uint8_t foreground = 7, background = 1;       // the box and the items
    std::uint8_t highlightFore = 0, highlightBack = 7; // the item under the bar
    std::size_t initial = 0;                           // the item the bar starts on
};

// Lets the caller pick one item; returns its index, or -1 when the caller escapes (or there are
// none). An ANSI caller gets a window with a bar: Up, Down, Home, End, Page Up and Page Down move
// it, Enter picks, an item's first character picks the first item with it at once; the window
// gives back what it covered. A list that does not fit where the door put it is moved up and
// left until it does, and one longer than the screen shows a page of items that follows the bar
// (a ^ or a v on the box's side where more lie above or below).
// A plain caller gets the items as they stand when their first characters tell them apart (a
// door's own labels, "1. Vote", "Q. Quit") and types that character; otherwise numbered lines,
// and the caller types the number (either way Enter alone or Escape: none).
int doorPickList(const DoorPickList& list);

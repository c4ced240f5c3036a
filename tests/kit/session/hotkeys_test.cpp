// The sysop's ALT hot-keys: which scan code is which letter, and what the key wait does with an
// extended key that runs nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kit/session/hotkeys.h"
#include "kit/session/input.h"
#include "tests/session_fixtures.h"

namespace {

std::string ran; // the letters whose handlers ran, in order

template <std::size_t... I> void bindEveryLetter(std::index_sequence<I...>) {
    ((session.hotKeyHandler[I] = [] { ran += static_cast<char>('A' + I); }), ...);
}

// ALT with a letter gives the letter key's scan code; the PC keyboard's three letter rows.
char letterOfScan(int scan) {
    struct Row {
        int first;
        const char* letters;
    };
    const Row rows[] = {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};
    for (const Row& row : rows) {
        int at = scan - row.first;
        if (at >= 0 && at < static_cast<int>(std::char_traits<char>::length(row.letters)))
            return row.letters[at];
    }
    return 0;
}

TEST(HotKeys, EveryScanCodeRunsItsOwnLetterOrNothing) {
    sessionReset();
    bindEveryLetter(std::make_index_sequence<26>());
    for (int scan = 0; scan < 256; ++scan) {
        SCOPED_TRACE(scan);
        ran.clear();
        auto key = static_cast<std::uint8_t>(scan);
        runHotKey(key);
        char letter = letterOfScan(scan);
        EXPECT_EQ(ran, letter != 0 ? std::string(1, letter) : std::string());
        // A key that ran its handler is used up; any other goes on to the door.
        EXPECT_EQ(key, letter != 0 ? 0 : scan);
    }
}

TEST(HotKeys, UnboundAndOtherExtendedKeysReachTheDoorAsTheirScanCodes) {
    startLocalSession();
    std::vector<int> read;
    int adjust = -1;
    ran.clear();
    ASSERT_EQ(runSession([&] {
                  session.hotKeyHandler['M' - 'A'] = [] { ran += 'M'; };
                  session.hotKeyHandler['N' - 'A'] = [] { ran += 'N'; };
                  // Alt-Q (nothing bound), Alt-M, Alt-N, F1, Home, Page Up, Up, Left, Right,
                  // End, Down, Page Down, Insert, Delete, then a plain key.
                  for (int scan : {16, 50, 49, 59, 71, 73, 72, 75, 77, 79, 80, 81, 82, 83})
                      crtPushKey(0, static_cast<std::uint8_t>(scan));
                  crtPushKey('x', 45);
                  std::uint8_t key = 0;
                  while (key != 'x') {
                      doorReadChar(key);
                      read.push_back(key);
                  }
                  adjust = session.timeAdjust;
              }),
              0);
    EXPECT_EQ(read, (std::vector<int>{16, 59, 71, 73, 75, 77, 79, 81, 82, 83, 'x'}));
    EXPECT_EQ(ran, "MN");
    EXPECT_EQ(adjust, 0) << "Up gave two minutes and Down took them";
}

} // namespace

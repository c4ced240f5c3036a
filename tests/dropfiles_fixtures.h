// What the drop-file tests share: a fresh machine and session, drop files built from numbered
// lines, and the loaded caller as one comparable value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "kit/dropfiles/dropfiles.h"
#include "kit/session/session.h"

// The session as start-up leaves it before the drop file: node 1, the default time cap.
inline void startDropTest(const std::vector<std::string>& words = {}) {
    startTestMachine(words);
    sessionReset();
    session.nodeNumber = 1;
    session.maxTime = 999;
}

// Runs the dispatch as the program would: -1 when it returned, else the exit code.
inline int loadAs(BbsType type) {
    return runAsProgram([type] { loadDropFile(type); });
}

// Line ends as hosts write them.
enum class LineEnds { CrLf, Lf, Mixed };

// Lines 1 to count (empty unless given), each with its end; Mixed cycles CR LF, LF and CR.
inline std::string dropText(const std::vector<std::pair<int, std::string>>& lines, int count,
                            LineEnds ends = LineEnds::CrLf) {
    std::vector<std::string> text(static_cast<std::size_t>(count) + 1);
    for (const auto& [number, value] : lines)
        if (number >= 1 && number <= count) text[static_cast<std::size_t>(number)] = value;
    static const char* const mixed[] = {"\r\n", "\n", "\r"};
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += text[static_cast<std::size_t>(i)];
        switch (ends) {
        case LineEnds::CrLf: out += "\r\n"; break;
        case LineEnds::Lf: out += "\n"; break;
        case LineEnds::Mixed: out += mixed[i % 3]; break;
        }
    }
    return out;
}

// A base file with some of its lines replaced.
inline std::vector<std::pair<int, std::string>>
withLines(std::vector<std::pair<int, std::string>> base,
          const std::vector<std::pair<int, std::string>>& changes) {
    for (const auto& change : changes) {
        bool replaced = false;
        for (auto& line : base)
            if (line.first == change.first) line.second = change.second, replaced = true;
        if (!replaced) base.push_back(change);
    }
    return base;
}

// The caller's fields that every reader sets.
struct Caller {
    std::string first, last;
    int access = 0, time = 0, port = 0, baud = 0, local = 0, graphics = 0;
    friend bool operator==(const Caller&, const Caller&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Caller& c) {
        return os << '"' << c.first << "\" \"" << c.last << "\" access " << c.access << " time "
                  << c.time << " port " << c.port << " baud " << c.baud << " local " << c.local
                  << " graphics " << c.graphics;
    }
};

inline Caller loadedCaller() {
    return {session.userFirstName.str(),
            session.userLastName.str(),
            session.accessLevel,
            session.timeLeft,
            session.comPort,
            session.baudRate,
            session.localMode,
            session.graphicsMode};
}

// The dispatch always derives the ANSI flag from the level.
inline void expectCaller(const Caller& expected) {
    EXPECT_EQ(loadedCaller(), expected);
    EXPECT_EQ(session.ansiMode, session.graphicsMode >= 3 ? 1 : 0);
}

// Row r of the screen without its trailing blanks.
inline std::string screenLine(int row) {
    std::string text = screenRow(row);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

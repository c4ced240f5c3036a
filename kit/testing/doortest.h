// A door's tests: the door as built, started as a host starts it, with a caller on a socket, the
// caller's screen drawn by a terminal emulator (libvterm), the machine's virtual clock moved on
// by the test, and the sysop's keys through the door's monitor. Plain C++: a failed wait throws
// DoorTestFailure, whose text shows the caller's screen, the last bytes received and the door's
// standard error, so it reads the same under GoogleTest, another framework, or a main() of the
// author's own. Every wait is bounded.
//
//     TestFolder folder("sample");            // a scratch copy of the door folder
//     TestDoor door(folder, "build/mydoor");  // DOOR.SYS written, the door started
//     door.expect("Your choice: ");
//     door.type("q");
//     door.expect("Bye.");
//     int code = door.expectEnd();            // the exit code
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

// A wait that did not come true, a door that could not be started, a file the test could not
// write. what() holds the whole report.
class DoorTestFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How long a wait waits unless the call says otherwise: long enough for a busy machine, short
// enough that a door that hangs fails its test and not the suite.
inline constexpr std::chrono::milliseconds doorTestWait{10000};

// The drop file the test's host writes, and the door's BBSTYPE for it.
enum class TestDropFile {
    DoorSys,   // DOOR.SYS (BBSTYPE DOORSYS)
    Door32Sys, // DOOR32.SYS (BBSTYPE DOOR32)
    Dorinfo,   // DORINFOn.DEF, n the node (BBSTYPE QUICK or RBBS, or /S)
    ChainTxt,  // CHAIN.TXT (BBSTYPE WWIV)
};

// The caller as the drop file tells the door of him; the rest of the file gets plain values.
struct TestCaller {
    std::string name = "John Doe";
    int node = 1;
    int minutesLeft = 60;
    bool ansi = true;   // an ANSI terminal; false: a plain one
    bool remote = true; // on the line; false: a local session, at the sysop's keyboard (the door
                        // sends the line nothing: the test types with sysopType)
    int securityLevel = 10;
    int rate = 38400;
};

// A door folder of the test's own: a copy of the author's sample folder (or an empty folder) in
// a scratch folder of its own under $TMPDIR, removed with it. Two nodes of one door share one.
// Names are relative to the folder.
class TestFolder {
  public:
    explicit TestFolder(const std::filesystem::path& sample = {});
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    bool exists(std::string_view name) const;
    // A file's bytes as the door wrote them (code page 437); empty when it is missing.
    std::string read(std::string_view name) const;
    // Its lines (CR LF, CR or LF ends), code page 437 shown as UTF-8.
    std::vector<std::string> lines(std::string_view name) const;
    // Writes bytes as they are; folders on the way are made.
    void write(std::string_view name, std::string_view bytes) const;
    // Sets a keyword of a configuration file (BBSTYPE, INACTIVITY ...): the first line of that
    // keyword gets the value, or a line is added at the end.
    void setKeyword(std::string_view file, std::string_view keyword, std::string_view value) const;

  private:
    std::filesystem::path scratch_; // holds the door folder and the doors' own files
    std::filesystem::path path_;
    int doors_ = 0; // doors started in it, each with its own log and monitor
    friend class TestDoor;
};

// How the door is started: the program, and what to change of the rest after that
// (start.caller.minutesLeft = 3).
struct TestStart {
    explicit TestStart(std::filesystem::path door) : program(std::move(door)) {}
    std::filesystem::path program; // the door as built
    TestDropFile dropFile = TestDropFile::DoorSys;
    TestCaller caller;
    // Where the drop file goes, relative to the door folder; empty: the door folder itself.
    std::string dropFolder;
    // The door's command line (after the machine's settings and --); without one, /N and the
    // node, and /P with dropFolder when it names one.
    std::optional<std::vector<std::string>> words;
    // Machine settings besides the test's own (--console=none, --com1, --clock, --log, --monitor
    // and the clock control, which the test sets).
    std::vector<std::string> settings;
    std::string clock = "12:00:00"; // where the virtual clock starts
};

// Keys as a caller's terminal sends them (VT220 and xterm sequences) and as the sysop's keyboard
// gives them.
enum class TestKey {
    Enter,
    Escape,
    Backspace,
    Tab,
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// One cell of a screen: its character and its PC colours (0 to 15, as doorSetForeground takes
// them; the background 0 to 7).
struct TestCell {
    char32_t character = U' ';
    int foreground = 7;
    int background = 0;
    bool blink = false;
};

// A screen as it stood: 1-based rows and columns, column first, as the kit counts them.
class TestScreen {
  public:
    TestScreen(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // A row's text in UTF-8, without the blanks at its end.
    std::string row(int row) const;
    const TestCell& cell(int column, int row) const;
    int cursorColumn() const { return cursorColumn_; }
    int cursorRow() const { return cursorRow_; }
    // Every row, one a line, and whether a row holds the text.
    std::string text() const;
    bool contains(std::string_view text) const;

  private:
    int columns_, rows_;
    int cursorColumn_ = 1, cursorRow_ = 1;
    std::vector<TestCell> cells_;
    friend class TestDoor;
};

// One run of the door: started in the folder as a host starts it (DOOR.SYS or the kind asked
// for written, the caller's socket as COM1's handle unless the session is local, the sysop's
// screen nowhere but its monitor), ended when the test ends it or the object goes.
class TestDoor {
  public:
    TestDoor(TestFolder& folder, TestStart start);
    TestDoor(TestFolder& folder, const std::filesystem::path& program)
        : TestDoor(folder, TestStart(program)) {}
    ~TestDoor(); // a door still running is hung up on, then killed if it will not end
    TestDoor(const TestDoor&) = delete;
    TestDoor& operator=(const TestDoor&) = delete;

    // --- the caller -------------------------------------------------------------------------
    // Types text (UTF-8, sent as code page 437), or a key as a terminal sends it.
    void type(std::string_view text);
    void press(TestKey key, int times = 1);
    // Hangs up: the caller's end of the socket is closed.
    void hangUp();

    // --- waits: each throws DoorTestFailure when the door does not get there in time --------
    // Waits until `text` comes in what the caller is shown after where the last expect found
    // its text (the text as the terminal shows it, control sequences left out, code page 437
    // as UTF-8); gives what came before it.
    std::string expect(std::string_view text, std::chrono::milliseconds wait = doorTestWait);
    // Waits until the screen holds `text` on a row.
    void expectScreen(std::string_view text, std::chrono::milliseconds wait = doorTestWait);
    // Waits until a line of the door's log holds `text` (a sysop's key taken, a record stored).
    void expectLog(std::string_view text, std::chrono::milliseconds wait = doorTestWait);
    // Waits for the door's end and gives its exit code (128 and the signal when one ended it).
    int expectEnd(std::chrono::milliseconds wait = doorTestWait);

    // --- what the caller has ----------------------------------------------------------------
    // The screen as it stands once what has come so far is drawn (80x25 cells).
    const TestScreen& screen();
    // Every byte the caller has received, as received (code page 437, control sequences and
    // all: what a plain caller's terminal is given).
    const std::string& received();
    // What the caller has been shown as text (as expect reads it), all of it.
    std::string shownText();

    // --- the clock ----------------------------------------------------------------------------
    // Moves the door's virtual clock on (a minute, to the end of the caller's time); the door
    // sees it at its next check, without real waiting. Gives the clock's time of day after.
    std::chrono::milliseconds advanceClock(std::chrono::milliseconds by);

    // --- the sysop ----------------------------------------------------------------------------
    // Keys at the sysop's keyboard, through the door's monitor (attached at the first key):
    // Alt and a letter (the hot-keys: Alt-C chat ...), a named key (Up gives the caller more
    // time), text.
    void sysopAlt(char letter);
    void sysopPress(TestKey key);
    void sysopType(std::string_view text);
    // The sysop's screen as the monitor last showed it (no rows before the first key), status
    // line included; and a wait until it holds `text` on a row.
    TestScreen sysopScreen();
    void expectSysopScreen(std::string_view text, std::chrono::milliseconds wait = doorTestWait);

    // --- the end ------------------------------------------------------------------------------
    bool running();
    // The door's own lines in its log (--log), without the time in front: "start: ...",
    // "carrier lost", the door's doorLog lines.
    std::vector<std::string> log() const;
    bool logHas(std::string_view text) const;
    const std::string& standardError();
    pid_t pid() const;

    // The report a failure shows: the screen, the last bytes received, the door's standard error
    // and its state. For a check of the test's own: EXPECT_EQ(...) << door.report().
    std::string report();

    struct Door; // the run's inner state

  private:
    std::unique_ptr<Door> door_;
    [[noreturn]] void fail(const std::string& what);
};

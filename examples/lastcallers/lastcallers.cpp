// lastcallers: a last-callers door with a comment wall, a small door written on the door kit.
//
// Every call is stored as one line of LASTCALL.DAT in the door's folder (the current directory):
// the date and time, the node and the caller's name. The door shows the last 15 callers, offers
// to take a comment of up to 60 characters (stored in COMMENTS.DAT with the caller's name), and
// then lets the caller show or search the comments until Quit or ESC ends it.
//
// Several nodes of one BBS run the door at once over the same two files. doorAppendLine stores
// each line in one write under a lock of the whole file, waiting while another node holds it,
// so no line is ever lost, torn or mixed with another node's. Reading needs no lock: every line
// lands whole.
//
// Everything the caller sees goes through the kit's output (doorPrint formats it, with colour
// codes that a caller without ANSI simply does not get); every key comes through the kit's key
// wait (doorAskYesNo, doorLineInput, doorPickList). While the door waits, the kit watches the
// carrier, the caller's time (with warnings before the end) and the sysop's hot-keys, so the door
// needs no line of its own for a hang-up or the time limit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kit/doorkit.h>

namespace {

// The door's files, by DOS names, in the current directory. ".\\" keeps them there for reading
// too: a bare name the current directory lacks would be looked for in the sysop's --append
// folders (as DOS's APPEND does), and the door would read another file than the one it writes.
constexpr std::string_view callsFile = ".\\LASTCALL.DAT";
constexpr std::string_view commentsFile = ".\\COMMENTS.DAT";
// The fields of a stored line are separated by a tab, which no caller can type (the line input
// takes printable characters only) and which the door takes out of the names it stores.
constexpr char fieldMark = '\t';

constexpr std::size_t shownCallers = 15;
// The caller's typing fields: white on blue, any printable character.
constexpr DoorLineField commentField{
    .maxLength = 60, .allowed = {}, .foreground = 15, .background = 1};
constexpr DoorLineField searchField{
    .maxLength = 30, .allowed = {}, .foreground = 15, .background = 1};

std::string callerName() {
    std::string name = session.userFirstName.str();
    if (!session.userLastName.empty()) name += ' ' + session.userLastName.str();
    for (char& c : name)
        if (c == fieldMark) c = ' ';
    return name;
}

// "12/25/26 18:05", as the drop files write dates and times.
std::string dateAndTime() {
    std::uint16_t year, month, day, weekday, hour, minute, second, hundredths;
    dosGetDate(year, month, day, weekday);
    dosGetTime(hour, minute, second, hundredths);
    return fmt::format("{:02}/{:02}/{:02} {:02}:{:02}", month, day, year % 100, hour, minute);
}

// Stores one record; a file that cannot be written ends the door with the run time's error
// report (the sysop's log says which file and why), as a read failure does.
void store(std::string_view file, const std::string& line) {
    dosFailOn(doorAppendLine(file, line));
}

// The line's fields, split at the tabs.
template <std::size_t N> std::array<std::string_view, N> fields(std::string_view line) {
    std::array<std::string_view, N> parts{};
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t mark = i + 1 < N ? line.find(fieldMark) : std::string_view::npos;
        parts[i] = line.substr(0, mark);
        line = mark == std::string_view::npos ? std::string_view{} : line.substr(mark + 1);
    }
    return parts;
}

// Calls `each` for every line of a data file, oldest first. A file not yet written has none.
template <typename Each> void forEachLine(std::string_view file, Each each) {
    TextFile f;
    if (textOpen(f, file) != 0) return;
    PString<255> line;
    while (!textEof(f)) {
        textReadLine(f, line);
        if (!line.empty()) each(line.view());
    }
    textClose(f);
}

// The last 15 calls, oldest first, read from the file's end: the file grows with every call,
// and only the lines shown are read. A file not yet written has none.
std::vector<std::string> readRecentCalls() {
    std::vector<std::string> recent;
    if (int error = doorReadLastLines(callsFile, shownCallers, recent);
        error != 0 && error != dosFileNotFound)
        dosFailOn(error);
    std::erase_if(recent, [](const std::string& line) { return line.empty(); });
    return recent;
}

// One caller's line: "12/25/26 18:05  node  2  JOHN DOE".
void printCall(std::string_view line) {
    auto [when, node, name] = fields<3>(line);
    doorPrint("`bright cyan`{}  `grey`node `yellow`{:>2}  `bright white`{}", when, node, name);
}

// The window of the last callers on an ANSI caller's screen; plain lines for the others, whose
// terminals do not place text where the kit puts it. The question below it is asked while the
// list is in view; the door then clears the screen for its menu, so the window is never closed
// (doorCloseWindow would give back the cells it covered, and put the cursor back above it).
DoorWindow callersWindow; // a window keeps a copy of the cells it covers: not on the stack

void showRecentCalls() {
    std::vector<std::string> recent = readRecentCalls();
    std::size_t shown = recent.size();
    if (session.ansiMode == 1) {
        constexpr std::uint8_t top = 3;
        const DoorBox box{.region = {6, top, 75, static_cast<std::uint8_t>(top + shown + 1)},
                          .foreground = 15, // bright white on blue
                          .background = 1,
                          .lines = DoorBoxLines::Double,
                          .title = "The last callers"};
        doorOpenWindow(callersWindow, box);
        for (std::size_t i = 0; i < shown; ++i) {
            doorGoto(8, static_cast<std::uint16_t>(top + 1 + i));
            printCall(recent[i]);
        }
        doorPrint("`default`");
        doorGoto(1, static_cast<std::uint16_t>(top + shown + 3));
    } else {
        doorPrint("`default`The last callers:\n\n");
        for (std::size_t i = 0; i < shown; ++i) {
            printCall(recent[i]);
            doorPrint("\n");
        }
        doorPrint("`default`\n");
    }
}

void leaveComment() {
    if (!doorAskYesNo("Leave a comment?", false)) return;
    doorPrint("`bright green`Your comment: ");
    // The field shows where the caller types and how long the comment may be. ESC leaves it
    // without a comment.
    PString<255> comment;
    if (!doorLineInput(comment, commentField)) return;
    if (comment.empty()) return;
    store(commentsFile, callerName() + fieldMark + comment.str());
    doorLog("comment stored");
    doorPrint("`bright green`Thanks, your comment is on the wall.\n");
}

// The comments whose text or name holds `wanted` (every one when it is empty), without regard
// to case, with the "<More>" pause at the caller's screen length.
void showComments(std::string_view wanted) {
    const PString<255> key = upCaseString(wanted);
    doorClearScreen();
    session.moreEnabled = 1;
    int found = 0;
    forEachLine(commentsFile, [&](std::string_view line) {
        if (!key.empty() && upCaseString(line).view().find(key.view()) == std::string_view::npos)
            return;
        auto [name, text] = fields<2>(line);
        doorPrint("`yellow`{}: `grey`{}\n", name, text);
        ++found;
    });
    session.moreEnabled = 0;
    doorPrint("`bright cyan`{} comment{}.\n\n", found, found == 1 ? "" : "s");
}

void searchComments() {
    doorPrint("\n`bright green`Search for: ");
    PString<255> wanted;
    if (!doorLineInput(wanted, searchField) || wanted.empty()) return;
    showComments(wanted.view());
}

constexpr std::array<std::string_view, 3> menuItems = {"Show comments", "Search comments", "Quit"};
enum MenuItem { ShowItem, SearchItem, QuitItem };

void lastCallersDoor() {
    doorInit("LASTCALL.CTL"); // configuration, command line, drop file, the caller's line

    // This call first, so that the caller sees it in the list.
    store(callsFile, dateAndTime() + fieldMark + std::to_string(session.nodeNumber) + fieldMark +
                         callerName());
    doorLog("call stored");

    doorClearScreen();
    doorPrint("`bright white`Last callers of `yellow`{}\n", session.bbsName.view());
    showRecentCalls();
    leaveComment();
    doorClearScreen();

    for (;;) {
        DoorPickList menu{.title = "Comments", .items = menuItems, .left = 28, .top = 8};
        int picked = doorPickList(menu); // -1: ESC
        if (picked < 0 || picked == QuitItem) break;
        if (picked == ShowItem) showComments({});
        if (picked == SearchItem) searchComments();
    }
    doorPrint("`default`\nBack to the BBS.\n");
    // Returning ends the door with exit code 0; the kit's exit routine closes the port.
}

constexpr DoorProgram program = {
    .name = "lastcallers",
    .usage = "The door's own command line (after the machine's settings):\n"
             "  ? or /?     show the sysop's hot-key help and end\n"
             "  /L          local logon (type a name at the local keyboard)\n"
             "  /Nnumber    node number (stored with each call)\n"
             "  /Pdir       directory of the drop file\n"
             "LASTCALL.CTL, read from the current directory, holds the kit's keywords. The door\n"
             "keeps LASTCALL.DAT and COMMENTS.DAT there, shared by every node.\n",
    .door = lastCallersDoor,
    // The door's own name where the kit shows one: to the caller at start, in the sysop's
    // hot-key help, on the status line.
    .credit = "Last Callers - an example door of the door kit",
    .helpTitle = "Last Callers: the sysop's hot-keys",
    .statusName = "Last Callers",
    .version = "1.0", // lastcallers --version shows it with the kit's
};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, program);
}

#include "door/statsdoor.h"

#include <array>
#include <string_view>

#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/cp437.h"
#include "platform/dos.h"

namespace {
enum class Put : bool { Write, WriteLine };
struct FrameString {
    Put how;
    std::string_view text;
};

// The frame, drawn from row 1 on a cleared screen. Row 5 (string 9) is 77 characters without a
// line end: the blanks that open string 10 wrap at column 80, which the screen relies on.
constexpr std::array<FrameString, 38> frame = {{
    {Put::Write,
     " ␛[32m┌─␛[1m┐ ␛[0;32m┬─␛[1m── ␛[30m──── ─── ── ─ ── ─── ── ───␛[0;32m──␛[1m──␛[0;32m─"_cp437},
    {Put::WriteLine, "─␛[1;30m─── ── ─── ── ─ ── ─── ──── ␛[32m──␛[0;32m─┬ ␛[1m┌␛[0;32m─┐"_cp437},
    {Put::Write,
     " └─␛[1;30m┼␛[0;32m─␛[1m┼␛[0;32m─␛[1m─∙ ␛[30m· · ∙ ──␛[0;32m──␛[1m──␛[0;32m──QuIB␛[1;30mEx Statistic"_cp437},
    {Put::WriteLine,
     " DoOR By MoK␛[0;32m/QBX──␛[1m──␛[0;32m──␛[1;30m── ∙ · · ␛[32m∙─␛[0;32m─␛[1m┼␛[0;32m─␛[1;30m┼␛[0;32m─┘"_cp437},
    {Put::Write,
     " ├␛[1m─│␛[0;32m─│─␛[1m── ␛[30m───── ─── ── ─ ∙∙ ∙ · · ∙──␛[0;32m──␛[1m──␛[0;32m──␛[1;30m──∙ · · "_cp437},
    {Put::WriteLine, "∙ ∙∙ ─ ── ─── ──────␛[32m──␛[0;32m─│─␛[1m│─␛[0;32m┤"_cp437},
    {Put::Write,
     " │ │ ␛[1;30m│ ␛[0;32mSt␛[1;30maTistics 4 the Us␛[0;32mer : [ ␛[1;30m∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙ ␛[0;32m]   "_cp437},
    {Put::WriteLine, "               ␛[1;30m│ ␛[0;32m│ │"_cp437},
    {Put::Write,
     "   ␛[1m│ ␛[30m│                                                                    │ ␛[32m│"_cp437},
    {Put::Write,
     "    ␛[30m│ ␛[0;32m│ ␛[1;30m| ␛[0;32mYo␛[1;30mur last Ca␛[0;32mll·······␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒▒▒"_cp437},
    {Put::WriteLine, " ␛[0;32m]                                ␛[1;30m| ␛[0;32m│ ␛[1;30m│"_cp437},
    {Put::Write,
     " | │ : ␛[0;32mNu␛[1;30mmber Of CAl␛[0;32mls······␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒▒▒ ␛[0;32m]          "_cp437},
    {Put::WriteLine, "                      ␛[1;30m: │ |"_cp437},
    {Put::Write,
     " : ∙ ∙ ␛[0;32mTi␛[1;30mme Used Tod␛[0;32may······␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒ ␛[0;32m]            "_cp437},
    {Put::WriteLine, "                      ␛[1;30m∙ ∙ :"_cp437},
    {Put::Write,
     " │ · · ␛[0;32mTi␛[1;30mme ReMaInInG ToD␛[0;32maY·␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒ ␛[0;32m]            "_cp437},
    {Put::WriteLine, "                      ␛[1;30m· · │"_cp437},
    {Put::Write,
     " | ∙ · ␛[0;32mNu␛[1;30mmBeR Of UpLoA␛[0;32mdS····␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒ ␛[0;32m]            "_cp437},
    {Put::WriteLine, "                      ␛[1;30m· ∙ |"_cp437},
    {Put::Write,
     " │ · · ␛[0;32mNu␛[1;30mmBeR Of DoWnLoA␛[0;32mdS··␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒ ␛[0;32m]            "_cp437},
    {Put::WriteLine, "                      ␛[1;30m· · │"_cp437},
    {Put::Write,
     " : ∙ ∙ ␛[0;32mAm␛[1;30mOuNt UpLo␛[0;32mAd········␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒▒▒ ␛[0;32m]          "_cp437},
    {Put::WriteLine, "                      ␛[1;30m∙ ∙ :"_cp437},
    {Put::Write,
     " | │ : ␛[0;32mAm␛[1;30mOuNt DoWnLoAd␛[0;32mEd····␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒▒▒ ␛[0;32m]          "_cp437},
    {Put::WriteLine, "                      ␛[1;30m: │ |"_cp437},
    {Put::Write,
     " │ ␛[0;32m│ ␛[1;30m| ␛[0;32mDa␛[1;30mily Dl-lim␛[0;32mit·······␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒▒▒▒ ␛[0;32m]"_cp437},
    {Put::WriteLine, "                                  ␛[1;30m| ␛[0;32m│ ␛[1;30m│"_cp437},
    {Put::Write,
     "   ␛[32m│ ␛[30m│ ␛[0;32mTo␛[1;30mTaL MSG`S PoSt␛[0;32mEd:··␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒ ␛[0;32m]     "_cp437},
    {Put::WriteLine, "                                ␛[1;30m│ ␛[32m│"_cp437},
    {Put::Write,
     " ␛[0;32m│ │ ␛[1;30m│ ␛[0;32mNu␛[1;30mMbEr Of AcTiv MsG␛[0;32m`S␛[1m∙ ␛[0;32m[ ␛[1;30m▒▒▒ ␛[0;32m] "_cp437},
    {Put::WriteLine, "                                    ␛[1;30m│ ␛[0;32m│ │"_cp437},
    {Put::Write,
     " ├␛[1m─│␛[0;32m─│─␛[1m──␛[30m────── ─── ── ─ ∙∙ ∙ · · ∙──␛[0;32m──␛[1m──␛[0;32m──␛[1;30m──∙ · · ∙ "_cp437},
    {Put::WriteLine, "∙∙ ─ ── ─── ──────␛[32m──␛[0;32m─│─␛[1m│─␛[0;32m┤"_cp437},
    {Put::Write,
     " ┌─␛[1;30m┼␛[0;32m─␛[1m┼␛[0;32m─␛[1m─∙ ␛[30m· · ∙ ──␛[0;32m──␛[1m──␛[0;32m──␛[1;30m── ∙ · · ∙ ──␛[0;32m"_cp437},
    {Put::Write,
     "──␛[1m──␛[0;32m──␛[1;30m── ∙ · · ∙ ──␛[0;32m──␛[1m──␛[0;32m──␛[1;30m── ∙ · · ␛[32m∙─␛[0;32m─"_cp437},
    {Put::WriteLine, "␛[1m┼␛[0;32m─␛[1;30m┼␛[0;32m─┐"_cp437},
    {Put::Write,
     " ␛[1m└␛[0;32m─┘ ┴─␛[1m── ␛[30m──── ─── ── ─ ── ─── ── ───␛[0;32m──␛[1m──␛[0;32m──␛[1;30m─── ── ───"_cp437},
    {Put::WriteLine,
     " ── ─ ── ──␛[0;32m[␛[1;30mCr␛[0;32m]␛[1;30m── ␛[32m──␛[0;32m─┴ └─␛[1m┘␛[30m"_cp437},
}};

// Lines of "Door.sys" and where their values go (column, row), in drawing order.
struct ShownLine {
    int line;
    std::uint16_t column, row;
};
constexpr std::array<ShownLine, 11> shownLines = {{
    {36, 34, 4},
    {17, 33, 6},
    {16, 33, 7},
    {44, 33, 8},
    {19, 33, 9},
    {28, 33, 10},
    {29, 33, 11},
    {48, 33, 12},
    {49, 33, 13},
    {31, 33, 14},
    {52, 33, 15},
}};
constexpr int lastLineRead = 52;
constexpr int lastCallLine = 17; // keeps its first 10 characters only
} // namespace

void showStatistics() {
    session.colorMode = 1;
    session.localAnsi = 1;

    std::array<PString<255>, lastLineRead + 1> value;
    TextFile file;
    textOpenOrFail(file, "Door.sys");
    for (int line = 1; line <= lastLineRead; ++line) {
        if (line == lastCallLine) {
            PString<10> lastCall;
            textReadLine(file, lastCall);
            value[line] = lastCall;
        } else {
            textReadLine(file, value[static_cast<std::size_t>(line)]);
        }
    }
    textClose(file);

    for (const FrameString& s : frame) {
        if (s.how == Put::Write)
            doorWrite(s.text);
        else
            doorWriteLine(s.text);
    }
    for (const ShownLine& shown : shownLines) {
        doorGoto(shown.column, shown.row);
        doorWrite(value[static_cast<std::size_t>(shown.line)]);
    }
    doorGoto(33, 16);
    doorWrite("???");
    doorGoto(27, 20);
}

void pressAnyKey() {
    doorWrite("␛[37mPress any key to continue.␛[0m"_cp437);
    std::uint8_t key;
    doorReadChar(key);
}

const DoorProgram statsDoorProgram = {
    .name = "statsdoor",
    .usage =
        "The door's own command line (after the machine's settings):\n"
        "  ? or /?     show the sysop's hot-key help and end\n"
        "  /L          local logon (type a name at the local keyboard)\n"
        "  /M          maintenance run as SYSTEM MAINT\n"
        "  /S          read DORINFOx.DEF (QuickBBS)\n"
        "  /Nnumber    node number\n"
        "  /Pdir       directory of the drop file\n"
        "The configuration file QBXINF.CTL and Door.sys are read from the current directory.\n",
    .door = statsDoorMain,
    // An empty line, the makers, the thanks and an empty line, seen for a moment before the
    // screen clears.
    .credit = "\nQuIBEx Statistic DoOR By MoK/QBX - a door kit for today's BBS hosts\n"
              "Thx for Using thiz!!.\n\n",
    .version = STATSDOOR_VERSION,
};

void statsDoorMain() {
    kitModulesInit();
    doorInit("QBXINF.CTL");
    doorClearScreen();
    session.colorMode = 1;
    session.localAnsi = 1;
    showStatistics();
    pressAnyKey();
    halt(0);
}

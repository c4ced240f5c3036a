// bulletins: a bulletin reader, a small door written on the door kit.
//
// The sysop lists the bulletins in the door's configuration file, BULLETIN.CTL, among the kit's
// own keywords, one line each: the file, then the title the menu shows.
//
//     BULLETIN NEWS      Node news
//     BULLETIN RULES.TXT House rules
//
// The caller picks a bulletin by its number and reads it page by page, or takes it home with a
// ZMODEM download (D, then its number; lrzsz's sz does the sending); Q goes back to the BBS.
// Everything the caller sees goes through the kit's output, and every key comes through
// doorReadChar, so the sysop's status line and hot-keys, the caller's time limit and the carrier
// watch stay in force the whole time without a line of the door's own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <kit/doorkit.h>

namespace {

struct Bulletin {
    PString<80> file;
    PString<80> title;
};

// One key picks a bulletin, so the menu holds nine; further BULLETIN lines are passed over.
std::array<Bulletin, 9> bulletins;
std::size_t bulletinCount = 0;

// The kit hands the door each configuration line whose keyword it does not know itself, with
// configKeyword upper-cased and configRest the rest of the line as written.
void readBulletinKeyword() {
    if (configKeyword != "BULLETIN" || bulletinCount == bulletins.size()) return;
    std::string_view rest = configRest; // "NEWS      Node news"
    if (rest.empty()) return;
    std::size_t blank = rest.find(' ');
    std::string_view file = rest.substr(0, blank);
    // configRest has no blanks at its ends, so a title follows any blank; without one the menu
    // shows the file's name.
    std::string_view title =
        blank == std::string_view::npos ? file : rest.substr(rest.find_first_not_of(' ', blank));
    bulletins[bulletinCount++] = {file, title};
}

void showMenu() {
    doorClearScreen();
    doorSetForeground(15);
    // Formatted text goes through the kit's text device, as to any text file.
    session.doorText << "Bulletins of " << session.bbsName << doorEndl << doorEndl;
    for (std::size_t i = 0; i < bulletinCount; ++i) {
        doorSetForeground(14);
        session.doorText << "  " << static_cast<int>(i + 1) << ") ";
        doorSetForeground(7);
        session.doorText << bulletins[i].title << doorEndl;
    }
    doorSetForeground(14);
    session.doorText << "  D) ";
    doorSetForeground(7);
    session.doorText << "Download a bulletin (ZMODEM)" << doorEndl;
    doorSetForeground(14);
    session.doorText << "  Q) ";
    doorSetForeground(7);
    session.doorText << "Back to the BBS" << doorEndl << doorEndl;
    doorSetForeground(11);
    doorWrite("Which bulletin? ");
}

// A bulletin's number (1 to bulletinCount), or 0. Other keys are passed over. While the door
// waits here, the kit refreshes the status line, runs the sysop's hot-keys and ends the door on
// a hang-up or when the caller's time is up.
std::size_t readNumber(bool orDownload, bool& download) {
    for (;;) {
        std::uint8_t key;
        doorReadChar(key);
        if (key == 'Q' || key == 'q') return 0;
        if (orDownload && (key == 'D' || key == 'd')) {
            download = true;
            doorWriteLine("D");
            doorWrite("Download which bulletin? ");
            return readNumber(false, download);
        }
        if (key >= '1' && key <= '9' && static_cast<std::size_t>(key - '0') <= bulletinCount) {
            char echo = static_cast<char>(key);
            doorWriteLine(std::string_view(&echo, 1));
            return static_cast<std::size_t>(key - '0');
        }
    }
}

// The bulletin's file, in the kind the caller would read, goes to his terminal by ZMODEM: sz
// runs on the caller's line, and his terminal's download starts by itself.
void downloadBulletin(const Bulletin& bulletin) {
    DoorDisplayFile chosen = doorChooseDisplayFile(bulletin.file);
    std::string path = dosReadPath(chosen.name);
    doorWriteLine();
    doorSetForeground(7);
    doorWriteLine("Sending " + std::string(chosen.name.view()) +
                  " by ZMODEM: start your terminal's download if it does not start itself.");
    // Quiet: nothing but ZMODEM on the line; "--": the name is never taken for an option.
    std::array<std::string_view, 3> args = {"-q", "--", path};
    int code = doorSpawn("sz", args);
    // The caller's side may still be ending its transfer as sz ends: a moment before the next
    // text, so that his terminal shows it rather than taking it for the last of the download.
    doorPause(1000);
    doorWriteLine();
    doorSetForeground(11);
    if (code == 0)
        doorWriteLine("Download complete.");
    else
        doorWriteLine(code < 0 ? "Downloads need a caller on a line, and sz (lrzsz) on the BBS."
                               : "The download did not finish.");
    doorWrite("Press any key for the menu.");
    std::uint8_t key;
    doorReadChar(key);
}

void showBulletin(const Bulletin& bulletin) {
    doorClearScreen();
    // Without an extension the kit picks NEWS.MUS, NEWS.ANS, NEWS.ASC or NEWS by the caller's
    // graphics level; it pages with "Continue,Stop,Non-stop ?" where the kind asks for it, and
    // Ctrl-K or Ctrl-C stops the display.
    doorShowFile(bulletin.file);
    doorWriteLine();
    doorSetForeground(11);
    doorWrite("Press any key for the menu.");
    std::uint8_t key;
    doorReadChar(key);
}

void bulletinDoor() {
    // Set before doorInit, which reads the configuration file.
    configKeywordHook = readBulletinKeyword;
    doorInit("BULLETIN.CTL");
    for (;;) {
        showMenu();
        bool download = false;
        std::size_t choice = readNumber(true, download);
        if (choice == 0 && !download) break;
        if (choice == 0) continue; // Q at the download's question: the menu again
        if (download)
            downloadBulletin(bulletins[choice - 1]);
        else
            showBulletin(bulletins[choice - 1]);
    }
    doorWriteLine();
    doorWriteLine("Back to the BBS.");
    // Returning ends the door with exit code 0; the kit's exit routine closes the port.
}

constexpr DoorProgram program = {
    "bulletins",
    "The door's own command line (after the machine's settings):\n"
    "  ? or /?     show the sysop's hot-key help and end\n"
    "  /L          local logon (type a name at the local keyboard)\n"
    "  /M          maintenance run as SYSTEM MAINT\n"
    "  /S          read DORINFOx.DEF (QuickBBS)\n"
    "  /Nnumber    node number\n"
    "  /Pdir       directory of the drop file\n"
    "BULLETIN.CTL, read from the current directory, holds the kit's keywords and one line\n"
    "  BULLETIN file title\n"
    "for each bulletin (up to nine); the files are found from the current directory too.\n"
    "A caller's download (D) runs sz of lrzsz on his line: give the door a line without\n"
    "telnet (stdio behind a host that speaks it, or raw), as sz speaks none.\n",
    bulletinDoor,
    "Bulletin Reader - an example door of the door kit", // the credit lines the caller sees
    "Bulletin Reader sysop keys",                        // the title of the sysop's help box
    "Bulletin Reader",                                   // on the sysop's status line
};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, program);
}

// mydoor: a door to start from, written on the door kit. Copy this folder, name the program
// your own (here, in CMakeLists.txt and in the Makefile) and make the door yours.
//
// The door greets the caller with the GREETING of its configuration file, MYDOOR.CTL, asks for
// a message and keeps it in MYDOOR.DAT in the door folder (the current directory), which every
// node of the BBS shares.
#include <string>

#include <kit/doorkit.h>

namespace {

PString<80> greeting("Hello");

// A line of the configuration file whose keyword the kit does not know itself.
void readKeyword() {
    if (configKeyword == "GREETING") greeting = configRest;
}

void myDoor() {
    configKeywordHook = readKeyword; // before doorInit, which reads the file
    doorInit("MYDOOR.CTL");          // configuration, command line, drop file, the caller's line
    doorClearScreen();
    doorPrint("`yellow`{}, `bright white`{}`default`.\n", greeting, session.userFirstName);
    if (doorAskYesNo("Leave a message?", true)) {
        doorPrint("`bright green`Your message: ");
        PString<255> said; // the line input's text; empty: no initial text
        if (doorLineInput(said, {.maxLength = 60, .foreground = 15, .background = 1}) &&
            !said.empty()) {
            // One whole line under a lock, however many nodes store at once.
            dosFailOn(doorAppendLine(".\\MYDOOR.DAT", std::string(said.view())));
            doorLog("message stored");
            doorPrint("Thanks, `cyan`{}`default`.\n", said);
        }
    } // carrier, time limit and the sysop's keys are watched while the door waits
} // returning ends the door with exit code 0

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv,
                    {.name = "mydoor",
                     .usage = "The door's own command line (after the machine's settings):\n"
                              "  /Nnumber    node number\n"
                              "  /Pdir       the node's drop-file folder\n"
                              "MYDOOR.CTL is read from the current directory, the door folder.\n",
                     .door = myDoor,
                     .credit = "My Door 1.0 by A. Door Author", // the caller's credit lines
                     .helpTitle = "My Door: the sysop's keys",  // the hot-key help box
                     .statusName = "My Door",                   // the sysop's status line
                     .version = "1.0"});                        // mydoor --version
}

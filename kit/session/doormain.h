// A door's program entry: the machine's settings, --help, the machine, then the door.
#pragma once

#include <string_view>

struct DoorProgram {
    std::string_view name;  // the program, as a refusal and the usage line name it
    std::string_view usage; // the door's own command line, shown after the machine's settings
    // The door: doorInit and the rest (the kit's modules have started). Returning ends the
    // program with exit code 0 through the exit chain, as halt(0) does.
    void (*door)();
    // The door's own name where the kit shows one; an empty text keeps the kit's.
    // (Given defaults, so that a door's record of the first three stays whole under -Wextra.)
    // The credit lines start-up shows the caller, a line end ('\n') between two; none: none.
    std::string_view credit{};
    std::string_view helpTitle{};  // the title of the sysop's hot-key help box
    std::string_view statusName{}; // the door on the status line (session.doorName's first value)
    std::string_view version{};    // the program's own, shown by --version with the kit's
};

// The program doorMain runs, for the kit's texts above; none before doorMain (the kit's own).
extern const DoorProgram* doorProgram;
// The door kit's version, as its CMake package and pkg-config file give it.
extern const char* const doorKitVersion;

// The whole of a door's main: `return doorMain(argc, argv, program);`. Returns 0 after --help
// and --version, 2 after a refused setting (one line on standard error); otherwise the program ends
// from inside the door, through the exit chain.
int doorMain(int argc, char** argv, const DoorProgram& program);

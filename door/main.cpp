// statsdoor: the machine's settings, then the door's own command line.
#include "door/statsdoor.h"
#include "kit/session/doormain.h"

namespace {
constexpr DoorProgram statsDoor = {
    "statsdoor",
    "The door's own command line (after the machine's settings):\n"
    "  ? or /?     show the sysop's hot-key help and end\n"
    "  /L          local logon (type a name at the local keyboard)\n"
    "  /M          maintenance run as SYSTEM MAINT\n"
    "  /S          read DORINFOx.DEF (QuickBBS)\n"
    "  /Nnumber    node number\n"
    "  /Pdir       directory of the drop file\n"
    "The configuration file QBXINF.CTL and Door.sys are read from the current directory.\n",
    statsDoorMain,
    {},
    {},
    {},
    STATSDOOR_VERSION, // credit, help title and status name the kit's, then the version
};
} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, statsDoor);
}

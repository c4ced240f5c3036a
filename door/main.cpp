// statsdoor: the machine's settings, then the door's own command line.
#include "door/statsdoor.h"
#include "kit/session/doormain.h"

int main(int argc, char** argv) {
    return doorMain(argc, argv, statsDoorProgram);
}

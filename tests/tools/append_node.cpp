// A node that stores records as a door does, for the tests of lines stored by nodes at once:
//   append_node [machine settings] -- FILE NODE COUNT
// appends COUNT lines "node NODE record I" (each with a tail of its own length) to FILE.
#include <string>

#include "kit/session/doorfiles.h"
#include "kit/session/doormain.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/dos.h"

namespace {

void appendRecords() {
    kitModulesInit();
    session.localMode = 1; // no caller: the lock wait watches nothing but the time
    std::string file = paramStr(1).str();
    std::string node = paramStr(2).str();
    int count = static_cast<int>(dosVal(paramStr(3)));
    for (int i = 1; i <= count; ++i) {
        std::string line = "node " + node + " record " + std::to_string(i) + " ";
        line += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        line += " end";
        dosFailOn(doorAppendLine(file, line));
    }
}

constexpr DoorProgram appendNode = {"append_node", "  FILE NODE COUNT\n", appendRecords};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, appendNode);
}

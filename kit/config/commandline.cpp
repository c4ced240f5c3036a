#include <cstdint>
#include <string_view>

#include "kit/config/config.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/dos.h"

CommandLineHost commandLineHost = CommandLineHost::None;

namespace {

void applyParameter(char letter, std::string_view argument) {
    switch (letter) {
    case 'L': commandLineHost = CommandLineHost::Local; break;
    case 'M': commandLineHost = CommandLineHost::Maint; break;
    case 'S': commandLineHost = CommandLineHost::Type3; break;
    case 'N': session.nodeNumber = static_cast<std::uint8_t>(dosVal(argument)); break;
    case 'P': {
        // The drop-file readers put the directory straight in front of the file's name. It is
        // kept as the sysop wrote it: on the host, case can tell two nodes' folders apart.
        bool closed = !argument.empty() && argument.back() == '\\';
        if (argument.size() + (closed ? 0 : 1) > session.dropPath.capacity) {
            // Cut, it would name another folder, or none.
            configError("Drop file path is too long!");
            halt(0);
        }
        session.dropPath = argument;
        if (!closed) session.dropPath += '\\';
        break;
    }
    default: break; // other letters belong to nobody
    }
}

} // namespace

void parseCommandLine() {
    commandLineHost = CommandLineHost::None;
    session.dropPath.clear();
    for (int i = 1; i <= paramCount(); ++i) {
        std::string_view parameter = paramWord(i);
        if (parameter.size() < 2 || parameter[0] != '/') continue;
        // Only the letter is case-blind.
        applyParameter(upCaseString(parameter.substr(1, 1))[0], parameter.substr(2));
    }
}

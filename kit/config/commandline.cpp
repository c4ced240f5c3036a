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
    case 'P':
        // The drop-file readers put the directory straight in front of the file's name.
        session.dropPath = argument;
        if (session.dropPath.empty() || session.dropPath.back() != '\\') session.dropPath += '\\';
        break;
    default: break; // other letters belong to nobody
    }
}

} // namespace

void parseCommandLine() {
    commandLineHost = CommandLineHost::None;
    session.dropPath.clear();
    for (int i = 1; i <= paramCount(); ++i) {
        PString<255> parameter = upCaseString(paramStr(i));
        if (parameter.size() < 2 || parameter[0] != '/') continue;
        applyParameter(parameter[1], parameter.view().substr(2));
    }
}

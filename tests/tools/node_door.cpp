// A door of many nodes for the tests of presence, lines and chat, driven by its caller's keys:
//   node_door [machine settings] -- /Nn /Pdir [target=N] [text=TEXT] [count=N] [pause=MS] [quiet]
// It makes itself known ("JOINED"), unless quiet, and then waits in doorReadKey for a command:
//   l  lists the nodes in the door: "LIST 1:JOHN DOE:waiting,2:...;"
//   i  a line input ("Say: "), then "GOT text"
//   p  a watched pause of 20 seconds, or `pause` milliseconds ("PAUSING", then "PAUSED")
//   k  a pick list of three items, then "PICKED n"
//   y  a yes/no question ("Go on?"), then "ANSWER yes" or "ANSWER no"
//   s  sends `text` to node `target`: "SENT 1" or "SENT 0"; a  the same to all: "ALL n"
//   f  sends `count` lines to node `target` at once: "FLOOD sent=N"
//   c  asks node `target` to chat: "CHAT n" (the DoorChatResult)
//   d  computes without watching ("BUSY") until the caller's next key, then "DONE"
//   q  ends the door
#include <array>
#include <string>
#include <string_view>

#include "kit/nodes/nodes.h"
#include "kit/session/doormain.h"
#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/lineinput.h"
#include "kit/session/menus.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "kit/session/watch.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

std::string word(std::string_view name) {
    for (int i = 1; i <= paramCount(); ++i) {
        std::string_view w = paramWord(i);
        if (w.size() > name.size() && w.substr(0, name.size()) == name && w[name.size()] == '=')
            return std::string(w.substr(name.size() + 1));
    }
    return {};
}

bool flag(std::string_view name) {
    for (int i = 1; i <= paramCount(); ++i)
        if (paramWord(i) == name) return true;
    return false;
}

std::uint8_t target() {
    return static_cast<std::uint8_t>(dosVal(word("target")));
}

void listNodes() {
    std::string line = "LIST ";
    for (const DoorNode& n : doorNodesInDoor())
        line += std::to_string(n.node) + ":" + n.name + ":" + n.activity + (n.thisNode ? "*" : "") +
                ",";
    doorWriteLine(line + ";");
}

constexpr std::array<std::string_view, 3> items = {"Alpha", "Beta", "Gamma"};

void nodeDoor() {
    kitModulesInit();
    doorInit("NODES.CTL");
    session.moreEnabled = 0;
    if (!flag("quiet"))
        doorWriteLine(doorSetActivity("waiting") ? "JOINED" : "NOT JOINED");
    else
        doorWriteLine("READY");
    for (;;) {
        DoorKey key = doorReadKey();
        if (key.name != DoorKeyName::Character) continue;
        switch (key.character) {
        case 'l': listNodes(); break;
        case 'i': {
            doorWrite("Say: ");
            PString<255> said;
            bool entered = doorLineInput(
                said, {.maxLength = 20, .allowed = {}, .foreground = 15, .background = 1});
            doorWriteLine(std::string(entered ? "GOT " : "ESC ") + said.str());
            break;
        }
        case 'p':
            doorWriteLine("PAUSING");
            doorPause(word("pause").empty() ? 20000
                                            : static_cast<std::uint32_t>(dosVal(word("pause"))));
            doorWriteLine("PAUSED");
            break;
        case 'k': {
            int picked = doorPickList({.title = "Menu", .items = items, .left = 20, .top = 5});
            doorWriteLine("PICKED " + std::to_string(picked));
            break;
        }
        case 'y':
            doorWriteLine(std::string("ANSWER ") + (doorAskYesNo("Go on?", true) ? "yes" : "no"));
            break;
        case 's':
            doorWriteLine("SENT " + std::to_string(doorSendToNode(target(), word("text"))));
            break;
        case 'a': doorWriteLine("ALL " + std::to_string(doorSendToAll(word("text")))); break;
        case 'f': {
            int count = static_cast<int>(dosVal(word("count"))), sent = 0;
            for (int i = 1; i <= count; ++i)
                sent += doorSendToNode(target(), "flood line " + std::to_string(i) + " " +
                                                     std::string(140, '='))
                            ? 1
                            : 0;
            doorWriteLine("FLOOD sent=" + std::to_string(sent));
            break;
        }
        case 'c':
            doorWriteLine("CHAT " + std::to_string(static_cast<int>(doorChatWithNode(target()))));
            break;
        case 'd': {
            doorWriteLine("BUSY");
            while (!doorKeyPressed())
                machineDelay(10); // serves the lines, watches nothing
            std::uint8_t ignored;
            takeRemoteChar(ignored);
            doorWriteLine("DONE");
            break;
        }
        case 'q': return;
        default: break;
        }
    }
}

constexpr DoorProgram program = {"node_door", "  /Nn /Pdir [target=N] [text=TEXT] [count=N]\n",
                                 nodeDoor};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, program);
}

// Doors of many nodes: who else is in this door, a line to another node's caller, a chat
// between two callers.
//
// The nodes of one door folder (the folder of the door's configuration file, whichever host line
// found it: --cd, --append or the start-up folder) know each other while their doors run, when
// they run as one Linux user on one machine. A door is known to the others from its first call of
// any routine here; doorSetActivity right after doorInit is the usual first. Its entry dies with
// its process, however the door ends: a door killed or crashed is in no list.
//
// Lines from other nodes are shown while the door waits in a watching routine (doorReadKey,
// doorLineInput, the menus, doorPause, doorGiveTurn, the lock waits): each on a line of its own,
// the open field drawn again after it. A chat request is asked where the door waits for a key.
// A door that computes sees them at its next wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DoorNode {
    std::uint8_t node = 0;
    std::string name;                    // the caller's name, as the drop file wrote it
    std::string activity;                // what his door says he is doing (doorSetActivity)
    std::uint32_t secondsInDoor = 0;     // since he came into the door
    std::uint32_t secondsAtActivity = 0; // since the door last set the activity
    bool thisNode = false;               // this door's own entry
};

// What the caller is doing, for the others' lists (at most 60 characters; control characters
// shown as '?'). The first call makes the door known. False when the door cannot be known: the
// sysop's log says why (a meeting folder another user controls, say).
bool doorSetActivity(std::string_view text);
// The doors of this folder now, this one included, by node number.
std::vector<DoorNode> doorNodesInDoor();

// A line for the caller on `node` (at most 160 characters, control characters shown as '?'),
// shown at his next watching routine. False when no door of that node is in the door (or its
// mailbox is full: a node that reads nothing while others send is not waited for).
bool doorSendToNode(std::uint8_t node, std::string_view text);
// The same to every other node of the door; how many took it.
int doorSendToAll(std::string_view text);

// Asks the caller on `node` to chat, waiting up to a minute for his answer (ESC gives up), then
// chats until either caller leaves with ESC or hangs up: two halves of the screen for a caller
// with ANSI, line by line for a plain one. The sysop's hooks beforeChat and afterChat run around
// it on both nodes (a door redraws its screen in afterChat).
enum class DoorChatResult : std::uint8_t {
    Chatted,  // the chat took place and has ended
    Refused,  // the other caller said no
    NoAnswer, // no answer within the minute
    GaveUp,   // this caller gave up waiting (ESC)
    Gone,     // no door of that node is in the door
    Busy,     // that door cannot take a request now
};
DoorChatResult doorChatWithNode(std::uint8_t node);

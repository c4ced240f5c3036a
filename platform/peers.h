// The machine's meeting place: the programs of this user that name one folder know each other
// while they run. Each publishes a short record, lists the others, sends them messages and may
// open a link (a stream between two of them). A program's entry dies with its process, however
// it ends: its mailbox is a socket the kernel closes. Messages wait in a mailbox of a bounded
// size: a sender never waits for a program that does not read, and a flood costs the reader
// no more memory than that. A waiting program wakes for a message as it does for a key: the
// mailbox and the links are host descriptors of its idle wait. The host's side, the folder and
// what is trusted there: platform/host/peers.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Peer {
    std::string id;                   // the program's name in the meeting, never another's
    std::string record;               // what it published
    std::uint32_t secondsJoined = 0;  // since it joined
    std::uint32_t secondsUpdated = 0; // since its record last changed
    bool self = false;                // this program
};

// Joins the meeting of the host folder `folder` with `record`; false and why. Joined again, the
// program leaves the meeting it was in first.
bool peersJoin(const std::string& folder, std::string_view record, std::string& why);
bool peersJoined();
// Publishes a new record; false when not joined or the record cannot be written.
bool peersUpdate(std::string_view record);
// Every program of the meeting whose process runs, this one included (`self`).
std::vector<Peer> peersList();

enum class PeerSend : std::uint8_t { Sent, Gone, Full };
// The largest message; a longer one is not sent (Gone).
inline constexpr std::size_t peerMessageMost = 1024;
// A message into a program's mailbox, never waiting: Gone when its process has ended, Full when
// its mailbox holds all it may.
PeerSend peersSend(const std::string& id, std::string_view message);
// The same with a link whose other end goes with the message; `link` is this end's handle
// (0 unless Sent).
PeerSend peersSendWithLink(const std::string& id, std::string_view message, int& link);

// The messages that came, oldest first; at most peersInboxMost wait, and of those at most
// peersLinksMost with a link. What comes beyond is lost, and counted.
inline constexpr std::size_t peersInboxMost = 32;
inline constexpr std::size_t peersLinksMost = 4;
struct PeerMessage {
    std::string text;
    int link = 0; // the handle of a link that came with it, or 0
};
bool peersTake(PeerMessage& message);
// The oldest message that `wanted` picks, the others left waiting in their order.
bool peersTakeFirst(const std::function<bool(const PeerMessage&)>& wanted, PeerMessage& message);
// Messages lost since the last call, as the mailbox was full.
std::uint32_t peersTakeLost();

// A link: bytes both ways until either end closes it or its program ends.
enum class PeerLinkRead : std::uint8_t { Data, Nothing, Closed };
// What came (appended to `bytes`); Closed once the other end is gone and everything was read.
PeerLinkRead peerLinkRead(int link, std::string& bytes);
// False once the other end is gone. Never waits: what the link cannot take now is dropped.
bool peerLinkWrite(int link, std::string_view bytes);
void peerLinkClose(int link);

// Leaves the meeting; every link is closed. The end of the program leaves it too.
void peersLeave();

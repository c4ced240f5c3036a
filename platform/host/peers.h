// The Linux side of the machine's meeting place (platform/peers.h): one folder of this user's
// per folder met in, a datagram socket for each program there, and its record beside it.
//
// The meeting folder is statsdoor-UID/doors/DEVICE-INODE in the temporary folder (TMPDIR, else
// /tmp), the last part naming the folder met in by its identity, so that every path a host gives
// for it meets in one place. Each level must be a folder of the user's own of mode 0700; it is
// made so when missing, and refused otherwise: nothing another local user controls is used. A
// program's socket and record are named PID-TOKEN, a token of its own, so that a name once dead
// is never another's. A program is in the list while its socket is bound: the kernel closes the
// socket when the process ends, however it ends, and from then on the socket file only refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HostPeer {
    std::string id;                                     // PID-TOKEN
    std::string record;                                 // as the program published it
    std::int64_t joinedSeconds = 0, updatedSeconds = 0; // seconds since the epoch
    bool self = false;
};

struct HostPeerMessage {
    std::string bytes;
    int linkFd = -1; // a stream end that came with it, or -1
};

enum class HostPeerSend : std::uint8_t { Sent, Gone, Full };

// Joins the meeting of `folder` (a host folder that exists) with `record`; false and why.
bool hostPeersJoin(const std::string& folder, std::string_view record, std::string& why);
bool hostPeersJoined();
// The mailbox socket: readable when a message waits.
int hostPeersMailbox();
// Publishes the record again (replaced whole: a reader sees the old one or the new one).
bool hostPeersUpdate(std::string_view record);
// Every program there whose socket is bound, this one included; the files of the gone removed.
std::vector<HostPeer> hostPeersList();
// One datagram to a program, never waiting: Full when its mailbox holds all it may.
HostPeerSend hostPeersSend(const std::string& id, std::string_view bytes, int linkFd = -1);
// The next datagram of the mailbox, if one waits. Only this user's (or root's) are taken.
bool hostPeersReceive(HostPeerMessage& message);
// Leaves the meeting: the socket closed, its files removed. Safe to call twice.
void hostPeersLeave();
// The largest message a program takes.
inline constexpr std::size_t hostPeerMessageMax = 1024;

// Links: a pair of connected stream ends, each non-blocking. False and why.
bool hostLinkPair(int& mine, int& theirs, std::string& why);
// What came on a link: bytes (appended), nothing yet, or the other end gone.
enum class HostLinkRead : std::uint8_t { Data, Nothing, Closed };
HostLinkRead hostLinkRead(int fd, std::string& into, std::size_t most);
// Sends what the link takes now; false once the other end is gone. Never waits.
bool hostLinkWrite(int fd, std::string_view bytes);
void hostLinkClose(int fd);

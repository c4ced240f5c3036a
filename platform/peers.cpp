// The meeting place as the machine serves it: the mailbox and the links are host descriptors,
// drained at machine points into bounded queues, so that a message wakes an idle wait and a
// flood never grows past the queues.
#include "platform/peers.h"

#include <poll.h>

#include <time.h>

#include <deque>

#include "platform/host/peers.h"
#include "platform/machine.h"

namespace {

constexpr std::size_t linkBufferMost = 4096; // bytes a link keeps unread before it stops reading
constexpr int messagesPerReady = 64; // the mailbox is drained in bites, others get their turn

struct Link {
    int handle = 0;
    int fd = -1;
    int hostHandle = 0;
    std::string unread;
    bool closed = false;
};

struct Meeting {
    int mailboxHandle = 0;
    std::deque<PeerMessage> inbox;
    std::uint32_t lost = 0;
    std::deque<Link> links;
    int nextLink = 1;
};
Meeting meeting;

Link* findLink(int handle) {
    for (Link& l : meeting.links)
        if (l.handle == handle) return &l;
    return nullptr;
}

void readLink(int handle) {
    Link* l = findLink(handle);
    if (l == nullptr || l->closed) return;
    HostLinkRead got = hostLinkRead(l->fd, l->unread, linkBufferMost - l->unread.size());
    if (got == HostLinkRead::Closed) l->closed = true;
    // Full or ended: no more polls for it until the program reads what it has.
    if (l->closed || l->unread.size() >= linkBufferMost) machineSetHostFdEvents(l->hostHandle, 0);
    machineNoteActivity();
}

int addLink(int fd) {
    Link l;
    l.handle = meeting.nextLink++;
    l.fd = fd;
    int handle = l.handle;
    l.hostHandle = machineAddHostFd(fd, POLLIN, [handle](short) { readLink(handle); });
    machineSetHostFdWakes(l.hostHandle, false);
    meeting.links.push_back(std::move(l));
    return handle;
}

std::size_t linksWaiting() {
    std::size_t n = 0;
    for (const PeerMessage& m : meeting.inbox)
        n += m.link != 0 ? 1 : 0;
    return n;
}

void readMailbox() {
    HostPeerMessage m;
    for (int i = 0; i < messagesPerReady && hostPeersReceive(m); ++i) {
        bool withLink = m.linkFd >= 0;
        if (meeting.inbox.size() >= peersInboxMost ||
            (withLink && linksWaiting() >= peersLinksMost)) {
            hostLinkClose(m.linkFd); // the sender's end sees it closed: not taken
            ++meeting.lost;
            continue;
        }
        PeerMessage taken;
        taken.text = std::move(m.bytes);
        if (withLink) taken.link = addLink(m.linkFd);
        meeting.inbox.push_back(std::move(taken));
    }
    machineNoteActivity();
}

std::uint32_t secondsSince(std::int64_t then) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec > then ? static_cast<std::uint32_t>(ts.tv_sec - then) : 0;
}

} // namespace

bool peersJoin(const std::string& folder, std::string_view record, std::string& why) {
    peersLeave();
    if (!hostPeersJoin(folder, record, why)) return false;
    meeting.mailboxHandle =
        machineAddHostFd(hostPeersMailbox(), POLLIN, [](short) { readMailbox(); });
    // The program's waits are for its caller; the mailbox is looked at in them all the same.
    machineSetHostFdWakes(meeting.mailboxHandle, false);
    return true;
}

bool peersJoined() {
    return hostPeersJoined();
}

bool peersUpdate(std::string_view record) {
    return hostPeersUpdate(record);
}

std::vector<Peer> peersList() {
    std::vector<Peer> peers;
    for (HostPeer& h : hostPeersList()) {
        Peer p;
        p.id = std::move(h.id);
        p.record = std::move(h.record);
        p.secondsJoined = secondsSince(h.joinedSeconds);
        p.secondsUpdated = secondsSince(h.updatedSeconds);
        p.self = h.self;
        peers.push_back(std::move(p));
    }
    return peers;
}

namespace {

PeerSend sent(HostPeerSend s) {
    switch (s) {
    case HostPeerSend::Sent: return PeerSend::Sent;
    case HostPeerSend::Full: return PeerSend::Full;
    default: return PeerSend::Gone;
    }
}

} // namespace

PeerSend peersSend(const std::string& id, std::string_view message) {
    if (message.size() > peerMessageMost) return PeerSend::Gone;
    return sent(hostPeersSend(id, message));
}

PeerSend peersSendWithLink(const std::string& id, std::string_view message, int& link) {
    link = 0;
    if (message.size() > peerMessageMost || !hostPeersJoined()) return PeerSend::Gone;
    int mine = -1, theirs = -1;
    std::string why;
    if (!hostLinkPair(mine, theirs, why)) return PeerSend::Full;
    PeerSend result = sent(hostPeersSend(id, message, theirs));
    hostLinkClose(theirs); // sent, the other program holds its own copy
    if (result != PeerSend::Sent) {
        hostLinkClose(mine);
        return result;
    }
    link = addLink(mine);
    return result;
}

bool peersTake(PeerMessage& message) {
    if (meeting.inbox.empty()) return false;
    message = std::move(meeting.inbox.front());
    meeting.inbox.pop_front();
    return true;
}

bool peersTakeFirst(const std::function<bool(const PeerMessage&)>& wanted, PeerMessage& message) {
    for (auto it = meeting.inbox.begin(); it != meeting.inbox.end(); ++it)
        if (wanted(*it)) {
            message = std::move(*it);
            meeting.inbox.erase(it);
            return true;
        }
    return false;
}

std::uint32_t peersTakeLost() {
    std::uint32_t lost = meeting.lost;
    meeting.lost = 0;
    return lost;
}

PeerLinkRead peerLinkRead(int link, std::string& bytes) {
    Link* l = findLink(link);
    if (l == nullptr) return PeerLinkRead::Closed;
    // What the machine's polls have read; the program's waits poll the link.
    if (l->unread.empty()) return l->closed ? PeerLinkRead::Closed : PeerLinkRead::Nothing;
    bytes += l->unread;
    l->unread.clear();
    if (!l->closed) machineSetHostFdEvents(l->hostHandle, POLLIN);
    return PeerLinkRead::Data;
}

bool peerLinkWrite(int link, std::string_view bytes) {
    Link* l = findLink(link);
    if (l == nullptr || l->closed) return false;
    if (hostLinkWrite(l->fd, bytes)) return true;
    l->closed = true;
    machineSetHostFdEvents(l->hostHandle, 0);
    return false;
}

void peerLinkClose(int link) {
    for (auto it = meeting.links.begin(); it != meeting.links.end(); ++it)
        if (it->handle == link) {
            machineRemoveHostFd(it->hostHandle);
            hostLinkClose(it->fd);
            meeting.links.erase(it);
            return;
        }
}

void peersLeave() {
    while (!meeting.links.empty())
        peerLinkClose(meeting.links.front().handle);
    if (meeting.mailboxHandle != 0) machineRemoveHostFd(meeting.mailboxHandle);
    int next = meeting.nextLink; // a link's handle never names a later one
    meeting = Meeting{};
    meeting.nextLink = next;
    hostPeersLeave();
}

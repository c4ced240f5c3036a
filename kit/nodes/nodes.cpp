// Who is in the door and the lines between nodes, over the machine's meeting place: each door
// publishes its node, its caller and his activity as one record, and reads the others'.
#include "kit/nodes/nodes.h"

#include <algorithm>
#include <array>

#include "kit/config/config.h"
#include "kit/nodes/meeting.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/peers.h"

namespace {

constexpr std::size_t nameMost = 60;
constexpr std::size_t activityMost = 60;
constexpr std::size_t lineMost = 160;
constexpr char fieldMark = 31; // a control character: never in a field, which shows them as '?'

std::string activity;
bool joinFailed = false;

std::string record() {
    return std::to_string(session.nodeNumber) + fieldMark +
           nodesVisible(nodesCallerName(), nameMost) + fieldMark + activity;
}

// The fields of a record or a message, split at the marks; the last takes the rest.
template <std::size_t N> bool split(std::string_view text, std::array<std::string_view, N>& parts) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        std::size_t mark = text.find(fieldMark);
        if (mark == std::string_view::npos) return false;
        parts[i] = text.substr(0, mark);
        text.remove_prefix(mark + 1);
    }
    parts[N - 1] = text;
    return true;
}

bool nodeNumber(std::string_view text, std::uint8_t& node) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int n = std::stoi(std::string(text));
    if (n < 1 || n > 255) return false;
    node = static_cast<std::uint8_t>(n);
    return true;
}

bool parseRecord(const Peer& peer, DoorNode& node) {
    std::array<std::string_view, 3> fields;
    if (!split(peer.record, fields) || !nodeNumber(fields[0], node.node)) return false;
    node.name = nodesVisible(fields[1], nameMost);
    node.activity = nodesVisible(fields[2], activityMost);
    node.secondsInDoor = peer.secondsJoined;
    node.secondsAtActivity = peer.secondsUpdated;
    node.thisNode = peer.self;
    return true;
}

void showLine(const NodeMessage& m) {
    doorNoticeLine("From node " + std::to_string(m.node) + ", " + m.name + ": " + m.text);
}

// The watch's turn: what came from other nodes is shown, one line each; a chat request is
// asked where the door waits for a key, and waits in the mailbox elsewhere (a pause, a lock
// wait: a chat there would keep the door's locks from the other nodes). Nothing while a chat
// of this door's runs: it waits for the chat's end.
void watchNodes(bool keyWait) {
    if (nodesBusy) return;
    auto takenNow = [keyWait](const PeerMessage& p) {
        NodeMessage message;
        return keyWait || p.link == 0 || !nodesParseMessage(p.text, message) ||
               message.kind != NodeMessageKind::Chat;
    };
    PeerMessage m;
    while (peersTakeFirst(takenNow, m)) {
        NodeMessage message;
        bool known = nodesParseMessage(m.text, message);
        if (known && message.kind == NodeMessageKind::Line && m.link == 0) {
            showLine(message);
        } else if (known && message.kind == NodeMessageKind::Chat && m.link != 0) {
            nodesAnswerChat(message, m.link);
        } else if (m.link != 0) {
            peerLinkClose(m.link);
        }
    }
    if (std::uint32_t lost = peersTakeLost(); lost != 0) {
        std::string count = std::to_string(lost);
        eventLog("nodes: " + count + " messages lost, the mailbox was full");
        doorNoticeLine("(*** " + count + (lost == 1 ? " line" : " lines") +
                       " from other nodes lost ***)");
    }
}

} // namespace

bool nodesBusy = false;

std::string nodesVisible(std::string_view text, std::size_t most) {
    std::string shown(text.substr(0, most));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return shown;
}

std::string nodesCallerName() {
    return doorCallerName();
}

bool nodesJoin() {
    if (peersJoined()) return true;
    if (joinFailed) return false;
    // The door folder: where the configuration file was found (the current directory or an
    // --append folder), so that every host line that reaches one door meets in one place.
    std::string folder = dosCurrentDirectory();
    if (std::size_t slash = configFilePath.rfind('/'); slash != std::string::npos)
        folder = slash == 0 ? "/" : configFilePath.substr(0, slash);
    std::string why;
    if (!peersJoin(folder, record(), why)) {
        joinFailed = true;
        eventLog("nodes: not known to the other nodes of " + folder + ": " + why);
        return false;
    }
    doorNodeWatch = watchNodes;
    return true;
}

bool nodesFind(std::uint8_t node, std::string& id, std::string& name) {
    for (const Peer& peer : peersList()) {
        DoorNode n;
        if (peer.self || !parseRecord(peer, n) || n.node != node) continue;
        id = peer.id;
        name = n.name;
        return true;
    }
    return false;
}

std::string nodesMessage(NodeMessageKind kind, std::string_view text) {
    return static_cast<char>(kind) + std::to_string(session.nodeNumber) + fieldMark +
           nodesVisible(nodesCallerName(), nameMost) + fieldMark + nodesVisible(text, lineMost);
}

bool nodesParseMessage(std::string_view bytes, NodeMessage& message) {
    if (bytes.empty()) return false;
    message.kind = static_cast<NodeMessageKind>(bytes[0]);
    std::array<std::string_view, 3> fields;
    if (!split(bytes.substr(1), fields) || !nodeNumber(fields[0], message.node)) return false;
    message.name = nodesVisible(fields[1], nameMost);
    message.text = nodesVisible(fields[2], lineMost);
    return true;
}

bool doorSetActivity(std::string_view text) {
    activity = nodesVisible(text, activityMost);
    if (!peersJoined()) return nodesJoin();
    return peersUpdate(record());
}

std::vector<DoorNode> doorNodesInDoor() {
    std::vector<DoorNode> nodes;
    if (!nodesJoin()) return nodes;
    for (const Peer& peer : peersList()) {
        DoorNode n;
        if (parseRecord(peer, n)) nodes.push_back(std::move(n));
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const DoorNode& a, const DoorNode& b) { return a.node < b.node; });
    return nodes;
}

bool doorSendToNode(std::uint8_t node, std::string_view text) {
    if (!nodesJoin()) return false;
    std::string message = nodesMessage(NodeMessageKind::Line, text);
    bool taken = false;
    for (const Peer& peer : peersList()) {
        DoorNode n;
        if (peer.self || !parseRecord(peer, n) || n.node != node) continue;
        taken = peersSend(peer.id, message) == PeerSend::Sent || taken;
    }
    return taken;
}

int doorSendToAll(std::string_view text) {
    if (!nodesJoin()) return 0;
    std::string message = nodesMessage(NodeMessageKind::Line, text);
    int taken = 0;
    for (const Peer& peer : peersList())
        if (!peer.self && peersSend(peer.id, message) == PeerSend::Sent) ++taken;
    return taken;
}

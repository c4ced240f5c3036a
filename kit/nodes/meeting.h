// What the routines of kit/nodes share: the door's place in the meeting of its folder and the
// messages between the nodes' doors. Not a door's header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes the door known to the others (once); false when it cannot be, logged once.
bool nodesJoin();
// A text of another node's as this door shows it: control characters as '?', at most `most`.
std::string nodesVisible(std::string_view text, std::size_t most);
// The caller's name, as the drop file wrote it.
std::string nodesCallerName();
// The name of the first other door of `node` in the meeting, and its id; false when none.
bool nodesFind(std::uint8_t node, std::string& id, std::string& name);

// A message: its kind, the sending node, the sender's caller and a text, in fields.
enum class NodeMessageKind : char { Line = 'L', Chat = 'C' };
struct NodeMessage {
    NodeMessageKind kind = NodeMessageKind::Line;
    std::uint8_t node = 0;
    std::string name;
    std::string text;
};
std::string nodesMessage(NodeMessageKind kind, std::string_view text);
bool nodesParseMessage(std::string_view bytes, NodeMessage& message);

// While a chat or its question runs, the watch shows nothing of other nodes: what comes waits.
extern bool nodesBusy;

// A chat request that came with `link`: the caller is asked, and on yes they chat.
void nodesAnswerChat(const NodeMessage& request, int link);

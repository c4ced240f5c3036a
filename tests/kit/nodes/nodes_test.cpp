// Doors of many nodes as real processes: each node a door with a caller on a socket, in one door
// folder, each with its own drop folder, as a BBS runs them.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/host_process.h"

namespace {

constexpr int lineFd = 3;

// DOOR.SYS of the node's caller: "Caller N", ANSI (GR) or plain (NG).
std::string doorSys(int node, bool ansi) {
    std::vector<std::string> lines = {
        "COM1:",       "0",        "8",     "1",  "38400",
        "Y",           "N",        "Y",     "Y",  "Caller " + std::to_string(node),
        "Springfield", "555-1",    "555-2", "",   "100",
        "7",           "12/21/26", "1800",  "30", ansi ? "GR" : "NG",
        "23",          "Y",        "1",     "1",  "12/31/99"};
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// One node: the door and its caller's end of the line.
struct Node {
    int number = 0;
    pid_t pid = -1;
    int caller = -1;
    std::string received;
    std::size_t read = 0; // how far expect has looked

    ~Node() {
        if (caller >= 0) close(caller);
        if (pid > 0 && running(pid)) {
            kill(pid, SIGKILL);
            waitExit(pid);
        }
    }

    // Reads until `text` comes after what expect took before; the text up to it.
    std::string expect(const std::string& text, int limitMillis = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        for (;;) {
            std::size_t at = received.find(text, read);
            if (at != std::string::npos) {
                std::string before = received.substr(read, at - read);
                read = at + text.size();
                return before;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{caller, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[8192];
            ssize_t n = ::read(caller, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ADD_FAILURE() << "node " << number << ": no \"" << text << "\" in what came after: \""
                      << received.substr(read) << "\"";
        return {};
    }

    void send(const std::string& keys) const {
        ASSERT_EQ(::write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The caller's screen as his terminal draws what came so far.
    std::string screen() const { return emulatorScreen("cp437", received); }

    void hangUp() {
        close(caller);
        caller = -1;
    }
};

class DoorsOfManyNodes : public ::testing::Test {
  protected:
    Folder door;

    void SetUp() override { door.write("NODES.CTL", "BBSTYPE DOORSYS\r\nSTATUS ON\r\n"); }

    std::unique_ptr<Node> start(int number, bool ansi, std::vector<std::string> words = {}) {
        door.write("node" + std::to_string(number) + "/DOOR.SYS", doorSys(number, ansi));
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto node = std::make_unique<Node>();
        node->number = number;
        Launch l;
        l.program = l.argv0 = STATSDOOR_NODE_DOOR;
        l.words = {"--com1=fd:3",
                   "--console=none",
                   "--log=" + door / "doors.log",
                   "--",
                   "/N" + std::to_string(number),
                   "/Pnode" + std::to_string(number)};
        l.words.insert(l.words.end(), words.begin(), words.end());
        l.folder = door.path;
        l.passed = {{pair[1], lineFd}};
        node->pid = launch(l);
        close(pair[1]);
        node->caller = pair[0];
        return node;
    }

    std::unique_ptr<Node> joined(int number, bool ansi, std::vector<std::string> words = {}) {
        auto node = start(number, ansi, std::move(words));
        node->expect("JOINED\r\n");
        return node;
    }
};

// The nodes a node lists: "N:NAME:ACTIVITY" each, its own marked with a star.
std::vector<std::string> listed(Node& node) {
    node.send("l");
    node.expect("LIST ");
    std::string list = node.expect(";\r\n");
    std::vector<std::string> entries;
    std::stringstream in(list);
    for (std::string entry; std::getline(in, entry, ',');)
        if (!entry.empty()) entries.push_back(entry);
    return entries;
}

std::vector<std::string> expectedList(const std::vector<int>& numbers, int self) {
    std::vector<std::string> entries;
    for (int n : numbers)
        entries.push_back(std::to_string(n) + ":Caller " + std::to_string(n) + ":waiting" +
                          (n == self ? "*" : ""));
    return entries;
}

TEST_F(DoorsOfManyNodes, TwoNodesListEachOther) {
    auto one = joined(1, true);
    auto two = joined(2, false);
    EXPECT_EQ(listed(*one), expectedList({1, 2}, 1));
    EXPECT_EQ(listed(*two), expectedList({1, 2}, 2));
}

TEST_F(DoorsOfManyNodes, TenNodesListEachOtherAndAKilledOneIsGoneFromEveryListAtOnce) {
    std::vector<std::unique_ptr<Node>> nodes;
    for (int n = 1; n <= 10; ++n)
        nodes.push_back(start(n, n % 2 == 1));
    std::vector<int> all;
    for (auto& node : nodes) {
        node->expect("JOINED\r\n");
        all.push_back(node->number);
    }
    for (auto& node : nodes)
        EXPECT_EQ(listed(*node), expectedList(all, node->number));
    // Killed, the door runs no exit routine: its entry must die with the process all the same.
    kill(nodes[4]->pid, SIGKILL);
    EXPECT_EQ(waitExit(nodes[4]->pid), 128 + SIGKILL);
    all.erase(std::find(all.begin(), all.end(), 5));
    for (auto& node : nodes)
        if (node->number != 5) {
            EXPECT_EQ(listed(*node), expectedList(all, node->number));
        }
    // A door that ends in order leaves as well.
    nodes[0]->send("q");
    EXPECT_EQ(waitExit(nodes[0]->pid), 0);
    all.erase(all.begin());
    EXPECT_EQ(listed(*nodes[1]), expectedList(all, 2));
}

TEST_F(DoorsOfManyNodes, ALineToAGoneNodeIsFalse) {
    auto one = joined(1, true, {"target=3", "text=anyone there"});
    auto two = joined(2, true);
    one->send("s");
    EXPECT_EQ(one->expect("\r\n"), "SENT 0");
    two->send("q");
    EXPECT_EQ(waitExit(two->pid), 0);
    one->send("a");
    EXPECT_EQ(one->expect("\r\n"), "ALL 0");
}

} // namespace

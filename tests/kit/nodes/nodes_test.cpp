// Doors of many nodes as real processes: each node a door with a caller on a socket, in one door
// folder, each with its own drop folder, as a BBS runs them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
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
    std::size_t read = 0;      // how far expect has looked
    std::size_t shownRead = 0; // how far expectShown has looked, in the text shown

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

    // The same in the text the caller is shown, control sequences left out: what a chat draws
    // a few characters at a time, with the cursor moved between.
    void expectShown(const std::string& text) {
        static const std::regex sequence("\x1b\\[[0-9;]*[A-Za-z]");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::regex_replace(received, sequence, "").find(text, shownRead) ==
               std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "node " << number << ": \"" << text << "\" not shown in \""
                              << received << "\"";
                return;
            }
            pollfd p{caller, POLLIN, 0};
            char buffer[8192];
            ssize_t n = poll(&p, 1, 100) > 0 ? ::read(caller, buffer, sizeof buffer) : 0;
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        }
        std::string shown = std::regex_replace(received, sequence, "");
        shownRead = shown.find(text, shownRead) + text.size();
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

    // How a host starts a node: in the door folder with the drop folder in /P, unless a host
    // line of the guide says otherwise (its settings, the folder it starts the door in).
    struct HostLine {
        std::vector<std::string> settings;
        std::string folder;
        std::string dropFolder;
        std::vector<std::string> environment;
    };

    std::unique_ptr<Node> start(int number, bool ansi, std::vector<std::string> words = {},
                                const HostLine& host = {}) {
        door.write("node" + std::to_string(number) + "/DOOR.SYS", doorSys(number, ansi));
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto node = std::make_unique<Node>();
        node->number = number;
        Launch l;
        l.program = l.argv0 = STATSDOOR_NODE_DOOR;
        l.words = {"--com1=fd:3", "--console=none", "--log=" + door / "doors.log"};
        l.words.insert(l.words.end(), host.settings.begin(), host.settings.end());
        std::string drop =
            host.dropFolder.empty() ? "node" + std::to_string(number) : host.dropFolder;
        l.words.insert(l.words.end(), {"--", "/N" + std::to_string(number), "/P" + drop});
        l.words.insert(l.words.end(), words.begin(), words.end());
        l.folder = host.folder.empty() ? door.path : host.folder;
        l.environment = host.environment;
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

// The host lines of the guides: started in the door folder with /P; with --cd= the door folder
// from elsewhere; with --cd= the node's folder and --append= the door folder (the statistics
// door's lines), where the configuration file is found. All meet, whatever the path's spelling.
TEST_F(DoorsOfManyNodes, NodesStartedByEveryHostLineMeet) {
    Folder elsewhere;
    std::filesystem::create_directory_symlink(door.path, elsewhere / "link-to-door");
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.push_back(start(1, true));
    nodes.push_back(start(2, true, {}, {{"--cd=" + door.path}, elsewhere.path, door / "node2/"}));
    nodes.push_back(start(
        3, false, {},
        {{"--cd=" + door / "node3", "--append=" + door.path}, elsewhere.path, door / "node3/"}));
    nodes.push_back(
        start(4, false, {},
              {{"--cd=" + elsewhere / "link-to-door" + "/"}, elsewhere.path, door / "node4/"}));
    for (auto& node : nodes)
        node->expect("JOINED\r\n");
    for (auto& node : nodes)
        EXPECT_EQ(listed(*node), expectedList({1, 2, 3, 4}, node->number));
}

// Nothing another local user could have made or changed is used: the door is known to no one,
// says so in the sysop's log, and runs on.
TEST_F(DoorsOfManyNodes, AMeetingFolderThatIsNotTheUsersAloneIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& own)> spoil; // given statsdoor-UID's path
        const char* why;
    };
    std::vector<Case> cases = {
        {"open to others", [](const std::string& own) { chmod(own.c_str(), 0755); },
         "is open to other users (mode 0755); it must be 0700"},
        {"a link to a folder of the user's",
         [](const std::string& own) {
             std::filesystem::rename(own, own + "-real");
             std::filesystem::create_directory_symlink(own + "-real", own);
         },
         "is not a folder"},
        {"its doors folder open to others",
         [](const std::string& own) { chmod((own + "/doors").c_str(), 0777); },
         "is open to other users (mode 0777)"},
    };
    if (geteuid() == 0)
        cases.push_back({"another user's",
                         [](const std::string& own) {
                             if (chown(own.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
                         },
                         "belongs to user 65534, not to this one"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder temporary;
        std::string own = temporary / ("statsdoor-" + std::to_string(geteuid()));
        std::filesystem::create_directories(own + "/doors");
        chmod(own.c_str(), 0700);
        chmod((own + "/doors").c_str(), 0700);
        c.spoil(own);
        HostLine host;
        host.environment = {"TMPDIR=" + temporary.path};
        auto node = start(1, true, {}, host);
        node->expect("NOT JOINED\r\n");
        EXPECT_EQ(listed(*node), std::vector<std::string>{});
        node->send("q");
        EXPECT_EQ(waitExit(node->pid), 0);
        std::string log = readFile(door / "doors.log");
        EXPECT_NE(log.find("nodes: not known to the other nodes of " + door.path),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        // The user's again, so that the folder can go.
        EXPECT_EQ(lchown(own.c_str(), geteuid(), getegid()), 0);
        std::filesystem::remove(door / "doors.log");
    }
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

// The resident memory of a process, in kB.
long residentKb(pid_t pid) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The rows of a caller's screen, and the attribute runs of each (see caller_screen.py).
struct Screen {
    std::vector<std::string> rows, looks;
    explicit Screen(const std::string& drawn) {
        std::stringstream in(drawn);
        bool attributes = false;
        for (std::string line; std::getline(in, line);) {
            if (line == "--") {
                attributes = true;
                continue;
            }
            (attributes ? looks : rows).push_back(line);
        }
    }
    int rowOf(const std::string& text) const {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(DoorsOfManyNodes, ALineComesInTheLineInputAndTheFieldIsDrawnAgain) {
    if (std::string why = pyteMissing(); !why.empty()) GTEST_SKIP() << why;
    auto one = joined(1, true);
    auto two = joined(2, true, {"target=1", "text=hello\athere"});
    one->send("i");
    one->expect("Say: ");
    one->send("ab");
    one->expect("ab");
    // The text with a bell in it: shown, never rung.
    two->send("s");
    EXPECT_EQ(two->expect("\r\n"), "SENT 1");
    one->expect("From node 2, Caller 2: hello?there");
    one->send("c\r");
    one->expect("GOT abc\r\n");
    Screen screen(one->screen());
    int notice = screen.rowOf("From node 2, Caller 2: hello?there");
    ASSERT_GT(notice, 0) << one->screen();
    EXPECT_EQ(screen.rows[notice - 1], "Say: ab") << "the line came on a line of its own";
    EXPECT_EQ(screen.rows[notice + 1].substr(0, 3), "abc") << "the field was drawn again";
    EXPECT_EQ(screen.rows[notice + 2], "GOT abc");
    EXPECT_EQ(screen.looks[notice + 1].rfind("white/blue/1*20 ", 0), 0u)
        << "the whole field of 20 in its colours: " << screen.looks[notice + 1];
    EXPECT_EQ(one->received.find('\a'), std::string::npos);
}

TEST_F(DoorsOfManyNodes, ALineComesInAYesNoQuestionAndTheQuestionIsAskedAgain) {
    if (std::string why = pyteMissing(); !why.empty()) GTEST_SKIP() << why;
    auto one = joined(1, true);
    auto two = joined(2, true, {"target=1", "text=ready?"});
    one->send("y");
    one->expect("Go on? (Y/n) ");
    two->send("s");
    EXPECT_EQ(two->expect("\r\n"), "SENT 1");
    one->expect("From node 2, Caller 2: ready?");
    one->expect("Go on? (Y/n) ");
    one->send("n");
    one->expect("ANSWER no\r\n");
    Screen screen(one->screen());
    int notice = screen.rowOf("From node 2, Caller 2: ready?");
    ASSERT_GT(notice, 0) << one->screen();
    EXPECT_EQ(screen.rows[notice - 1], "Go on? (Y/n)");
    EXPECT_EQ(screen.rows[notice + 1], "Go on? (Y/n) No");
}

TEST_F(DoorsOfManyNodes, ALineComesInAPause) {
    if (std::string why = pyteMissing(); !why.empty()) GTEST_SKIP() << why;
    auto one = joined(1, false);
    auto two = joined(2, true, {"target=1", "text=are you there?"});
    one->send("p");
    one->expect("PAUSING\r\n");
    two->send("s");
    EXPECT_EQ(two->expect("\r\n"), "SENT 1");
    EXPECT_EQ(one->expect("From node 2, Caller 2: are you there?\r\n"), "");
    Screen screen(one->screen());
    int notice = screen.rowOf("From node 2");
    ASSERT_GT(notice, 0);
    EXPECT_EQ(screen.rows[notice - 1], "PAUSING");
    EXPECT_EQ(one->received.find("PAUSED"), std::string::npos) << "the pause goes on";
}

TEST_F(DoorsOfManyNodes, ALineComesInAPickListAndTheListIsDrawnAgain) {
    if (std::string why = pyteMissing(); !why.empty()) GTEST_SKIP() << why;
    auto one = joined(1, true);
    auto two = joined(2, true, {"target=1", "text=lunch?"});
    one->send("k");
    one->expect("Gamma");
    Screen before(emulatorScreen("cp437", one->received + "\x1b[1;1H"));
    int top = before.rowOf("Menu");
    ASSERT_GT(top, 0) << one->screen();
    two->send("s");
    EXPECT_EQ(two->expect("\r\n"), "SENT 1");
    one->expect("From node 2, Caller 2: lunch?");
    one->expect("Gamma"); // the list again, after the line
    one->expect("f");     // and the cursor back below it
    Screen after(one->screen());
    one->send("\x1b[B\r");
    one->expect("PICKED 1\r\n");
    for (int row = top; row <= top + 4; ++row)
        EXPECT_EQ(after.rows[row], before.rows[row]) << "row " << row << " of the list";
    int notice = after.rowOf("From node 2, Caller 2: lunch?");
    EXPECT_GT(notice, top + 4) << "the line comes below the list, not across it";
}

TEST_F(DoorsOfManyNodes, TenThousandLinesToOneNodeHoldNeitherSenderNorMemory) {
    auto one = joined(1, false);
    auto two = joined(2, false, {"target=1", "count=10000"});
    // Node 1 computes: it reads no line while node 2 floods it.
    one->send("d");
    one->expect("BUSY\r\n");
    [[maybe_unused]] long before = residentKb(one->pid);
    two->send("f");
    std::string flood = two->expect("\r\n", 30000);
    ASSERT_EQ(flood.rfind("FLOOD sent=", 0), 0u) << flood;
    int sent = std::stoi(flood.substr(11));
    EXPECT_GT(sent, 0);
    [[maybe_unused]] long after = residentKb(one->pid);
#ifndef __SANITIZE_ADDRESS__
    // Kept, the 10,000 lines of 160 characters would be well over 1.5 MB. (The address
    // sanitizer keeps what is freed for a while, so its doors' memory says nothing here.)
    EXPECT_LT(after - before, 512) << "resident " << before << " kB, then " << after << " kB";
#endif
    EXPECT_EQ(one->received.find("From node"), std::string::npos)
        << "nothing shown while it computes";
    one->send("x");
    one->expect("DONE\r\n");
    std::string shown = one->expect(" from other nodes lost ***)\r\n");
    int lines = 0;
    for (std::size_t at = shown.find("From node 2"); at != std::string::npos;
         at = shown.find("From node 2", at + 1))
        ++lines;
    std::smatch lost;
    ASSERT_TRUE(std::regex_search(shown, lost, std::regex(R"(\(\*\*\* (\d+) lines$)")));
    EXPECT_LE(lines, 32) << "at most the mailbox's lines";
    EXPECT_EQ(lines + std::stoi(lost[1]), sent) << "every line sent is shown or counted lost";
    // And the door goes on as before.
    EXPECT_EQ(listed(*one), expectedList({1, 2}, 1));
}

// Node 1's caller asks node 2's to chat, who says yes; both type; then one of them leaves.
struct ChatEnd {
    const char* name;
    bool askerLeaves; // else the one asked
    bool hangsUp;     // else ESC
};

class ChatBetweenNodes : public DoorsOfManyNodes, public ::testing::WithParamInterface<ChatEnd> {};

TEST_P(ChatBetweenNodes, EndsForBothSides) {
    const ChatEnd& end = GetParam();
    auto asker = joined(1, true, {"target=2"});
    auto asked = joined(2, true);
    asker->send("c");
    asker->expect("Asking node 2, Caller 2, to chat (ESC gives up)...");
    asked->expect("Caller 1 on node 1 asks you to chat.");
    asked->expect("Chat now? (y/N) ");
    asked->send("y");
    for (Node* n : {asker.get(), asked.get()})
        n->expect(" - ESC leaves ");
    asker->send("hello");
    asked->expectShown("hello");
    asked->send("hi there\r");
    asker->expectShown("hi there");
    asked->expectShown("hi there"); // his own, in his half
    // Each sees his own typing above the bar and the other's below it.
    Screen askerScreen(asker->screen()), askedScreen(asked->screen());
    EXPECT_EQ(askerScreen.rows[0], "hello");
    EXPECT_EQ(askerScreen.rows[12], "hi there");
    EXPECT_EQ(askedScreen.rows[0], "hi there");
    EXPECT_EQ(askedScreen.rows[12], "hello");
    EXPECT_NE(askerScreen.rows[11].find("Chat with node 2, Caller 2 - ESC leaves"),
              std::string::npos)
        << askerScreen.rows[11];

    Node& leaving = end.askerLeaves ? *asker : *asked;
    Node& staying = end.askerLeaves ? *asked : *asker;
    int stayingNode = end.askerLeaves ? 2 : 1;
    int leavingNode = end.askerLeaves ? 1 : 2;
    if (end.hangsUp) {
        leaving.hangUp();
        EXPECT_EQ(waitExit(leaving.pid), 0) << "a hang-up in the chat ends the door";
    } else {
        leaving.send("\x1b");
        leaving.expect("You have left the chat.");
    }
    staying.expect("The caller on node " + std::to_string(leavingNode) + " has left the chat.");
    if (end.askerLeaves) {
        if (!end.hangsUp) asker->expect("CHAT 0\r\n");
    } else {
        asker->expect("CHAT 0\r\n");
    }
    // The staying door waits as before and lists what is left.
    std::vector<int> left = {stayingNode};
    if (!end.hangsUp) left.push_back(leavingNode);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(listed(staying), expectedList(left, stayingNode));
    // Each side's sysop sees it in his log: the start, and the end where the door saw it.
    std::string log = readFile(door / "doors.log");
    auto logged = [&](const Node& n, int other, const std::string& what) {
        return log.find("node " + std::to_string(n.number) + " [" + std::to_string(n.pid) +
                        "]: chat with node " + std::to_string(other) + ", Caller " +
                        std::to_string(other) + " " + what) != std::string::npos;
    };
    EXPECT_TRUE(logged(*asker, 2, "started")) << log;
    EXPECT_TRUE(logged(*asked, 1, "started")) << log;
    EXPECT_TRUE(logged(staying, leavingNode, "ended by the other side")) << log;
    if (!end.hangsUp) {
        EXPECT_TRUE(logged(leaving, stayingNode, "ended\n")) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ChatBetweenNodes,
                         ::testing::Values(ChatEnd{"TheAskerLeavesWithEscape", true, false},
                                           ChatEnd{"TheAskedLeavesWithEscape", false, false},
                                           ChatEnd{"TheAskerHangsUp", true, true},
                                           ChatEnd{"TheAskedHangsUp", false, true}),
                         [](const ::testing::TestParamInfo<ChatEnd>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DoorsOfManyNodes, TwoCallersWhoAskEachOtherAtOnceChat) {
    auto one = joined(1, true, {"target=2"});
    auto two = joined(2, true, {"target=1"});
    // Both compute, then ask at once: each request comes while the other door already asks.
    for (Node* n : {one.get(), two.get()}) {
        n->send("d");
        n->expect("BUSY\r\n");
    }
    one->send("xc");
    two->send("xc");
    one->expect("Chat with node 2, Caller 2 - ESC leaves");
    two->expect("Chat with node 1, Caller 1 - ESC leaves");
    one->send("ping");
    two->expectShown("ping");
    two->send("\x1b");
    two->expect("You have left the chat.");
    two->expect("CHAT 0\r\n");
    one->expect("The caller on node 2 has left the chat.");
    one->expect("CHAT 0\r\n");
    // Neither is asked for the request the chat answered, then or later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(listed(*one), expectedList({1, 2}, 1));
    EXPECT_EQ(listed(*two), expectedList({1, 2}, 2));
    for (Node* n : {one.get(), two.get()})
        EXPECT_EQ(n->received.find("asks you to chat"), std::string::npos) << n->received;
}

// A door in a pause or a lock wait may hold what other nodes wait for: a chat request waits for
// its next key wait, where it is asked.
TEST_F(DoorsOfManyNodes, AChatRequestWaitsForTheOtherDoorsKeyWait) {
    auto one = joined(1, false, {"target=2"});
    auto two = joined(2, false, {"pause=1500"});
    two->send("p");
    two->expect("PAUSING\r\n");
    one->send("c");
    one->expect("Asking node 2, Caller 2, to chat (ESC gives up)...");
    EXPECT_EQ(two->expect("PAUSED\r\n").find("asks you to chat"), std::string::npos)
        << "asked in the pause";
    two->expect("Caller 1 on node 1 asks you to chat.");
    two->expect("Chat now? (y/N) ");
    two->send("y");
    one->expect("Chat with node 2, Caller 2 - ESC leaves.");
    one->send("\x1b");
    one->expect("CHAT 0\r\n");
    two->expect("The caller on node 1 has left the chat.");
}

TEST_F(DoorsOfManyNodes, AChatMayBeRefused) {
    auto asker = joined(1, false, {"target=2"});
    auto asked = joined(2, false);
    asker->send("c");
    asked->expect("Chat now? (y/N) ");
    asked->send("n");
    asker->expect("The caller on node 2 does not want to chat now.\r\n");
    asker->expect("CHAT 1\r\n");
    asked->send("l");
    asked->expect("LIST ");
}

} // namespace

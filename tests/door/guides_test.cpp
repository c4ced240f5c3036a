// The host guide (docs/hosts.md): each of its command lines run as its host runs it, with the
// host's drop files as that host writes them (tests/fixtures/hosts/), and the guide holding
// every one of these lines word for word, so that neither can change without the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness.h"
#include "tests/host_process.h"
#include "tests/pty_console.h"
#include "tests/serial_fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string guidePath = STATSDOOR_SOURCE_DIR "/docs/hosts.md";
const std::string fixtures = STATSDOOR_SOURCE_DIR "/tests/fixtures/hosts/";
const std::string keyPrompt = "Press any key to continue.";

// How the host starts its door.
enum class Start {
    Shell,     // the line through a shell, bash -c as WWIV runs it (Mystic: sh; a sysop by hand)
    Split,     // the line split at blanks, no shell (Synchronet)
    Args,      // an ENiGMA½ args array, the program named apart
    Script,    // the line as the exec of a wrapper script, run with the host's arguments
    Activator, // systemd-socket-activate, the line as its command
    Inetd,     // an inetd.conf line: the socket as standard input, output and error
};

// Where the caller is.
enum class Caller {
    Pty,      // on the door's standard input and output, a pty
    Fd,       // a socket the door inherits as descriptor fdLine
    Connects, // the door connects to a port the host listens on
    Tcp,      // the caller connects to the activator's port
    Inetd,    // a socket that is the door's standard input, output and error
};

// One run of a line: the host's drop files, and what the caller sees.
struct Run {
    const char* name;
    std::string fixture; // folder (or file) of tests/fixtures/hosts/ copied into dropDir
    std::string dropDir; // where the host writes its drop files, under the scratch folder
    std::string bbsType; // the door folder's QBXINF.CTL
    std::vector<std::pair<std::string, std::string>> placeholders; // `@` is the scratch folder
    std::vector<std::string> hostArgs;                             // for a script
    std::string shows; // the caller's name from the figures file (DOOR.SYS line 36)
    int exitCode = 0;  // the door's end (a key, unless it fails)
};

// One command line of the guide, exactly as the guide writes it (leading blanks aside), how its
// host runs it, and its runs.
struct GuideLine {
    std::string line;
    Start start;
    Caller caller;
    std::vector<Run> runs;
};

const int fdLine = 5; // the descriptor a host passes the caller's socket as
const std::string fdText = std::to_string(fdLine);

const std::vector<GuideLine>& guideLines() {
    static const std::vector<GuideLine> lines = {
        {"Command Line               /usr/bin/statsdoor --cd=%n --append=/sbbs/xtrn/stats "
         "--com1=stdio -- /P%n /N%#",
         Start::Split,
         Caller::Pty,
         {{"Synchronet, Standard",
           "synchronet",
           "/sbbs/node1",
           "DOORSYS",
           {{"%n", "@/sbbs/node1/"}, {"%#", "1"}},
           {},
           "SamSync"}}},
        {"Command Line               /usr/bin/statsdoor --cd=%n --append=/sbbs/xtrn/stats "
         "--console=none --com1=fd:%H,telnet -- /P%n /N%#",
         Start::Split,
         Caller::Fd,
         {{"Synchronet, Socket",
           "synchronet",
           "/sbbs/node2",
           "DOORSYS",
           {{"%n", "@/sbbs/node2/"}, {"%#", "2"}, {"%H", fdText}},
           {},
           "SamSync"}}},
        {R"(args: [ "--cd={dropFileDir}", "--append=/bbs/doors/stats", "--console=none", )"
         R"("--com1=tcp:127.0.0.1:{srvPort},utf8", "--", "/P{dropFileDir}/", "/N{node}" ])",
         Start::Args,
         Caller::Connects,
         {{"ENiGMA, io: socket",
           "enigma",
           "/enigma/drop/node1",
           "DOORSYS",
           {{"{dropFileDir}", "@/enigma/drop/node1"}, {"{node}", "1"}},
           {},
           "AdaEnigma"}}},
        {R"(args: [ "--cd={dropFileDir}", "--append=/bbs/doors/stats", "--com1=stdio,utf8", "--", )"
         R"("/P{dropFileDir}/", "/N{node}" ])",
         Start::Args,
         Caller::Pty,
         {{"ENiGMA, io: stdio",
           "enigma",
           "/enigma/drop/node2",
           "DOORSYS",
           {{"{dropFileDir}", "@/enigma/drop/node2"}, {"{node}", "2"}},
           {},
           "AdaEnigma"},
          // DORINFO leaves no DOOR.SYS in the node folder: run-time error 2, the figures file.
          {"ENiGMA, io: stdio, DORINFO",
           "enigma/DORINFO1.DEF",
           "/enigma/drop/node1",
           "QUICK",
           {{"{dropFileDir}", "@/enigma/drop/node1"}, {"{node}", "1"}},
           {},
           "",
           2}}},
        {"/usr/bin/statsdoor --cd=/mystic/temp%3 --append=/bbs/doors/stats "
         "--com1=stdio,utf8=auto -- /P/mystic/temp%3/ /N%3",
         Start::Shell,
         Caller::Pty,
         {{"Mystic", "mystic", "/mystic/temp1", "DOORSYS", {{"%3", "1"}}, {}, "MiaMystic"}}},
        {R"("filename": "/usr/bin/statsdoor --cd=%I --append=/bbs/doors/stats --console=none )"
         R"(--com1=fd:%H,telnet -- /P%I /N%N",)",
         Start::Shell,
         Caller::Fd,
         {{"WWIV, DOOR32 (Socket), door.sys",
           "wwiv",
           "/wwiv/e/1/temp",
           "DOORSYS",
           {{"%I", "@/wwiv/e/1/temp/"}, {"%N", "1"}, {"%H", fdText}},
           {},
           "WENDYWWIV"},
          {"WWIV, DOOR32 (Socket), chain.txt",
           "wwiv",
           "/wwiv/e/2/temp",
           "WWIV",
           {{"%I", "@/wwiv/e/2/temp/"}, {"%N", "2"}, {"%H", fdText}},
           {},
           "WENDYWWIV"}}},
        {R"("filename": "/usr/bin/statsdoor --cd=%I --append=/bbs/doors/stats --com1=stdio -- )"
         R"(/P%I /N%N",)",
         Start::Shell,
         Caller::Pty,
         {{"WWIV, STDIO, door.sys",
           "wwiv",
           "/wwiv/e/1/temp",
           "DOORSYS",
           {{"%I", "@/wwiv/e/1/temp/"}, {"%N", "1"}},
           {},
           "WENDYWWIV"},
          {"WWIV, STDIO, chain.txt",
           "wwiv",
           "/wwiv/e/2/temp",
           "WWIV",
           {{"%I", "@/wwiv/e/2/temp/"}, {"%N", "2"}},
           {},
           "WENDYWWIV"}}},
        {"exec /usr/bin/statsdoor --cd=/bbs/magicka/node$1 --append=/bbs/doors/stats "
         "--com1=stdio,utf8=auto -- /P/bbs/magicka/node$1/ /N$1",
         Start::Script,
         Caller::Pty,
         {{"Magicka, stdio, door.sys",
           "magicka",
           "/bbs/magicka/node2",
           "DOORSYS",
           {},
           {"2", "6"},
           "maxmagic"},
          {"Magicka, stdio, door32.sys",
           "magicka",
           "/bbs/magicka/node2",
           "DOOR32",
           {},
           {"2", "6"},
           "maxmagic"},
          // As the guide says for DORINFO: /N1 in place of /N$1, whatever the node.
          {"Magicka, stdio, dorinfo1.def",
           "magicka",
           "/bbs/magicka/node2",
           "QUICK\r\nCOLOR1",
           {{"/N$1", "/N1"}},
           {"2", "6"},
           "maxmagic"}}},
        {"exec /usr/bin/statsdoor --cd=/bbs/magicka/node$1 --append=/bbs/doors/stats "
         "--console=none --com1=fd:$2,telnet,utf8=auto -- /P/bbs/magicka/node$1/ /N$1",
         Start::Script,
         Caller::Fd,
         {{"Magicka, socket",
           "magicka",
           "/bbs/magicka/node1",
           "DOORSYS",
           {},
           {"1", fdText},
           "maxmagic"}}},
        {"exec /usr/bin/statsdoor --cd=/bbs/temp/$1 --append=/bbs/doors/stats --com1=stdio -- "
         "/P/bbs/temp/$1/ /N$1",
         Start::Script,
         Caller::Pty,
         {{"Talisman", "talisman", "/bbs/temp/3", "DOORSYS", {}, {"3"}, "TessTalisman"}}},
        {"/usr/bin/statsdoor --cd=/bbs/trial --append=/bbs/doors/stats --by-hand "
         "--log=/bbs/doors.log --com1=stdio,utf8 -- /P/bbs/trial/ /N1",
         Start::Shell,
         Caller::Pty,
         {{"Try the entry by hand", "sample", "/bbs/trial", "DOORSYS", {}, {}, "Johnny D"}}},
        {"ExecStart=/usr/bin/statsdoor --cd=/usr/share/statsdoor/samples/remote "
         "--com1=stdio,telnet,utf8=auto",
         Start::Activator,
         Caller::Tcp,
         {{"systemd service", "", "", "", {}, {}, "Johnny D"}}},
        {"systemd-socket-activate --listen=2323 --accept --inetd /usr/bin/statsdoor "
         "--cd=/usr/share/statsdoor/samples/remote --com1=stdio,telnet,utf8=auto",
         Start::Activator,
         Caller::Tcp,
         {{"systemd-socket-activate", "", "", "", {}, {}, "Johnny D"}}},
        {"2323 stream tcp nowait nobody /usr/bin/statsdoor statsdoor "
         "--cd=/usr/share/statsdoor/samples/remote --com1=stdio,telnet,utf8=auto",
         Start::Inetd,
         Caller::Inetd,
         {{"inetd", "", "", "", {}, {}, "Johnny D"}}},
    };
    return lines;
}

// --- the guide and the table ------------------------------------------------------------------

std::vector<std::string> guideRows() {
    std::vector<std::string> rows;
    std::ifstream in(guidePath);
    for (std::string row; std::getline(in, row);) {
        std::size_t first = row.find_first_not_of(' ');
        rows.push_back(first == std::string::npos ? "" : row.substr(first));
    }
    return rows;
}

TEST(HostGuide, HoldsEveryTestedLineAndTestsEveryLineItHolds) {
    std::vector<std::string> rows = guideRows();
    ASSERT_GT(rows.size(), 100u) << guidePath;
    for (const GuideLine& g : guideLines())
        EXPECT_NE(std::find(rows.begin(), rows.end(), g.line), rows.end())
            << g.runs.front().name << ": not in the guide as the test runs it:\n"
            << g.line;
    // Every line of the guide that runs the program with its settings is one the test runs.
    static const std::regex runs("/usr/bin/statsdoor( statsdoor)? --|^args: \\[");
    for (const std::string& row : rows) {
        if (!std::regex_search(row, runs)) continue;
        bool tested = false;
        for (const GuideLine& g : guideLines())
            tested = tested || g.line == row;
        EXPECT_TRUE(tested) << "a command line of the guide that no test runs:\n" << row;
    }
}

const GuideLine& byHandLine();

// --by-hand puts the machine's lines on the terminal of a stdio line: the sysop's own when he
// tries an entry, a caller's in any host's entry. Only the by-hand line has it.
TEST(HostGuide, OnlyTheByHandLineShowsTheMachinesLinesOnItsTerminal) {
    for (const GuideLine& g : guideLines()) {
        bool byHand = g.runs.front().name == std::string("Try the entry by hand");
        EXPECT_EQ(g.line.find("--by-hand") != std::string::npos, byHand) << g.line;
    }
    std::size_t mentioned = 0;
    for (const std::string& row : guideRows())
        if (row.find("--by-hand") != std::string::npos && row.find("statsdoor ") == 0) ++mentioned;
    EXPECT_EQ(mentioned, 0u) << "no other command line of the guide carries --by-hand";
}

// The trial's sample caller goes into a folder of its own, which no host's entry uses: in a
// host's node folder it would show every later caller there the sample's figures.
TEST(HostGuide, TheTrialsSampleCallerGoesIntoAFolderNoHostWrites) {
    std::vector<std::string> rows = guideRows();
    auto copy = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find("cp /usr/share/statsdoor/samples/remote/DOOR.SYS ") != std::string::npos;
    });
    ASSERT_NE(copy, rows.end());
    std::string folder = copy->substr(copy->rfind(' ') + 1);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    EXPECT_NE(byHandLine().line.find("--cd=" + folder + " "), std::string::npos)
        << "the by-hand line runs in the folder the sample went into: " << folder;
    for (const GuideLine& g : guideLines()) {
        if (&g == &byHandLine()) continue;
        EXPECT_EQ(g.line.find(folder), std::string::npos) << g.line;
    }
}

// An ENiGMA½ entry whose line sends UTF-8 tells ENiGMA½ so: with its default cp437 a UTF-8
// caller's screen breaks.
TEST(HostGuide, EnigmaEntriesThatSendUtf8SayEncodingUtf8) {
    std::vector<std::string> rows = guideRows();
    std::size_t entries = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].rfind("args: [", 0) != 0) continue;
        ++entries;
        bool utf8 = rows[i].find(",utf8\"") != std::string::npos;
        bool said = false;
        for (std::size_t j = i + 1; j < rows.size() && rows[j] != "}"; ++j)
            said = said || rows[j] == "encoding: utf8";
        EXPECT_TRUE(utf8 && said) << rows[i];
    }
    EXPECT_EQ(entries, 2u);
}

// Magicka's menu item runs the doors.ini section the guide gives.
TEST(HostGuide, MagickasMenuItemNamesItsDoorsSection) {
    std::vector<std::string> rows = guideRows();
    auto section = std::find(rows.begin(), rows.end(), "[Statistics]");
    ASSERT_NE(section, rows.end());
    ASSERT_LT(section + 1, rows.end());
    EXPECT_EQ(section[1], "command = /bbs/doors/stats/stats.sh");
    auto item = std::find(rows.begin(), rows.end(), "COMMAND RUNDOOR");
    ASSERT_NE(item, rows.end());
    ASSERT_LT(item + 1, rows.end());
    EXPECT_EQ(item[1], "DATA Statistics");
    EXPECT_EQ(item[-1].rfind("HOTKEY ", 0), 0u) << item[-1];
}

// --- running a line as its host does -----------------------------------------------------------

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The example paths of the guide made the test's own: the program is the built one, the
// package's sample node the source tree's, and every /bbs, /sbbs, /mystic under the scratch
// folder.
std::string ownPaths(std::string text, const std::string& scratch) {
    replaceAll(text, "/usr/bin/statsdoor", STATSDOOR_BINARY);
    replaceAll(text, "/usr/share/statsdoor/samples/", STATSDOOR_SOURCE_DIR "/samples/");
    for (const char* root : {"/bbs/", "/sbbs/", "/mystic/"})
        for (const char* before : {" ", "=", "/P", "\""})
            replaceAll(text, before + std::string(root), before + scratch + root);
    return text;
}

std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The words of an args array: [ "a", "b" ].
std::vector<std::string> argsArray(const std::string& text) {
    std::vector<std::string> words;
    static const std::regex word("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator(); ++it)
        words.push_back((*it)[1]);
    return words;
}

// The command the host runs, program first, for one run of the line.
std::vector<std::string> hostCommand(const GuideLine& g, const Run& r, const Folder& f, int port) {
    std::string line = g.line;
    for (auto [from, to] : r.placeholders) {
        replaceAll(to, "@", f.path);
        replaceAll(line, from, to);
    }
    replaceAll(line, "{srvPort}", std::to_string(port));
    replaceAll(line, "--listen=2323", "--listen=127.0.0.1:" + std::to_string(port));
    line = ownPaths(line, f.path);
    std::size_t program = line.find(STATSDOOR_BINARY);
    switch (g.start) {
    case Start::Shell: {
        std::string command = line;
        if (command.rfind("\"filename\": \"", 0) == 0) // the chain's value, JSON quotes off
            command = command.substr(13, command.size() - 13 - 2);
        return {"/bin/bash", "-c", command};
    }
    case Start::Split: return splitAtBlanks(line.substr(program));
    case Start::Args: {
        std::vector<std::string> words = argsArray(line);
        words.insert(words.begin(), STATSDOOR_BINARY);
        return words;
    }
    case Start::Script: {
        std::string script = f / "door.sh";
        std::ofstream(script) << "#!/bin/sh\n" << line << "\n";
        chmod(script.c_str(), 0755);
        std::vector<std::string> words{script};
        words.insert(words.end(), r.hostArgs.begin(), r.hostArgs.end());
        return words;
    }
    case Start::Activator: {
        // A unit's ExecStart runs on its socket unit's layout: a connection each, on stdio.
        std::vector<std::string> words =
            line.rfind("systemd-socket-activate", 0) == 0
                ? splitAtBlanks(line.substr(0, program))
                : std::vector<std::string>{"systemd-socket-activate",
                                           "--listen=127.0.0.1:" + std::to_string(port), "--accept",
                                           "--inetd"};
        for (const std::string& w : splitAtBlanks(line.substr(program)))
            words.push_back(w);
        return words;
    }
    case Start::Inetd: {
        // service, type, protocol, wait, user, program, then its argv from argv[0]
        std::vector<std::string> fields = splitAtBlanks(line);
        std::vector<std::string> words{fields[5]};
        words.insert(words.end(), fields.begin() + 7, fields.end());
        return words;
    }
    }
    return {};
}

// The host's process for the command, its descriptors given.
Launch hostLaunch(std::vector<std::string> command, const Folder& f) {
    Launch l;
    l.program = command.front()[0] == '/' ? command.front()
                                          : commandOutput("command -v " + command.front());
    l.program = l.program.substr(0, l.program.find('\n'));
    l.argv0 = command.front();
    l.words.assign(command.begin() + 1, command.end());
    l.folder = f / "host";
    return l;
}

// The host's folders: the door folder with its QBXINF.CTL, the node's drop files.
void layOut(const GuideLine& g, const Run& r, const Folder& f) {
    fs::create_directories(f / "host");
    if (r.bbsType.empty()) return;
    bool synchronet = g.line.find("/sbbs/xtrn/stats") != std::string::npos;
    f.write(synchronet ? "sbbs/xtrn/stats/QBXINF.CTL" : "bbs/doors/stats/QBXINF.CTL",
            "BBSTYPE " + r.bbsType + "\r\nSYSOPFIRST Jim\r\nSYSOPLAST Sysop\r\n");
    std::string drop = f.path + r.dropDir;
    fs::create_directories(drop);
    std::string from = r.fixture == "sample" ? STATSDOOR_SOURCE_DIR "/samples/remote/DOOR.SYS"
                                             : fixtures + r.fixture;
    if (fs::is_directory(from)) {
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy_file(entry.path(), drop + "/" + entry.path().filename().string());
    } else {
        fs::copy_file(from, drop + "/" + fs::path(from).filename().string());
    }
}

// The door a line starts: the statistics door, or a door of the kit's as docs/kit.md gives a
// kit door's sysops the line (the template's door, its configuration in its door folder).
struct DoorUnderTest {
    std::string program = STATSDOOR_BINARY;
    std::string prompt = keyPrompt; // what the caller waits for, then the key that ends the door
    std::string key = "x";
    std::string shows;  // what else the caller must see; empty: the run's own
    std::string config; // the kit door's configuration file, under the scratch folder
};

// The host's command with the door's own program in place of the statistics door.
std::vector<std::string> withProgram(std::vector<std::string> words, const DoorUnderTest& door,
                                     const Folder& f) {
    if (door.program == STATSDOOR_BINARY) return words;
    for (std::string& w : words)
        replaceAll(w, STATSDOOR_BINARY, door.program);
    std::string script = f / "door.sh";
    if (fs::exists(script)) {
        std::string text = readFile(script);
        replaceAll(text, STATSDOOR_BINARY, door.program);
        std::ofstream(script, std::ios::trunc) << text;
    }
    return words;
}

// One run of the line: the caller's screen shows the host's caller, and a key ends the door.
void runGuideLine(const GuideLine& g, const Run& r, const DoorUnderTest& door = {}) {
    SCOPED_TRACE(r.name);
    Folder f;
    layOut(g, r, f);
    if (!door.config.empty())
        f.write(door.config, "BBSTYPE " + r.bbsType + "\r\nSYSOPFIRST Jim\r\nSYSOPLAST Sysop\r\n");
    auto command = [&](int port) { return withProgram(hostCommand(g, r, f, port), door, f); };
    std::string caller;
    int code = -1;
    switch (g.caller) {
    case Caller::Pty: {
        PtyPeer pty;
        Launch l = hostLaunch(command(0), f);
        l.controllingTerminal = pty.device;
        pid_t pid = launch(l);
        ASSERT_GT(pid, 0);
        if (r.exitCode == 0) {
            EXPECT_TRUE(
                eventually([&] { return pty.output().find(door.prompt) != std::string::npos; }));
            pty.type(door.key);
        }
        code = waitExit(pid);
        caller = pty.output();
        break;
    }
    case Caller::Fd:
    case Caller::Inetd: {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Launch l = hostLaunch(command(0), f);
        if (g.caller == Caller::Fd)
            l.passed = {{pair[0], fdLine}};
        else
            l.in = l.out = l.err = pair[0];
        pid_t pid = launch(l);
        close(pair[0]);
        caller = receiveUntil(pair[1], door.prompt);
        EXPECT_EQ(write(pair[1], door.key.data(), door.key.size()),
                  static_cast<ssize_t>(door.key.size()));
        code = waitExit(pid);
        caller += readAvailable(pair[1], 200);
        close(pair[1]);
        // An inetd door's standard error is the caller's line: none of the machine's lines there.
        EXPECT_EQ(caller.find("statsdoor:"), std::string::npos) << caller;
        break;
    }
    case Caller::Connects: {
        TcpListener host;
        ASSERT_GT(host.port, 0);
        PtyPeer discarded; // the pty whose output the host throws away
        Launch l = hostLaunch(command(host.port), f);
        l.controllingTerminal = discarded.device;
        pid_t pid = launch(l);
        pollfd p{host.fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            ADD_FAILURE() << "the door did not connect";
            kill(pid, SIGTERM);
            waitExit(pid);
            return;
        }
        int line = host.acceptOne();
        caller = receiveUntil(line, door.prompt);
        EXPECT_EQ(write(line, door.key.data(), door.key.size()),
                  static_cast<ssize_t>(door.key.size()));
        code = waitExit(pid);
        close(line);
        break;
    }
    case Caller::Tcp: {
        pid_t activator = -1;
        int line = -1;
        for (int tries = 0; tries < 5 && line < 0; ++tries) {
            int port = TcpListener().port; // free a moment ago
            activator = launch(hostLaunch(command(port), f));
            eventually([&] { return (line = connectLoopback(port)) >= 0; }, 2000);
            if (line >= 0 && !running(activator)) { // someone else's port, taken meanwhile
                close(line);
                line = -1;
                continue;
            }
            if (line < 0) {
                kill(activator, SIGTERM);
                waitExit(activator);
            }
        }
        ASSERT_GE(line, 0) << "no activator answered";
        caller = receiveUntil(line, door.prompt);
        EXPECT_EQ(write(line, door.key.data(), door.key.size()),
                  static_cast<ssize_t>(door.key.size()));
        // The door's end after the key closes the caller's connection.
        readAvailable(line, 5000);
        char byte;
        EXPECT_EQ(read(line, &byte, 1), 0) << "the connection stays open after the key";
        close(line);
        kill(activator, SIGTERM);
        waitExit(activator);
        code = 0;
        break;
    }
    }
    EXPECT_EQ(code, r.exitCode) << caller;
    if (r.exitCode == 0) {
        EXPECT_NE(caller.find(door.prompt), std::string::npos) << caller;
        EXPECT_NE(caller.find(door.shows.empty() ? r.shows : door.shows), std::string::npos)
            << caller;
        // A line wired with ,utf8 gives a UTF-8 terminal the frame's box characters as UTF-8.
        if (door.program == STATSDOOR_BINARY &&
            std::regex_search(g.line, std::regex(",utf8([\" ]|$)"))) {
            EXPECT_NE(caller.find("\u250c\u2500"), std::string::npos) << caller;
        }
    }
}

// Each run of each line, one test apiece.
std::vector<std::pair<std::size_t, std::size_t>> allRuns() {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < guideLines().size(); ++i)
        for (std::size_t j = 0; j < guideLines()[i].runs.size(); ++j)
            runs.emplace_back(i, j);
    return runs;
}

class GuideCommandLine : public testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(GuideCommandLine, RunsAsItsHostRunsIt) {
    const GuideLine& g = guideLines().at(GetParam().first);
    if (g.caller == Caller::Tcp) {
        ASSERT_FALSE(commandOutput("command -v systemd-socket-activate").empty())
            << "systemd-socket-activate is needed: tools/setup installs systemd";
    }
    runGuideLine(g, g.runs.at(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    HostGuide, GuideCommandLine, testing::ValuesIn(allRuns()),
    [](const testing::TestParamInfo<std::pair<std::size_t, std::size_t>>& info) {
        std::string name;
        for (char c : std::string(guideLines()[info.param.first].runs[info.param.second].name)) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        return name;
    });

// docs/kit.md gives a kit door's sysops each line of the guide that starts the door on a node,
// with the door folder in --cd= in place of the node's folder and --append= (the unit test of
// kit.md holds it to that). Each runs as its host runs it, with the template's door: its
// configuration read from its door folder, the caller's drop file from /P.
std::string kitDoorLine(std::string line) {
    line =
        std::regex_replace(line, std::regex("--cd=[^ ]+ --append=[^ ]+"), "--cd=/bbs/doors/mydoor");
    return std::regex_replace(line, std::regex("\"--cd=[^\"]*\", \"--append=[^\"]*\""),
                              "\"--cd=/bbs/doors/mydoor\"");
}

std::vector<std::pair<std::size_t, std::size_t>> kitDoorRuns() {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < guideLines().size(); ++i)
        for (std::size_t j = 0; j < guideLines()[i].runs.size(); ++j)
            // The statistics door's own failures (a figures file missing) are not a kit door's.
            if (guideLines()[i].line.find("--append=") != std::string::npos &&
                guideLines()[i].runs[j].exitCode == 0)
                runs.emplace_back(i, j);
    return runs;
}

class KitDoorLine : public testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(KitDoorLine, RunsAsItsHostRunsIt) {
    GuideLine kit = guideLines().at(GetParam().first);
    kit.line = kitDoorLine(kit.line);
    runGuideLine(kit, kit.runs.at(GetParam().second),
                 {STATSDOOR_MYDOOR, "Leave a message? (Y/n) ", "n", "My Door 1.0 by A. Door Author",
                  "bbs/doors/mydoor/MYDOOR.CTL"});
}

INSTANTIATE_TEST_SUITE_P(
    KitDoorHosts, KitDoorLine, testing::ValuesIn(kitDoorRuns()),
    [](const testing::TestParamInfo<std::pair<std::size_t, std::size_t>>& info) {
        std::string name;
        for (char c : std::string(guideLines()[info.param.first].runs[info.param.second].name)) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        }
        return name;
    });

// The guide's log lines (date, time and process id aside) in the order it shows them.
std::vector<std::string> guideLogLines() {
    std::vector<std::string> lines;
    static const std::regex logLine("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} node .*");
    for (const std::string& row : guideRows())
        if (std::regex_match(row, logLine)) lines.push_back(row);
    return lines;
}

// A guide's log line as a pattern for the test's own: its paths the test's, and any date, time,
// process id and run time.
std::regex logPattern(const std::string& guideLine, const Folder& f) {
    std::string text = ownPaths(guideLine, f.path);
    text = std::regex_replace(text, std::regex("^[0-9-]+ [0-9:]+ "), "\x01");
    text = std::regex_replace(text, std::regex("\\[[0-9]+\\]"), "\x02");
    text = std::regex_replace(text, std::regex("after [0-9.]+ s$"), "\x03");
    std::string pattern;
    for (char c : text) {
        if (c == '\x01')
            pattern += "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} ";
        else if (c == '\x02')
            pattern += "\\[[0-9]+\\]";
        else if (c == '\x03')
            pattern += "after [0-9.]+ s";
        else if (std::string_view(".[]()*+?^$|\\{}").find(c) != std::string_view::npos)
            pattern += std::string("\\") + c;
        else
            pattern += c;
    }
    return std::regex(pattern);
}

const GuideLine& byHandLine() {
    return *std::find_if(guideLines().begin(), guideLines().end(), [](const GuideLine& g) {
        return g.runs.front().name == std::string("Try the entry by hand");
    });
}

// The good and the bad starts of the guide, as the door logs them when the entry is tried by
// hand: a caller's DOOR.SYS in place, none, and no QBXINF.CTL in the door folder.
TEST(HostGuide, TheLogShowsTheGuidesGoodAndBadStarts) {
    std::vector<std::string> shown = guideLogLines();
    struct Start {
        const char* name;
        const char* removed; // from the layout
        int code;
        std::size_t lines; // the guide's lines for it, in order
    } starts[] = {
        {"a good start", "", 0, 2},
        {"no DOOR.SYS", "bbs/trial/DOOR.SYS", 0, 3},
        {"no QBXINF.CTL", "bbs/doors/stats/QBXINF.CTL", 1, 3},
    };
    ASSERT_EQ(shown.size(), 8u);
    const GuideLine& g = byHandLine();
    std::size_t first = 0;
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        Folder f;
        layOut(g, g.runs.front(), f);
        if (*start.removed) fs::remove(f / start.removed);
        PtyPeer pty;
        Launch l = hostLaunch(hostCommand(g, g.runs.front(), f, 0), f);
        l.controllingTerminal = pty.device;
        pid_t pid = launch(l);
        if (start.code == 0 && !*start.removed) {
            EXPECT_TRUE(
                eventually([&] { return pty.output().find(keyPrompt) != std::string::npos; }));
            pty.type("x");
        }
        EXPECT_EQ(waitExit(pid), start.code);
        std::istringstream log(readFile(f / "bbs/doors.log"));
        std::vector<std::string> written;
        for (std::string line; std::getline(log, line);)
            written.push_back(line);
        ASSERT_EQ(written.size(), start.lines) << readFile(f / "bbs/doors.log");
        for (std::size_t j = 0; j < start.lines; ++j)
            EXPECT_TRUE(std::regex_match(written[j], logPattern(shown[first + j], f)))
                << "the door logs:\n"
                << written[j] << "\nthe guide shows:\n"
                << shown[first + j];
        first += start.lines;
    }
}

// A log shared by the nodes, rotated with copytruncate while a door runs: the door opened it
// once, for appending, so its next line lands at the start of the emptied file, with no hole.
TEST(HostGuide, ARunningDoorWritesOnAfterCopytruncate) {
    Folder f;
    const GuideLine* byHand = &byHandLine();
    layOut(*byHand, byHand->runs.front(), f);
    PtyPeer pty;
    Launch l = hostLaunch(hostCommand(*byHand, byHand->runs.front(), f, 0), f);
    l.controllingTerminal = pty.device;
    pid_t pid = launch(l);
    std::string log = f / "bbs/doors.log";
    ASSERT_TRUE(eventually([&] { return pty.output().find(keyPrompt) != std::string::npos; }));
    std::string before = readFile(log);
    ASSERT_NE(before.find("start:"), std::string::npos);
    // logrotate's copytruncate: a copy, then the file cut to nothing.
    fs::copy_file(log, log + ".1");
    ASSERT_EQ(truncate(log.c_str(), 0), 0);
    pty.type("x");
    EXPECT_EQ(waitExit(pid), 0);
    std::string after = readFile(log);
    EXPECT_EQ(readFile(log + ".1"), before);
    EXPECT_EQ(after.find('\0'), std::string::npos) << "a hole where the old lines were";
    EXPECT_TRUE(std::regex_match(after, std::regex("[0-9-]+ [0-9:]+ node 1 \\[[0-9]+\\]: end: "
                                                   "exit code 0 after [0-9.]+ s\n")))
        << after;
}

} // namespace

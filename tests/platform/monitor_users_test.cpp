// Watching the doors of the user a host runs them as: by node number, by the user's name, and
// through the group the door folder's owner grants, trusting nothing another user controls.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/users.h"
#include "tests/harness.h"
#include "tests/host_process.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

namespace fs = std::filesystem;

const std::string keyPrompt = "Press any key to continue.";

// A node folder: the configuration and the sample caller on COM1.
void writeNode(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream(folder + "/QBXINF.CTL") << "BBSTYPE DOORSYS\r\n";
    fs::copy_file(STATSDOOR_SOURCE_DIR "/samples/remote/DOOR.SYS", folder + "/DOOR.SYS");
}

// A door waiting for its caller's key (a socket on stdio), its monitor at --monitor=auto, started
// through `prefix` (env, setpriv) as a host would start it as its own user.
struct MonitoredDoor {
    int line[2] = {-1, -1};
    pid_t pid = -1;
    MonitoredDoor(const std::string& folder, std::vector<std::string> prefix, int node,
                  const std::string& log) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return;
        Launch l;
        l.folder = folder;
        l.program = "/usr/bin/env";
        l.argv0 = "env";
        prefix.insert(prefix.end(),
                      {STATSDOOR_BINARY, "--console=none", "--monitor=auto", "--log=" + log,
                       "--com1=stdio", "--", "/N" + std::to_string(node)});
        l.words = prefix;
        l.in = l.out = line[0];
        pid = launch(l);
        close(line[0]);
        receiveUntil(line[1], keyPrompt);
    }
    ~MonitoredDoor() {
        if (pid > 0 && running(pid)) {
            if (write(line[1], "x", 1) != 1) kill(pid, SIGKILL);
            waitExit(pid);
        }
        close(line[1]);
    }
    MonitoredDoor(const MonitoredDoor&) = delete;
    MonitoredDoor& operator=(const MonitoredDoor&) = delete;
};

std::string lines(const std::string& text, const std::string& folder) {
    std::string out = text;
    for (std::size_t at; (at = out.find(folder)) != std::string::npos;)
        out.replace(at, folder.size(), "T");
    return out;
}

// --attach takes a node's number: the one door --nodes lists for it. A path with no socket is
// no door, whatever folder it names.
TEST(MonitorByNode, AttachFindsTheNodesDoorAndSaysWhenNoneIsThere) {
    Folder f;
    writeNode(f / "node1");
    writeNode(f / "node2");
    fs::create_directories(f / "run");
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (f / "run"), "TMPDIR=" + (f / "tmp")};
    fs::create_directories(f / "tmp");
    MonitoredDoor one(f / "node1", env, 1, f / "one.log");
    MonitoredDoor two(f / "node2", env, 2, f / "two.log");
    const std::string sysop =
        "XDG_RUNTIME_DIR=" + (f / "run") + " TMPDIR=" + (f / "tmp") + " " + STATSDOOR_BINARY;
    // No terminal here: the attach reaches the door, which logs it, then cannot draw.
    std::string attached = commandOutput(sysop + " --attach=2 </dev/null >/dev/null 2>&1");
    EXPECT_TRUE(eventually([&] {
        return readFile(f / "two.log")
                   .find("sysop attached through the monitor " + (f / "run") + "/statsdoor/node-" +
                         std::to_string(two.pid) + ".sock") != std::string::npos;
    })) << readFile(f / "two.log");
    EXPECT_EQ(readFile(f / "one.log").find("sysop attached"), std::string::npos);

    EXPECT_EQ(commandOutput(sysop + " --attach=7 </dev/null 2>&1; echo code=$?"),
              "statsdoor: --attach=7: no door serves node 7 in " + (f / "run") + "/statsdoor or " +
                  (f / "tmp") + "/statsdoor-" + std::to_string(geteuid()) + "\ncode=2\n");
    // A folder open to others with no socket in it: no door there, before any word of the folder.
    fs::create_directories(f / "open");
    chmod((f / "open").c_str(), 01777);
    EXPECT_EQ(commandOutput(sysop + " --attach=" + (f / "open/nothing.sock") +
                            " </dev/null 2>&1; echo code=$?"),
              "statsdoor: --attach=" + (f / "open/nothing.sock") + ": no door at " +
                  (f / "open/nothing.sock") +
                  " (no socket there; --nodes lists the doors)\ncode=2\n");
    f.write("open/file", "x");
    EXPECT_EQ(commandOutput(sysop + " --attach=" + (f / "open/file") + " </dev/null 2>&1"),
              "statsdoor: --attach=" + (f / "open/file") + ": no door at " + (f / "open/file") +
                  " (not a socket; --nodes lists the doors)\n");
}

// The scratch folders made enterable by other users for one test, and put back after it.
struct EnterableByOthers {
    std::vector<std::pair<std::string, fs::perms>> opened;
    explicit EnterableByOthers(const std::string& folder) {
        for (fs::path up = folder; up != scratchFolder() && up.has_parent_path();
             up = up.parent_path())
            opened.emplace_back(up.string(), fs::status(up).permissions());
        opened.emplace_back(scratchFolder(), fs::status(scratchFolder()).permissions());
        for (const auto& [path, mode] : opened)
            chmod(path.c_str(), 0755);
    }
    ~EnterableByOthers() {
        for (const auto& [path, mode] : opened)
            fs::permissions(path, mode);
    }
};

// A host's doors run as their own user (nobody here); the sysop logged in as himself (12345)
// names that user, and sees the doors where the user grants a group of his the socket folder.
TEST(MonitorByUser, TheSysopSeesTheHostUsersDoorsThroughTheGroupItGrants) {
    if (geteuid() != 0 || commandOutput("command -v setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run the door and the sysop as other users";
    const std::string grant = "4242", other = "4343";
    Folder f;
    EnterableByOthers enterable(f.path);
    writeNode(f / "node3");
    fs::create_directories(f / "tmp");
    chmod((f / "tmp").c_str(), 0755);
    // The host user's socket folder, which he grants the sysops' group: 0750.
    std::string sockets = f / "tmp/statsdoor-65534";
    fs::create_directories(sockets);
    ASSERT_EQ(chown(sockets.c_str(), 65534, std::stoi(grant)), 0);
    ASSERT_EQ(chmod(sockets.c_str(), 0750), 0);
    f.write("door.log", "");
    ASSERT_EQ(chown((f / "door.log").c_str(), 65534, 65534), 0);
    std::string nobody = hostUserName(65534);
    MonitoredDoor door(f / "node3",
                       {"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + (f / "tmp"), "setpriv",
                        "--reuid=65534", "--regid=65534", "--groups=" + grant},
                       3, f / "door.log");
    ASSERT_TRUE(running(door.pid));
    std::string socket = sockets + "/node-" + std::to_string(door.pid) + ".sock";
    struct stat st {};
    ASSERT_EQ(lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(std::stoi(grant)));
    auto as = [&](const std::string& gid, const std::string& words) {
        return commandOutput("env -u XDG_RUNTIME_DIR TMPDIR=" + (f / "tmp") +
                             " setpriv --reuid=12345 --regid=" + gid + " --clear-groups " +
                             STATSDOOR_BINARY + " " + words + " </dev/null 2>&1; echo code=$?");
    };

    // In the group: the door is listed by its user's name, and reached by its node.
    std::string listed = as(grant, "--nodes --user=" + nobody);
    EXPECT_TRUE(
        std::regex_search(listed, std::regex("NODE +DOOR +CALLER")) &&
        std::regex_search(listed, std::regex("\n3 +statsdoor +John Doe +[0-9]+:[0-5][0-9] ")))
        << listed;
    EXPECT_NE(listed.find(socket + "\ncode=0\n"), std::string::npos) << listed;
    as(grant, "--attach=3 --user=" + nobody);
    EXPECT_TRUE(eventually([&] {
        return readFile(f / "door.log").find("sysop attached through the monitor " + socket) !=
               std::string::npos;
    })) << readFile(f / "door.log");

    // Not in it: the folder keeps him out, and says whose grant it is.
    EXPECT_EQ(lines(as(other, "--nodes --user=" + nobody), f.path),
              "statsdoor: --nodes: cannot read the folder T/tmp/statsdoor-65534: Permission "
              "denied (" +
                  nobody + " grants it the group " + hostGroupName(std::stoi(grant)) +
                  ")\nstatsdoor: no door offers a monitor in /run/user/65534/statsdoor or "
                  "T/tmp/statsdoor-65534\ncode=1\n");
    // His own list says where the host user's doors may be, and how to reach them.
    EXPECT_EQ(lines(as(grant, "--nodes"), f.path),
              "statsdoor: no door offers a monitor in T/tmp/statsdoor-12345; other users' doors "
              "may serve in T/tmp/statsdoor-65534 (" +
                  nobody +
                  "): --user=NAME looks at that user's where the folder grants a group of yours, "
                  "and root (or that user) sees them all\ncode=0\n");

    // A folder the named user does not own, or that his group may write, is no grant.
    ASSERT_EQ(chmod(sockets.c_str(), 0770), 0);
    EXPECT_EQ(lines(as(grant, "--nodes --user=" + nobody), f.path),
              "statsdoor: --nodes: the folder T/tmp/statsdoor-65534 is open to others (mode "
              "0770); it must be its owner's alone (0700), or enterable by its group only "
              "(0750)\nstatsdoor: no door offers a monitor in /run/user/65534/statsdoor or "
              "T/tmp/statsdoor-65534\ncode=1\n");
    ASSERT_EQ(chmod(sockets.c_str(), 0750), 0);
    EXPECT_EQ(lines(as(grant, "--nodes --user=root"), f.path),
              "statsdoor: no door offers a monitor in /run/user/0/statsdoor or "
              "T/tmp/statsdoor-0\ncode=0\n");
}

// A sysop who is not root, given another user's folder by its path: the folder is looked at
// as his own must be, and refused for its owner, though its group lets him in and a socket is
// there (another user's socket could show any screen and read what he types).
TEST(MonitorByUser, ASysopWhoIsNotRootIsRefusedAnotherUsersFolder) {
    if (geteuid() != 0 || commandOutput("command -v setpriv").empty())
        GTEST_SKIP() << "needs root and setpriv to run the sysop as another user";
    const uid_t sysopUser = 12345, folderOwner = 65534;
    Folder f;
    EnterableByOthers enterable(f.path);
    // Nobody's folder, which his group (the sysop's) may enter: 0750, as a grant is made.
    std::string theirs = f / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(chown(theirs.c_str(), folderOwner, sysopUser), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0750), 0);
    std::string socketPath = theirs + "/node-1.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(chown(socketPath.c_str(), folderOwner, folderOwner), 0);
    auto as = [&](const std::string& words) {
        return commandOutput("setpriv --reuid=" + std::to_string(sysopUser) +
                             " --regid=" + std::to_string(sysopUser) + " --clear-groups " +
                             STATSDOOR_BINARY + " " + words + " </dev/null 2>&1; echo code=$?");
    };
    const std::string why = "the folder " + theirs + " belongs to " + hostUserName(folderOwner) +
                            ", not to " + hostUserName(sysopUser);
    EXPECT_EQ(as("--nodes=" + theirs), "statsdoor: --nodes=" + theirs + ": " + why + "\ncode=2\n");
    EXPECT_EQ(as("--attach=" + socketPath),
              "statsdoor: --attach=" + socketPath + ": " + why + "\ncode=2\n");
    close(fd);
}

} // namespace

// The monitor's socket from both ends: the door serving its screen, keyboard and published
// fields, and the sysop's attach program and node list that use them.
#include "platform/host/monitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/eventlog.h"
#include "platform/host/terminal.h"
#include "platform/host/users.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace {

// ---- The wire -----------------------------------------------------------------------------------
//
// Every message is a type byte, the length of its body in four bytes (least significant first),
// and the body.
//
// | Type | From  | Body                                                                         |
// |------|-------|------------------------------------------------------------------------------|
// | A    | sysop | none: attach; the door answers with frames and takes keys                    |
// | Q    | sysop | none: a query; the door answers I and closes                                 |
// | K    | sysop | keys: pairs of ASCII code and scan code, as the BIOS keyboard stores them    |
// | F    | door  | a frame: adapter, mode, columns, rows, cursor column, cursor row, cursor     |
// |      |       | start and end lines (a byte each), then rows x columns cells (char, attr)    |
// | B    | door  | none: the bell                                                               |
// | I    | door  | the published fields, then running (seconds) and pid: lines "name=value"     |
// | R    | door  | one line for the sysop: refused; the door closes                             |
// | E    | door  | none: the door has ended; it closes                                          |
// | N    | door  | the machine's line for the sysop (a log it cannot write), for the top row    |
namespace kind {
constexpr char attach = 'A', query = 'Q', keys = 'K';
constexpr char frame = 'F', bell = 'B', info = 'I', refused = 'R', ended = 'E', notice = 'N';
} // namespace kind

constexpr std::size_t headerBytes = 5;
constexpr std::size_t frameHeaderBytes = 8;
constexpr std::uint32_t longestBody = frameHeaderBytes + videoSegmentBytes;
constexpr std::size_t longestSocketPath = sizeof(sockaddr_un::sun_path) - 1;

void putMessage(std::string& out, char type, std::string_view body = {}) {
    out += type;
    auto length = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((length >> (8 * i)) & 0xFF);
    out += body;
}

struct Message {
    char type;
    std::string body;
};

// Takes the whole messages at the front of `in`; false when what is there is no message.
bool takeMessages(std::string& in, std::vector<Message>& messages) {
    std::size_t at = 0;
    while (in.size() - at >= headerBytes) {
        std::uint32_t length = 0;
        for (std::size_t i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1 + i]))
                      << (8 * i);
        if (length > longestBody) return false;
        if (in.size() - at - headerBytes < length) break;
        messages.push_back({in[at], in.substr(at + headerBytes, length)});
        at += headerBytes + length;
    }
    in.erase(0, at);
    return true;
}

// Sends what the socket takes now; false when the peer has gone.
bool sendSome(int fd, std::string& out) {
    std::size_t done = 0;
    bool alive = true;
    while (done < out.size()) {
        ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        alive = false;
        done = out.size();
    }
    out.erase(0, done);
    return alive;
}

// Reads what has come, a few buffers at most so that a busy peer does not hold the machine;
// false at the peer's end or an error.
bool receiveSome(int fd, std::string& in) {
    char buffer[16384];
    for (int reads = 0; reads < 4; ++reads) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

std::int64_t monotonicSeconds() {
    return machineMonotonicMicros() / 1000000;
}

std::string programName() {
    return program_invocation_short_name;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool socketAddress(const std::string& path, sockaddr_un& address, std::string& why) {
    if (path.size() > longestSocketPath)
        return why = "longer than a socket's path may be (" + std::to_string(longestSocketPath) +
                     " bytes)",
               false;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A connection to the socket at `path`, never waiting: a door that does not accept is busy.
int connectTo(const std::string& path, std::string& why) {
    sockaddr_un address{};
    if (!socketAddress(path, address, why)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return why = std::strerror(errno), -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = errno == EAGAIN ? "the door does not answer" : std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Whoever owns the folder, for root looking at the doors of any user.
constexpr uid_t anyOwner = static_cast<uid_t>(-1);

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The group a folder of sockets grants its doors' monitors to: the folder's own group, where it
// may enter and not write (mode 0750 or 0710, with 2 in front when its files take its group).
bool grantsGroup(const struct stat& st) {
    return (st.st_mode & S_IXGRP) != 0 && (st.st_mode & S_IWGRP) == 0;
}

// What is wrong with the folder of a monitor's socket: it must be a folder, not a link, that
// belongs to `wanted` (or to anyone with anyOwner), that only its owner may write, and that
// others may not enter; its group may enter it where its owner grants that. Its owner in
// `owner`.
std::string folderProblem(const std::string& folder, uid_t wanted, uid_t& owner,
                          struct stat* found = nullptr) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        int error = errno;
        std::string why = folder + ": " + std::strerror(error);
        // The folder above keeps the sysop out: name whose it is.
        std::string above = folder.substr(0, folder.rfind('/'));
        struct stat up {};
        if (error == EACCES && !above.empty() && stat(above.c_str(), &up) == 0)
            why += " (" + above + " belongs to " + hostUserName(up.st_uid) + ", mode " +
                   modeText(up.st_mode) + ")";
        return why;
    }
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    owner = st.st_uid;
    if (wanted != anyOwner && st.st_uid != wanted)
        return "the folder " + folder + " belongs to " + hostUserName(st.st_uid) + ", not to " +
               hostUserName(wanted);
    if ((st.st_mode & 007) != 0 || (st.st_mode & S_IWGRP) != 0)
        return "the folder " + folder + " is open to others (mode " + modeText(st.st_mode) +
               "); it must be its owner's alone (0700), or enterable by its group only (0750)";
    if (found != nullptr) *found = st;
    return {};
}

// The folder of the door's own socket: made if missing, and the user's (with its group, where
// the user grants it the folder). The folder's state in `st`.
std::string checkFolder(const std::string& folder, struct stat& st) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make the folder " + folder + ": " + std::strerror(errno);
    uid_t owner;
    return folderProblem(folder, geteuid(), owner, &st);
}

// The folder a sysop looks in for doors: his own, the user's he named (`wanted`), or, for root,
// that of the user whose doors it holds (anyOwner when only the folder can tell).
std::string lookFolderProblem(const std::string& folder, uid_t wanted, uid_t& owner) {
    return folderProblem(folder, geteuid() == 0 || wanted != anyOwner ? wanted : geteuid(), owner);
}

// What is wrong with the door that answers on `fd`: it must run as the folder's owner or root,
// or it is someone else's in the sysop's place.
std::string doorUserProblem(int fd, const std::string& path, uid_t owner) {
    ucred door{};
    socklen_t length = sizeof door;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &door, &length) != 0)
        return "cannot tell who serves " + path;
    if (door.uid == owner || door.uid == 0) return {};
    return "the door at " + path + " runs as " + hostUserName(door.uid) +
           ", not as the folder's owner (" + hostUserName(owner) + ") or root";
}

// ---- The door's side ----------------------------------------------------------------------------

struct Peer {
    int fd = -1;
    int handle = -1;
    bool attached = false; // the sysop's monitor: takes frames, gives keys
    std::string in, out;
    std::string lastFrame;    // the screen as last sent
    bool frameOwed = false;   // the screen was to be sent while the last frame was going out
    unsigned noticeCount = 0; // the machine's line for the sysop as last sent
    bool bellOwed = false;
    std::int64_t connectedMicros = 0; // on the host's clock: one that stays silent is closed
};

struct Server {
    int listenFd = -1;
    int listenHandle = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t startedSeconds = 0;
    bool groupGranted = false; // the folder grants its group the monitor
    gid_t group = 0;
    std::vector<std::unique_ptr<Peer>> peers;
    int silenceTimer = -1; // fires when the oldest connection that has not said has had its time
    int silenceHandle = -1;
};
Server server;
// The socket's path where a fatal signal's handler can reach it without allocating.
char crashPath[longestSocketPath + 1] = {};

// Connections at once: the monitor, and a few queries from --nodes. The last place is kept for
// a sysop who attaches, so that connections that never say what they want cannot lock him out.
constexpr std::size_t mostPeers = 8;
// How long a connection may take to say what it wants (a query or an attach) before it is closed.
constexpr std::int64_t silenceMicros = 2000000;

void watch(Peer& peer) {
    machineSetHostFdEvents(peer.handle,
                           static_cast<short>(POLLIN | (peer.out.empty() ? 0 : POLLOUT)));
}

// Closes a connection, after a last try at what it still had to be sent.
void drop(Peer* peer) {
    if (peer->attached) eventLog("sysop detached from the monitor");
    sendSome(peer->fd, peer->out);
    machineRemoveHostFd(peer->handle);
    close(peer->fd);
    std::erase_if(server.peers, [&](const std::unique_ptr<Peer>& p) { return p.get() == peer; });
}

// Closes the connections that have had their time to say what they want, and sets the timer for
// the next one's.
void closeSilent() {
    std::int64_t now = machineMonotonicMicros();
    std::int64_t next = 0;
    for (std::size_t i = server.peers.size(); i-- > 0;) {
        Peer* peer = server.peers[i].get();
        if (peer->attached) continue;
        std::int64_t due = peer->connectedMicros + silenceMicros;
        if (due <= now)
            drop(peer);
        else if (next == 0 || due < next)
            next = due;
    }
    itimerspec setting{};
    if (next != 0) {
        std::int64_t left = next - now;
        setting.it_value.tv_sec = left / 1000000;
        setting.it_value.tv_nsec = (left % 1000000) * 1000;
    }
    timerfd_settime(server.silenceTimer, 0, &setting, nullptr);
}

void refuse(int fd, const std::string& why) {
    std::string out;
    putMessage(out, kind::refused, programName() + ": " + why);
    sendSome(fd, out);
}

// Whether the process at the other end of `fd` has `group` among its groups, as the kernel
// knows them (not as a group file says they should be).
bool peerInGroup(int fd, gid_t primary, gid_t group) {
    if (primary == group) return true;
    std::vector<gid_t> groups(64);
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) {
        if (errno != ERANGE) return false;
        groups.resize(length / sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) return false;
    }
    groups.resize(length / sizeof(gid_t));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Only the door's own user and root may watch it or type on its keyboard, and the members of
// the group its folder grants.
bool peerAllowed(int fd, std::string& why) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return why = "cannot tell who is asking", false;
    if (peer.uid == geteuid() || peer.uid == 0) return true;
    if (server.groupGranted && peerInGroup(fd, peer.gid, server.group)) return true;
    std::string who = geteuid() == 0 ? std::string("root") : hostUserName(geteuid()) + " and root";
    if (server.groupGranted) who += " and the group " + hostGroupName(server.group);
    why = hostUserName(peer.uid) + " may not use this door's monitor (only " + who + " may)";
    return false;
}

std::string currentFrame() {
    int columns = videoColumns();
    int rows = std::min(videoRows(), static_cast<int>(videoSegmentBytes) / (columns * 2));
    auto cells = static_cast<std::size_t>(rows * columns * 2);
    VideoCursor cursor = videoCursor();
    std::string frame(frameHeaderBytes + cells, '\0');
    const std::uint8_t header[frameHeaderBytes] = {static_cast<std::uint8_t>(videoKind()),
                                                   videoMode(),
                                                   static_cast<std::uint8_t>(columns),
                                                   static_cast<std::uint8_t>(rows),
                                                   static_cast<std::uint8_t>(cursor.column),
                                                   static_cast<std::uint8_t>(cursor.row),
                                                   cursor.start,
                                                   cursor.end};
    std::memcpy(frame.data(), header, frameHeaderBytes);
    std::memcpy(frame.data() + frameHeaderBytes, videoSegmentMemory(videoActiveSegment()), cells);
    return frame;
}

void flush(Peer& peer) {
    sendSome(peer.fd, peer.out); // a peer that has gone is dropped when its end is read
    watch(peer);
}

// The screen as it is now, unless the last frame is still going out: then once it has gone.
void sendFrame(Peer& peer) {
    if (!peer.out.empty()) {
        peer.frameOwed = true;
        return;
    }
    peer.frameOwed = false;
    if (machineSysopNoticeCount() != peer.noticeCount) {
        peer.noticeCount = machineSysopNoticeCount();
        putMessage(peer.out, kind::notice, machineSysopNotice());
    }
    std::string frame = currentFrame();
    if (frame != peer.lastFrame) {
        putMessage(peer.out, kind::frame, frame);
        peer.lastFrame = std::move(frame);
    }
    if (peer.bellOwed) putMessage(peer.out, kind::bell);
    peer.bellOwed = false;
    flush(peer);
}

std::string infoText() {
    std::string text;
    auto line = [&](const std::string& name, std::string value) {
        std::replace(value.begin(), value.end(), '\n', ' ');
        text += name + "=" + value + "\n";
    };
    for (const auto& [name, value] : machineMonitorInfo())
        line(name, value);
    line("program", programName());
    line("running", std::to_string(monotonicSeconds() - server.startedSeconds));
    line("pid", std::to_string(getpid()));
    return text;
}

bool monitorIsAttached() {
    return std::any_of(server.peers.begin(), server.peers.end(),
                       [](const std::unique_ptr<Peer>& p) { return p->attached; });
}

// One message from a peer; false when the connection is to close.
bool act(Peer& peer, const Message& message) {
    switch (message.type) {
    case kind::attach:
        if (peer.attached) return true;
        if (monitorIsAttached()) {
            putMessage(peer.out, kind::refused,
                       programName() + ": a sysop is already attached to " + server.path);
            return false;
        }
        peer.attached = true;
        eventLog("sysop attached through the monitor " + server.path);
        machineSetHostFdWakes(peer.handle, true); // the sysop's keys, as a console's
        sendFrame(peer);
        return true;
    case kind::query: putMessage(peer.out, kind::info, infoText()); return false;
    case kind::keys:
        // The sysop's keys, as the door's own terminal would put them in the BIOS keyboard.
        if (peer.attached)
            for (std::size_t i = 0; i + 1 < message.body.size(); i += 2)
                crtPushKey(static_cast<std::uint8_t>(message.body[i]),
                           static_cast<std::uint8_t>(message.body[i + 1]));
        return true;
    default: return false;
    }
}

void onPeerReady(Peer* peer, short revents) {
    if (revents & POLLOUT) {
        if (!sendSome(peer->fd, peer->out)) return drop(peer);
        if (peer->out.empty() && peer->frameOwed) sendFrame(*peer);
        watch(*peer);
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        bool open = receiveSome(peer->fd, peer->in);
        std::vector<Message> messages;
        if (!takeMessages(peer->in, messages)) open = false;
        for (const Message& message : messages)
            if (open && !act(*peer, message)) open = false;
        if (!open) return drop(peer); // a monitor's end is its detach
    }
}

void onConnect() {
    for (;;) {
        int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string why;
        if (!peerAllowed(fd, why)) {
            refuse(fd, why);
            close(fd);
            continue;
        }
        closeSilent();
        // The last place only for an attach that has come with the connection.
        auto waiting = static_cast<std::size_t>(
            std::count_if(server.peers.begin(), server.peers.end(),
                          [](const std::unique_ptr<Peer>& p) { return !p->attached; }));
        std::string first;
        if (waiting >= mostPeers - 1) {
            std::vector<Message> messages;
            receiveSome(fd, first);
            std::string in = first;
            bool attach = takeMessages(in, messages) && !messages.empty() &&
                          messages.front().type == kind::attach && !monitorIsAttached();
            if (!attach || server.peers.size() >= mostPeers) {
                refuse(fd, "too many connections to " + server.path);
                close(fd);
                continue;
            }
        }
        // Room for about two screens in the socket: frames wait here, not in the kernel, so
        // that what a slow monitor reads next is the screen as it is, not one long gone.
        int room = static_cast<int>(2 * (headerBytes + frameHeaderBytes + 80 * 25 * 2));
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->in = std::move(first);
        peer->connectedMicros = machineMonotonicMicros();
        Peer* p = peer.get();
        peer->handle =
            machineAddHostFd(fd, POLLIN, [p](short revents) { onPeerReady(p, revents); });
        machineSetHostFdWakes(p->handle, false); // until a sysop attaches through it
        server.peers.push_back(std::move(peer));
        closeSilent();
        if (!p->in.empty()) onPeerReady(p, POLLIN); // what came with the connection
    }
}

// The socket at `path`: one left by a door that has gone is removed; anything else stays.
std::string clearWay(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISSOCK(st.st_mode)) return path + " exists and is not a socket";
    std::string why;
    int fd = connectTo(path, why);
    if (fd >= 0) {
        close(fd);
        return "a door already serves " + path;
    }
    if (errno != ECONNREFUSED) return path + ": " + why;
    unlink(path.c_str());
    return {};
}

void closeAtExit() {
    monitorClose();
}

// The socket of a --monitor= value: "auto" is one of its own in the default folder.
std::string socketPathOf(const std::string& setting) {
    if (setting == "auto")
        return monitorDefaultFolder() + "/node-" + std::to_string(getpid()) + ".sock";
    return setting;
}

} // namespace

namespace {

// The temporary folder: TMPDIR where it is set (as a test sets it), else /tmp.
std::string temporaryBase() {
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
}

std::string tmpFolder() {
    return temporaryBase() + "/statsdoor-" + std::to_string(geteuid());
}

// Where every user's runtime folder is: beside this user's, else under /run/user.
std::string runtimeBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return "/run/user";
    std::string own = runtime;
    while (own.size() > 1 && own.back() == '/')
        own.pop_back();
    std::size_t slash = own.rfind('/');
    return slash == 0 ? "/" : own.substr(0, slash);
}

} // namespace

std::string monitorDefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/statsdoor";
    return tmpFolder();
}

std::string monitorCheckPath(const std::string& value) {
    if (value.empty()) return "needs a path";
    sockaddr_un address{};
    std::string why;
    if (value != "auto" && !socketAddress(value, address, why)) return why;
    return {};
}

bool monitorOpen(const std::string& setting, std::string& why) {
    monitorClose();
    std::string path = socketPathOf(setting);
    sockaddr_un address{};
    if (!socketAddress(path, address, why)) return false;
    struct stat folder {};
    why = checkFolder(folderOf(path), folder);
    if (why.empty()) why = clearWay(path);
    if (!why.empty()) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return why = std::strerror(errno), false;
    // Owner-only from the moment it exists; the folder keeps everyone else out in any case.
    mode_t mask = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(mask);
    // A folder that grants its group: the socket takes the group, whose members may connect.
    bool granted = bound == 0 && grantsGroup(folder) &&
                   lchown(path.c_str(), static_cast<uid_t>(-1), folder.st_gid) == 0;
    struct stat st {};
    if (bound != 0 || chmod(path.c_str(), granted ? 0660 : 0600) != 0 ||
        lstat(path.c_str(), &st) != 0 || listen(fd, static_cast<int>(mostPeers)) != 0) {
        if (bound == 0) error = errno, unlink(path.c_str());
        close(fd);
        return why = path + ": " + std::strerror(error), false;
    }
    server.listenFd = fd;
    server.groupGranted = granted;
    server.group = folder.st_gid;
    server.path = path;
    server.device = st.st_dev;
    server.inode = st.st_ino;
    server.startedSeconds = monotonicSeconds();
    std::memcpy(crashPath, path.c_str(), path.size() + 1);
    server.listenHandle = machineAddHostFd(fd, POLLIN, [](short) { onConnect(); });
    machineSetHostFdWakes(server.listenHandle, false); // detached, the door runs as without it
    server.silenceTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (server.silenceTimer < 0) {
        why = std::string("a timer: ") + std::strerror(errno);
        monitorClose();
        return false;
    }
    server.silenceHandle = machineAddHostFd(server.silenceTimer, POLLIN, [](short) {
        std::uint64_t ticks;
        while (read(server.silenceTimer, &ticks, sizeof ticks) > 0) {
        }
        closeSilent();
    });
    machineSetHostFdWakes(server.silenceHandle, false);
    static bool atExit = false;
    if (!atExit) atExit = std::atexit(closeAtExit) == 0;
    return true;
}

void monitorClose() {
    if (server.listenFd < 0) return;
    while (!server.peers.empty()) {
        Peer* peer = server.peers.back().get();
        if (peer->attached) putMessage(peer->out, kind::ended);
        peer->attached = false; // the door ends: no detach of the sysop's
        drop(peer);
    }
    machineRemoveHostFd(server.listenHandle);
    close(server.listenFd);
    machineRemoveHostFd(server.silenceHandle);
    if (server.silenceTimer >= 0) close(server.silenceTimer);
    // Only our own socket: not one that another door has put in its place since.
    struct stat st {};
    if (lstat(server.path.c_str(), &st) == 0 && st.st_dev == server.device &&
        st.st_ino == server.inode)
        unlink(server.path.c_str());
    server = Server{};
    crashPath[0] = '\0';
}

void monitorRemoveAfterCrash() {
    if (crashPath[0] != '\0') unlink(crashPath);
}

bool monitorAttached() {
    return server.listenFd >= 0 && monitorIsAttached();
}

void monitorPresent() {
    for (const std::unique_ptr<Peer>& peer : server.peers)
        if (peer->attached) sendFrame(*peer);
}

void monitorBell() {
    for (const std::unique_ptr<Peer>& peer : server.peers) {
        if (!peer->attached) continue;
        if (!peer->out.empty()) {
            peer->bellOwed = true; // with the next frame, and many as one
            continue;
        }
        putMessage(peer->out, kind::bell);
        flush(*peer);
    }
}

// ---- The sysop's side ---------------------------------------------------------------------------

namespace {

// A text of the door's (code page bytes) for the sysop's terminal: every byte as its glyph, so
// that nothing in it acts on the terminal.
std::string glyphText(std::string_view text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        cp437::appendUtf8(out, byte >= 0x20 && byte < 0x7F ? byte : cp437::glyphs[byte]);
    }
    return out;
}

std::size_t glyphCount(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

struct Attachment {
    int fd = -1;
    int handle = -1;
    std::string in, out;
    enum class End { None, Detached, DoorEnded, Lost, Refused } end = End::None;
    std::string refusal;
};

// Shows a frame of the door's screen in this machine's video memory, for its terminal to draw.
bool showFrame(const std::string& body) {
    if (body.size() < frameHeaderBytes) return false;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(body[i]); };
    std::uint8_t adapter = byte(0), mode = byte(1);
    int columns = byte(2), rows = byte(3);
    if (adapter > static_cast<std::uint8_t>(VideoKind::Mono) || (mode > 3 && mode != 7) ||
        (columns != 40 && columns != 80) || rows < 1 ||
        body.size() != frameHeaderBytes + static_cast<std::size_t>(rows * columns * 2) ||
        static_cast<std::size_t>(rows * columns * 2) > videoSegmentBytes)
        return false;
    VideoCursor cursor{std::min<int>(byte(4), columns - 1), std::min<int>(byte(5), rows - 1),
                       byte(6), byte(7)};
    videoMirror(static_cast<VideoKind>(adapter), mode, columns, rows, cursor,
                reinterpret_cast<const std::uint8_t*>(body.data()) + frameHeaderBytes);
    machineNoteActivity();
    return true;
}

void onDoorReady(Attachment& a, short revents) {
    if (revents & POLLOUT) {
        if (!sendSome(a.fd, a.out)) a.end = Attachment::End::Lost;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        bool open = receiveSome(a.fd, a.in);
        std::vector<Message> messages;
        if (!takeMessages(a.in, messages)) open = false;
        for (const Message& message : messages) {
            if (a.end != Attachment::End::None) break;
            switch (message.type) {
            case kind::frame:
                if (!showFrame(message.body)) open = false;
                break;
            case kind::bell: terminalBell(); break;
            case kind::notice: machineSetSysopNotice(glyphText(message.body)); break;
            case kind::refused:
                a.refusal = glyphText(message.body);
                a.end = Attachment::End::Refused;
                break;
            case kind::ended: a.end = Attachment::End::DoorEnded; break;
            default: open = false; break;
            }
        }
        if (!open && a.end == Attachment::End::None) a.end = Attachment::End::Lost;
    }
    if (a.end == Attachment::End::None)
        machineSetHostFdEvents(a.handle,
                               static_cast<short>(POLLIN | (a.out.empty() ? 0 : POLLOUT)));
    else
        machineSetHostFdEvents(a.handle, 0);
}

// A door asked for its fields by --nodes.
struct Asked {
    std::string path;
    uid_t owner = 0; // of its folder
    int fd = -1;
    std::string in;
    std::vector<std::pair<std::string, std::string>> fields;
    bool answered = false;
    std::string refusal; // why it is passed over with a line of its own
};

void takeFields(std::string_view text, std::vector<std::pair<std::string, std::string>>& fields) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        std::size_t equals = line.find('=');
        if (equals != std::string_view::npos)
            fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// Asks every door at once, all within one deadline: a door that has not answered within a second
// of the first question is one that has stopped (or a socket left by one that has gone).
void askDoors(std::vector<Asked>& doors) {
    constexpr std::int64_t answerMicros = 1000000;
    for (Asked& d : doors) {
        std::string why;
        d.fd = connectTo(d.path, why);
        if (d.fd < 0) continue;
        d.refusal = doorUserProblem(d.fd, d.path, d.owner);
        if (!d.refusal.empty()) {
            close(d.fd);
            d.fd = -1;
            continue;
        }
        std::string out;
        putMessage(out, kind::query);
        sendSome(d.fd, out);
    }
    std::int64_t until = machineMonotonicMicros() + answerMicros;
    for (;;) {
        std::vector<pollfd> ready;
        std::vector<Asked*> waiting;
        for (Asked& d : doors)
            if (d.fd >= 0) {
                ready.push_back({d.fd, POLLIN, 0});
                waiting.push_back(&d);
            }
        std::int64_t left = until - machineMonotonicMicros();
        if (ready.empty() || left <= 0) break;
        if (poll(ready.data(), ready.size(), static_cast<int>((left + 999) / 1000)) < 0 &&
            errno != EINTR)
            break;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            if (ready[i].revents == 0) continue;
            Asked& d = *waiting[i];
            bool open = receiveSome(d.fd, d.in);
            std::vector<Message> messages;
            if (!takeMessages(d.in, messages)) open = false;
            auto info = std::find_if(messages.begin(), messages.end(),
                                     [](const Message& m) { return m.type == kind::info; });
            if (info != messages.end()) {
                takeFields(info->body, d.fields);
                d.answered = true;
            }
            if (d.answered || !open) {
                close(d.fd);
                d.fd = -1;
            }
        }
    }
    for (Asked& d : doors)
        if (d.fd >= 0) close(d.fd);
}

std::string field(const std::vector<std::pair<std::string, std::string>>& fields,
                  std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return {};
}

std::string runningTime(const std::string& seconds) {
    long s = std::strtol(seconds.c_str(), nullptr, 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

} // namespace

namespace {

// The doors a sysop looks at, asked for their fields, and what was passed over on the way.
struct Looked {
    std::vector<Asked> doors;
    std::string folders;               // the folders looked in, "A or B"
    std::vector<std::string> refusals; // a folder or a door passed over, and why
    bool givenRefused = false;         // the folder the sysop gave is refused
};

// The doors in `folderGiven`, else in the default folders: those of `user` where the sysop names
// one, else his own, and for root every user's as well.
Looked lookForDoors(const std::string& folderGiven, const std::string& user) {
    Looked looked;
    uid_t named = anyOwner;
    if (passwd* p = user.empty() ? nullptr : getpwnam(user.c_str())) named = p->pw_uid;
    // A host's doors often run without the XDG_RUNTIME_DIR of the sysop's own login, and then
    // serve in the folder of /tmp: both are looked in.
    std::vector<std::string> folders{folderGiven};
    std::size_t ownFolders = 1;
    if (folderGiven.empty() && named != anyOwner) {
        std::string uid = std::to_string(named);
        folders = {runtimeBase() + "/" + uid + "/statsdoor", temporaryBase() + "/statsdoor-" + uid};
        ownFolders = folders.size();
    } else if (folderGiven.empty()) {
        folders = {monitorDefaultFolder()};
        if (folders.front() != tmpFolder()) folders.push_back(tmpFolder());
        ownFolders = folders.size();
        // Root looks after every user's doors, each in that user's own folder.
        if (geteuid() == 0)
            for (const std::string& other : monitorUsersFolders(runtimeBase(), temporaryBase()))
                if (std::find(folders.begin(), folders.end(), other) == folders.end())
                    folders.push_back(other);
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        struct stat st {};
        if (folderGiven.empty() && lstat(folder.c_str(), &st) != 0 && errno == ENOENT) continue;
        // A folder given is the sysop's word for whose doors it holds; the default ones are his
        // own (or the named user's), and the other users' folders theirs.
        uid_t wanted = named;
        if (named == anyOwner && folderGiven.empty() && i < ownFolders) wanted = geteuid();
        uid_t owner = 0;
        std::string why = lookFolderProblem(folder, wanted, owner);
        if (!why.empty()) {
            looked.refusals.push_back(why);
            if (!folderGiven.empty()) {
                looked.givenRefused = true;
                return looked;
            }
            continue;
        }
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) {
            // A folder its owner grants a group: the sysop is not in that group.
            why = "cannot read the folder " + folder + ": " + std::strerror(errno);
            if (lstat(folder.c_str(), &st) == 0 && grantsGroup(st))
                why += " (" + hostUserName(st.st_uid) + " grants it the group " +
                       hostGroupName(st.st_gid) + ")";
            looked.refusals.push_back(why);
            if (!folderGiven.empty()) {
                looked.givenRefused = true;
                return looked;
            }
            continue;
        }
        while (dirent* entry = readdir(dir)) {
            std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
            if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                looked.doors.push_back({.path = path, .owner = owner});
        }
        closedir(dir);
    }
    looked.folders = folders.front();
    for (std::size_t i = 1; i < folders.size(); ++i)
        looked.folders += " or " + folders[i];
    std::sort(looked.doors.begin(), looked.doors.end(),
              [](const Asked& a, const Asked& b) { return a.path < b.path; });
    askDoors(looked.doors);
    for (const Asked& d : looked.doors)
        if (!d.refusal.empty()) looked.refusals.push_back(d.refusal);
    return looked;
}

// For a sysop who found no door of his own: the other users' folders that are there, with their
// owners, and how to reach their doors. Only names are read: nothing in them is trusted.
std::string otherUsersHint() {
    if (geteuid() == 0) return {};
    std::string others;
    for (const std::string& folder : monitorUsersFolders(runtimeBase(), temporaryBase())) {
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid == geteuid())
            continue;
        others += (others.empty() ? "" : ", ") + folder + " (" + hostUserName(st.st_uid) + ")";
    }
    if (others.empty()) return {};
    return "; other users' doors may serve in " + others +
           ": --user=NAME looks at that user's where the folder grants a group of yours, and "
           "root (or that user) sees them all";
}

} // namespace

namespace {

// The socket of the door that serves node `node`, among those --nodes would list; empty with
// the reason when there is none, or more than one.
std::string nodesSocket(const std::string& node, const std::string& user, std::string& why) {
    Looked looked = lookForDoors({}, user);
    std::vector<std::string> found;
    for (const Asked& d : looked.doors)
        if (d.answered && field(d.fields, "node") == node) found.push_back(d.path);
    if (found.size() == 1) return found.front();
    if (found.empty()) {
        why = "no door serves node " + node + " in " + looked.folders;
        for (const std::string& refusal : looked.refusals)
            why += "; " + refusal;
        if (user.empty()) why += otherUsersHint();
    } else {
        why = "more than one door serves node " + node + ":";
        for (const std::string& path : found)
            why += " " + path;
        why += "; --attach=PATH names one";
    }
    return {};
}

} // namespace

int monitorAttach(const std::string& target, const std::string& user,
                  const std::function<void()>& takeTerminal) {
    std::string why;
    Attachment a;
    std::string path = target;
    bool node = target.find_first_not_of("0123456789") == std::string::npos;
    if (node) path = nodesSocket(target, user, why);
    if (path.empty()) {
        machineSetFinalMessage("--attach=" + target + ": " + why);
        return 2;
    }
    // No socket there is no door there, whatever the folder (one the sysop may not enter is
    // said by the folder's check).
    struct stat st {};
    bool found = lstat(path.c_str(), &st) == 0;
    if ((!found && errno == ENOENT) || (found && !S_ISSOCK(st.st_mode))) {
        machineSetFinalMessage("--attach=" + target + ": no door at " + path +
                               (found ? " (not a socket" : " (no socket there") +
                               "; --nodes lists the doors)");
        return 2;
    }
    // The folder and the door's user before a key goes to it: a folder of someone else's, or a
    // door that is not its owner's, could show any screen and read what the sysop types.
    uid_t owner = 0;
    uid_t named = anyOwner;
    if (passwd* p = user.empty() ? nullptr : getpwnam(user.c_str())) named = p->pw_uid;
    why = lookFolderProblem(folderOf(path), named, owner);
    if (why.empty()) a.fd = connectTo(path, why);
    if (a.fd >= 0) {
        why = doorUserProblem(a.fd, path, owner);
        if (!why.empty()) close(a.fd), a.fd = -1;
    }
    if (a.fd < 0) {
        machineSetFinalMessage("--attach=" + target + ": " + why);
        return 2;
    }
    putMessage(a.out, kind::attach);
    sendSome(a.fd, a.out);
    // The door's first answer, its screen or a refusal, before the terminal is taken.
    constexpr int answerWaitMs = 5000;
    pollfd ready{a.fd, POLLIN, 0};
    while (a.end == Attachment::End::None) {
        if (poll(&ready, 1, answerWaitMs) <= 0) {
            close(a.fd);
            machineSetFinalMessage("--attach=" + path + ": the door does not answer");
            return 1;
        }
        std::uint64_t before = machineActivity;
        onDoorReady(a, ready.revents);
        if (machineActivity != before) break; // a frame: the screen is here
    }
    if (a.end == Attachment::End::None) takeTerminal();
    a.handle = machineAddHostFd(a.fd, POLLIN, [&a](short revents) { onDoorReady(a, revents); });
    while (a.end == Attachment::End::None) {
        if (!crtKeyPressed()) continue;
        std::string keys;
        do {
            std::uint16_t key = crtReadKeyWord();
            if ((key & 0xFF) == monitorDetachKey) {
                a.end = Attachment::End::Detached;
                break;
            }
            keys += static_cast<char>(key & 0xFF);
            keys += static_cast<char>(key >> 8);
        } while (crtKeysWaiting() > 0);
        if (!keys.empty()) putMessage(a.out, kind::keys, keys);
        if (!sendSome(a.fd, a.out) && a.end == Attachment::End::None) a.end = Attachment::End::Lost;
        if (a.end == Attachment::End::None)
            machineSetHostFdEvents(a.handle,
                                   static_cast<short>(POLLIN | (a.out.empty() ? 0 : POLLOUT)));
    }
    machineRemoveHostFd(a.handle);
    close(a.fd);
    switch (a.end) {
    case Attachment::End::Detached:
        machineSetFinalMessage("detached from " + path + "; the door goes on");
        return 0;
    case Attachment::End::DoorEnded:
        machineSetFinalMessage("the door at " + path + " has ended");
        return 0;
    case Attachment::End::Refused:
        machineSetFinalMessage(a.refusal, false); // the door's own line, its name first
        return 1;
    default: machineSetFinalMessage("lost the connection to the door at " + path); return 1;
    }
}

std::vector<std::string> monitorUsersFolders(const std::string& runUser, const std::string& tmp) {
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) { folders.push_back(folder); };
    auto eachEntry = [](const char* parent, auto&& take) {
        DIR* dir = opendir(parent);
        if (dir == nullptr) return;
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            take(name);
    };
    auto numeric = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    eachEntry(runUser.c_str(), [&](const std::string& uid) {
        if (numeric(uid)) add(runUser + "/" + uid + "/statsdoor");
    });
    eachEntry(tmp.c_str(), [&](const std::string& name) {
        std::string_view prefix = "statsdoor-";
        if (name.starts_with(prefix) && numeric(std::string_view(name).substr(prefix.size())))
            add(tmp + "/" + name);
    });
    return folders;
}

int monitorListNodes(const std::string& folderGiven, const std::string& user) {
    std::string setting = folderGiven.empty() ? "--nodes" : "--nodes=" + folderGiven;
    Looked looked = lookForDoors(folderGiven, user);
    for (const std::string& why : looked.refusals)
        std::fprintf(stderr, "%s: %s: %s\n", programName().c_str(), setting.c_str(),
                     glyphText(why).c_str());
    if (looked.givenRefused) return 2;
    int code = looked.refusals.empty() ? 0 : 1;
    using Row = std::array<std::string, 6>;
    std::vector<Row> rows{{"NODE", "DOOR", "CALLER", "TIME LEFT", "RUNNING", "MONITOR"}};
    for (const Asked& d : looked.doors) {
        if (!d.answered) continue; // a socket left by a door that has gone
        auto shown = [&](std::string_view name) {
            std::string value = field(d.fields, name);
            return value.empty() ? std::string("-") : glyphText(value);
        };
        rows.push_back({shown("node"), shown("program"), shown("caller"), shown("time left"),
                        runningTime(field(d.fields, "running")), glyphText(d.path)});
    }
    if (rows.size() == 1) {
        std::printf("%s: no door offers a monitor in %s%s\n", programName().c_str(),
                    glyphText(looked.folders).c_str(),
                    user.empty() && folderGiven.empty() ? glyphText(otherUsersHint()).c_str() : "");
        return code;
    }
    std::array<std::size_t, 6> widths{};
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], glyphCount(row[i]));
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - glyphCount(row[i]) + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
    return code;
}

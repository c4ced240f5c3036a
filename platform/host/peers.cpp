// The meeting place on Linux: folders checked by descriptor, so that no link or rename between a
// check and its use leads anywhere else; sockets named through /proc/self/fd, so that a long
// temporary folder never meets the 108 characters of a socket's address.
#include "platform/host/peers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Bounds both what writeRecord writes, the line of times included, and the buffer readRecord reads
// into, so one read always takes in a whole record.
constexpr std::size_t recordMost = 4096;
constexpr int fdsMost = 4; // descriptors one datagram may carry; one is ever used

// Not joined is the default value: both descriptors -1. hostPeersJoin opens `folder` first,
// because addressOf and writeRecord work through it, and sets `mailbox` last; hostPeersLeave puts
// the default back.
struct Meeting {
    int folder = -1;  // the meeting folder, open
    int mailbox = -1; // this program's socket
    // The stem of this program's three names in the folder: .sock, .rec and, while a record is
    // being written, .new.
    std::string id;
    // Kept from the join, so that each rewritten record repeats it while the update time moves on.
    std::int64_t joinedSeconds = 0;
};
Meeting meeting;

// Wall time rather than a monotonic clock, as other programs read these times from the record. It
// can jump when the clock is set.
std::int64_t wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// Reads errno, so it has to run before a close or other call that may change it.
std::string errorText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A folder of this user's alone: a folder, owned by the user, no access for group or others.
std::string ownFolderProblem(int fd, const std::string& shown) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errorText(shown);
    if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
    if (st.st_uid != geteuid())
        return shown + " belongs to user " + std::to_string(st.st_uid) + ", not to this one";
    // Any bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700 & 077
    // leaves 0. The message masks with 07777 to drop the file type bits.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return shown + " is open to other users (mode " + mode + "); it must be 0700";
    }
    return {};
}

// The folder `name` in `parent` (made when missing), open, and checked as the user's own.
int ownFolderIn(int parent, const std::string& name, const std::string& shown, std::string& why) {
    // An entry that exists already is no failure here, whatever its kind: the open and the check
    // below decide whether it will do.
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = errorText(shown);
        return -1;
    }
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP || errno == ENOTDIR ? shown + " is not a folder" : errorText(shown);
        return -1;
    }
    // The check is made on the open descriptor, so the folder that passed is the very one
    // returned. The caller closes it.
    why = ownFolderProblem(fd, shown);
    if (why.empty()) return fd;
    close(fd);
    return -1;
}

// A relative or empty TMPDIR is passed over: a relative one would lead programs with different
// working directories to different places.
std::string temporaryBase() {
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
}

// The meeting folder of `folder`, open; -1 and why.
int openMeetingFolder(const std::string& folder, std::string& why) {
    // stat follows links, so two paths to one folder give the same device and inode, and their
    // programs meet.
    struct stat met {};
    if (stat(folder.c_str(), &met) != 0) {
        why = errorText(folder);
        return -1;
    }
    if (!S_ISDIR(met.st_mode)) {
        why = folder + " is not a folder";
        return -1;
    }
    std::string base = temporaryBase();
    int top = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        why = errorText(base);
        return -1;
    }
    std::string own = "statsdoor-" + std::to_string(geteuid());
    // Device and inode in hex: device 0x803 and inode 0x1a2b give "803-1a2b". Two 64-bit numbers
    // need at most 34 characters with the dash and the ending zero.
    char identity[40];
    std::snprintf(identity, sizeof identity, "%llx-%llx",
                  static_cast<unsigned long long>(met.st_dev),
                  static_cast<unsigned long long>(met.st_ino));
    std::string shown = base + "/" + own;
    int user = ownFolderIn(top, own, shown, why);
    // A parent's descriptor is needed only to open the next folder down, so each is closed at
    // once, on failure as on success.
    close(top);
    if (user < 0) return -1;
    int doors = ownFolderIn(user, "doors", shown + "/doors", why);
    close(user);
    if (doors < 0) return -1;
    int fd = ownFolderIn(doors, identity, shown + "/doors/" + identity, why);
    close(doors);
    return fd;
}

// The address of `name` in the meeting folder.
sockaddr_un addressOf(const std::string& name) {
    // The path holds only while meeting.folder is open, and only in this process. With descriptor
    // 7 it reads /proc/self/fd/7/ and the name, however long the folder's real path is.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", meeting.folder,
                  name.c_str());
    return address;
}

// Sixteen hex digits beside the process number, so that a number used again after a crash does not
// meet the files the earlier program left.
std::string newToken() {
    std::random_device random;
    char token[20];
    std::snprintf(token, sizeof token, "%08x%08x", random(), random());
    return token;
}

// Replaces the record whole: written beside it, then renamed over it.
bool writeRecord(std::string_view record) {
    // Joined at 1000 and written at 1060, the record "x" becomes "1000 1060", a newline and "x".
    std::string text = std::to_string(meeting.joinedSeconds) + " " + std::to_string(wallSeconds()) +
                       "\n" + std::string(record);
    // The times stand first, so the cut falls on the end of the caller's record and never on them.
    if (text.size() > recordMost) text.resize(recordMost);
    std::string temporary = meeting.id + ".new";
    int fd = openat(meeting.folder, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::string final = meeting.id + ".rec";
    // A short write counts as a failure, so a partial text is never renamed into place; the record
    // that stood before remains.
    if (!written ||
        renameat(meeting.folder, temporary.c_str(), meeting.folder, final.c_str()) != 0) {
        unlinkat(meeting.folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// A record as its program wrote it: a regular file of this user's, of a sane size.
bool readRecord(const std::string& id, HostPeer& peer) {
    std::string name = id + ".rec";
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the type is checked only once
    // it is open.
    int fd = openat(meeting.folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    char buffer[recordMost];
    ssize_t got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got <= 0) return false;
    std::string_view text(buffer, static_cast<std::size_t>(got));
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    long long joined = 0, updated = 0;
    // The buffer has no ending zero, which sscanf needs, hence the copy of the first line.
    if (std::sscanf(std::string(text.substr(0, end)).c_str(), "%lld %lld", &joined, &updated) != 2)
        return false;
    peer.joinedSeconds = joined;
    peer.updatedSeconds = updated;
    peer.record = std::string(text.substr(end + 1));
    return true;
}

// Whether a program still holds the socket `name`: a datagram socket's connect only looks.
bool bound(const std::string& name) {
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return true; // cannot tell: kept
    sockaddr_un address = addressOf(name);
    // Refused means the socket's file outlived its program, and ENOENT that the file is gone. Any
    // other error counts as alive, because hostPeersList deletes the files of whatever is not.
    bool alive = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                 (errno != ECONNREFUSED && errno != ENOENT);
    close(probe);
    return alive;
}

// Names that are not there are passed over, so this serves a half-made join as well. It needs
// meeting.folder still open.
void removeFiles(const std::string& id) {
    for (const char* suffix : {".sock", ".rec", ".new"})
        unlinkat(meeting.folder, (id + suffix).c_str(), 0);
}

// Closes the descriptors a datagram brought, all but `kept`.
void closeDescriptors(msghdr& header, int kept = -1) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length counts the header too: CMSG_LEN(8) less CMSG_LEN(0) is 8 bytes, two
        // descriptors of 4.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (fd != kept) close(fd);
        }
    }
}

// Covers a normal exit only. After a kill the files stay until another program's hostPeersList
// finds the socket unbound.
void leaveAtExit() {
    hostPeersLeave();
}

} // namespace

// Joining again leaves the old meeting first, even if the new one then fails. After a failure
// nothing is held and the program is not joined.
bool hostPeersJoin(const std::string& folder, std::string_view record, std::string& why) {
    hostPeersLeave();
    meeting.folder = openMeetingFolder(folder, why);
    if (meeting.folder < 0) return false;
    meeting.id = std::to_string(getpid()) + "-" + newToken();
    meeting.joinedSeconds = wallSeconds();
    // The record before the socket: a program that lists sees a bound socket with its record.
    int fd = -1;
    sockaddr_un address = addressOf(meeting.id + ".sock");
    int on = 1;
    // The steps stop at the first failure, with fd still -1 if no socket was made. SO_PASSCRED
    // comes before bind, so that no datagram can arrive before credentials are asked for;
    // hostPeersReceive drops those without.
    if (!writeRecord(record) ||
        (fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) < 0 ||
        setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = errorText("the meeting folder of " + folder);
        if (fd >= 0) close(fd);
        removeFiles(meeting.id);
        close(meeting.folder);
        meeting = Meeting{};
        return false;
    }
    meeting.mailbox = fd;
    // The hook is registered once per process, however often it joins; hostPeersLeave does nothing
    // when there is no meeting.
    static bool exitHooked = false;
    if (!exitHooked) std::atexit(leaveAtExit);
    exitHooked = true;
    return true;
}

bool hostPeersJoined() {
    return meeting.mailbox >= 0;
}

// Lent, not given: hostPeersLeave closes it. -1 while not joined.
int hostPeersMailbox() {
    return meeting.mailbox;
}

bool hostPeersUpdate(std::string_view record) {
    return hostPeersJoined() && writeRecord(record);
}

std::vector<HostPeer> hostPeersList() {
    std::vector<HostPeer> peers;
    if (!hostPeersJoined()) return peers;
    // A fresh descriptor, since closedir closes the one it is given and meeting.folder must stay
    // open. It also has a read position of its own, so each listing starts at the beginning.
    int fd = openat(meeting.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        if (fd >= 0) close(fd);
        return peers;
    }
    // Names are gathered before any is looked at, because removeFiles below deletes entries from
    // this same folder.
    std::vector<std::string> ids;
    while (dirent* entry = readdir(folder)) {
        std::string_view name = entry->d_name;
        constexpr std::string_view suffix = ".sock";
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        ids.emplace_back(name.substr(0, name.size() - suffix.size()));
    }
    closedir(folder);
    for (const std::string& id : ids) {
        struct stat st {};
        std::string socketName = id + ".sock";
        // Anything but a socket of this user's is neither listed nor removed.
        if (fstatat(meeting.folder, socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            continue;
        bool self = id == meeting.id;
        if (!self && !bound(socketName)) {
            removeFiles(id); // a program that ended without leaving: killed, or a crash
            continue;
        }
        HostPeer peer;
        peer.id = id;
        peer.self = self;
        // A live program whose record cannot be read is left out of the list, but its files stay.
        if (readRecord(id, peer)) peers.push_back(std::move(peer));
    }
    return peers;
}

// An id with a slash could name a socket outside the meeting folder, so it is Gone like a peer
// that left. `linkFd` below 0 sends no descriptor; one that is sent is duplicated by the kernel,
// and the caller still has its own to close.
HostPeerSend hostPeersSend(const std::string& id, std::string_view bytes, int linkFd) {
    if (!hostPeersJoined() || bytes.size() > hostPeerMessageMax ||
        id.find('/') != std::string::npos)
        return HostPeerSend::Gone;
    sockaddr_un address = addressOf(id + ".sock");
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr header{};
    header.msg_name = &address;
    header.msg_namelen = sizeof address;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (linkFd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &linkFd, sizeof linkFd);
    }
    for (;;) {
        if (sendmsg(meeting.mailbox, &header, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return HostPeerSend::Sent;
        if (errno == EINTR) continue;
        // Full is a passing state, the peer's queue having no room now, and the same message may
        // be tried again. Every other error is Gone.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? HostPeerSend::Full
                                                                           : HostPeerSend::Gone;
    }
}

// Gives the next acceptable message, passing over refused ones; false when none is waiting or the
// read fails.
bool hostPeersReceive(HostPeerMessage& message) {
    if (!hostPeersJoined()) return false;
    for (;;) {
        // One byte over the limit, so that a datagram too long shows itself by its length.
        char buffer[hostPeerMessageMax + 1];
        iovec part{buffer, sizeof buffer};
        // Descriptors beyond this room set MSG_CTRUNC, and the whole datagram is then refused.
        constexpr std::size_t controlSize =
            CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(fdsMost * sizeof(int));
        alignas(cmsghdr) char control[controlSize];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        ssize_t got = recvmsg(meeting.mailbox, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Stays false when no credentials came. The uid is the kernel's word on the sender, not
        // something read from the message's bytes.
        bool trusted = false;
        int link = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET) continue;
            if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred sender{};
                std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
                trusted = sender.uid == geteuid() || sender.uid == 0;
            } else if (c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int)) &&
                       link < 0) {
                std::memcpy(&link, CMSG_DATA(c), sizeof link);
            }
        }
        bool whole = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                     static_cast<std::size_t>(got) <= hostPeerMessageMax;
        if (!trusted || !whole) {
            // The descriptors are already open in this process, so a refused datagram would leak
            // them if they were not closed here.
            closeDescriptors(header);
            continue; // someone else's, or not one of ours: as if it never came
        }
        // Any descriptor beyond the first is closed: a message carries one link at most.
        closeDescriptors(header, link);
        message.bytes.assign(buffer, static_cast<std::size_t>(got));
        // The receiver's to close from here on; -1 when the message brought none. An empty
        // datagram is still a message, with empty bytes.
        message.linkFd = link;
        if (link >= 0) {
            int flags = fcntl(link, F_GETFL);
            if (flags >= 0) fcntl(link, F_SETFL, flags | O_NONBLOCK);
        }
        return true;
    }
}

// The files go while the folder is still open, as removeFiles works through it. Resetting
// `meeting` makes a second call, such as the one at exit, do nothing.
void hostPeersLeave() {
    if (meeting.folder < 0) return;
    if (meeting.mailbox >= 0) close(meeting.mailbox);
    removeFiles(meeting.id);
    close(meeting.folder);
    meeting = Meeting{};
}

// Both ends are the caller's to close. After `theirs` has been sent to a peer the copy here still
// counts as open, and `mine` reads Closed only once every copy is closed.
bool hostLinkPair(int& mine, int& theirs, std::string& why) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        why = errorText("a link");
        return false;
    }
    mine = pair[0];
    theirs = pair[1];
    return true;
}

// Appends one read's worth, at most 1024 bytes: with `most` 5000 up to 1024, with `most` 10 up to
// 10. More may be waiting after Data.
HostLinkRead hostLinkRead(int fd, std::string& into, std::size_t most) {
    char buffer[1024];
    std::size_t want = most < sizeof buffer ? most : sizeof buffer;
    // A read of no bytes returns 0, which below would pass for a closed link.
    if (want == 0) return HostLinkRead::Nothing;
    for (;;) {
        ssize_t got = read(fd, buffer, want);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return HostLinkRead::Data;
        }
        if (got == 0) return HostLinkRead::Closed;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? HostLinkRead::Nothing
                                                       : HostLinkRead::Closed;
    }
}

// True also when the link was full and bytes were lost: of 100 bytes with room for 60, the last 40
// are dropped. False means the link itself failed; MSG_NOSIGNAL turns a closed peer into that
// error instead of a SIGPIPE.
bool hostLinkWrite(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // A link that takes nothing more now drops the rest: a chat's keys are few, and a
        // peer that reads none of them is not waited for.
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Takes -1, so a message's linkFd can be passed without a look.
void hostLinkClose(int fd) {
    if (fd >= 0) close(fd);
}

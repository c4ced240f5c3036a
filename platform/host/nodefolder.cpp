#include "platform/host/nodefolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// One descriptor per marked folder: its locks are the open file's, not the process's, so a
// child program neither takes them over nor, by ending, drops them.
std::vector<int> marked;

// The node of the first other mark in [from, to), or -1.
int otherMark(int fd, int from, int to) {
    if (from >= to) return -1;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = from;
    probe.l_len = to - from;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return -1;
    return static_cast<int>(probe.l_start);
}

} // namespace

int nodeFolderMark(const std::string& folder, int node) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // A shared lock on the byte of the node's number: doors of one node share it, and a probe
    // for a write lock on every other byte finds the doors of the other nodes.
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = node;
    mark.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &mark) != 0) {
        close(fd);
        return -1;
    }
    marked.push_back(fd);
    int other = otherMark(fd, 0, node);
    return other >= 0 ? other : otherMark(fd, node + 1, 256);
}

void nodeFolderClear() {
    for (int fd : marked)
        close(fd);
    marked.clear();
}

// The clock control's descriptor, served at machine points: one line a command.
#include "platform/host/clockcontrol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/machine.h"

namespace {

constexpr std::size_t longestCommand = 64;

struct ClockControl {
    int fd = -1;
    int handle = -1;
    std::string in;
};
ClockControl control;

void answer(const std::string& line) {
    std::string_view left = line;
    while (!left.empty()) {
        ssize_t n = write(control.fd, left.data(), left.size());
        if (n > 0) {
            left.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver reads its answers as it waits for them; a line is short.
            pollfd p{control.fd, POLLOUT, 0};
            if (poll(&p, 1, 100) > 0) continue;
        }
        return; // the driver has gone: its next command will not come either
    }
}

void obey(std::string_view command) {
    constexpr std::string_view advance = "advance ";
    std::uint32_t ms = 0;
    if (command.starts_with(advance)) {
        std::string_view number = command.substr(advance.size());
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
        if (error == std::errc() && end == number.data() + number.size() && !number.empty()) {
            machineAdvanceClock(ms);
            answer("clock " + std::to_string(machineMillisOfDay()) + "\n");
            return;
        }
    }
    answer("refused: advance MS is the only command\n");
}

void closeControl() {
    machineRemoveHostFd(control.handle);
    close(control.fd);
    control = ClockControl{};
}

void onReady(short) {
    char buffer[256];
    ssize_t n = read(control.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return closeControl(); // the driver has gone; the clock runs on by itself
    control.in.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = control.in.find('\n')) != std::string::npos;) {
        std::string line = control.in.substr(0, end);
        control.in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        obey(line);
    }
    if (control.in.size() > longestCommand) {
        answer("refused: a line too long\n");
        control.in.clear();
    }
}

} // namespace

std::string clockControlCheck(const std::string& value, int& fd) {
    int number = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < 3)
        return "a descriptor number the program was started with (3 or above)";
    if (fcntl(number, F_GETFD) < 0) return "no such descriptor open";
    fd = number;
    return {};
}

void clockControlOpen(int fd) {
    control.fd = fd;
    fcntl(fd, F_SETFD, FD_CLOEXEC); // a child program (the sysop's shell) never gets it
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A wait is for it: the driver's next command may be all that is to come.
    control.handle = machineAddHostFd(fd, POLLIN, onReady);
}

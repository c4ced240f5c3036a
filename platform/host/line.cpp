#include "platform/host/line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/telnet.h"
#include "platform/host/utf8.h"
#include "platform/machine.h"

namespace {

// How much may wait for the host before the line stops taking bytes (the UART then holds its
// byte, as a modem with a full buffer would).
constexpr std::size_t outputLimit = 64 * 1024;
// How much of the caller's input the line reads ahead of the device.
constexpr std::size_t inputLimit = 16 * 1024;
// What the caller's input wakes on the host: its bytes, and its end, which is watched even
// while the line reads no more (a hang-up behind unread input is still a hang-up).
constexpr short inputEvents = POLLIN | POLLRDHUP;
constexpr short endEvents = POLLRDHUP;
// How often a tty's DCD is looked at.
constexpr long carrierPollMillis = 50;
// How long the end of the program waits for queued output to reach a caller who is still there.
constexpr int closeFlushMillis = 2000;

bool parseNumber(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

speed_t speedOf(std::uint32_t rate) {
    struct Entry {
        std::uint32_t rate;
        speed_t speed;
    };
    static const Entry table[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    // The nearest standard rate at or above the one asked for.
    for (const auto& e : table)
        if (rate <= e.rate) return e.speed;
    return B230400;
}

// A token bucket at the programmed rate: ten bits a byte on an 8N1 line.
struct Pace {
    std::uint32_t bytesPerSecond = 960;
    std::uint32_t lastMillis = 0;
    double credit = 1;
    bool started = false;
    bool take() {
        std::uint32_t now = machineMillisOfDay();
        if (!started) {
            started = true;
            lastMillis = now;
        }
        std::uint32_t elapsed = now >= lastMillis ? now - lastMillis : now + 86400000u - lastMillis;
        lastMillis = now;
        double burst = bytesPerSecond / 100.0 + 1; // ten milliseconds' worth
        credit += elapsed * (bytesPerSecond / 1000.0);
        if (credit > burst) credit = burst;
        if (credit < 1) return false;
        credit -= 1;
        return true;
    }
};

class HostLine final : public SerialLine {
  public:
    HostLine(const LineSetting& setting, int inFd, int outFd, bool ownFds)
        : inFd_(inFd), outFd_(outFd), ownFds_(ownFds), pace_(setting.pace),
          lockRate_(setting.lockRate) {
        if (setting.telnet) telnet_ = telnetCreate();
        if (setting.utf8 != Utf8Mode::Off) utf8_ = utf8Create(setting.utf8);
        sendNext_ = stage_.get();
    }
    ~HostLine() override {
        telnetDestroy(telnet_);
        utf8Destroy(utf8_);
    }

    // Puts the descriptors the way a line needs them and joins the machine's poll.
    void start() {
        savedInFlags_ = fcntl(inFd_, F_GETFL);
        fcntl(inFd_, F_SETFL, savedInFlags_ | O_NONBLOCK);
        if (outFd_ != inFd_) {
            savedOutFlags_ = fcntl(outFd_, F_GETFL);
            fcntl(outFd_, F_SETFL, savedOutFlags_ | O_NONBLOCK);
        }
        if (isatty(inFd_) && tcgetattr(inFd_, &savedTermios_) == 0) {
            isTty_ = true;
            termios t = savedTermios_;
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD; // carrier is watched through DCD, not by the tty
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            if (lockRate_) {
                cfsetispeed(&t, speedOf(lockRate_));
                cfsetospeed(&t, speedOf(lockRate_));
            }
            tcsetattr(inFd_, TCSANOW, &t);
            int bits = 0;
            modemLines_ = ioctl(inFd_, TIOCMGET, &bits) == 0; // a pty has none
            if (modemLines_) {
                setCarrier((bits & TIOCM_CAR) != 0);
                startCarrierTimer();
            }
        }
        joinMachine();
        if (telnet_) {
            telnetStart(telnet_, wire_);
            wantOutput();
        }
        if (utf8_) askTerminal();
    }

    // Sends what is left while the caller is there, then gives everything back.
    void finish() {
        sendQueued();
        leaveMachine();
        if (carrierTimer_ >= 0) close(carrierTimer_);
        carrierTimer_ = -1;
        restoreDescriptors();
        if (ownFds_) {
            close(inFd_);
            if (outFd_ != inFd_) close(outFd_);
        }
    }

    bool receive(std::uint8_t& byte) override {
        if (rxPos_ == rx_.size()) return false;
        if (pace_ && !rxPace_.take()) return false;
        byte = static_cast<std::uint8_t>(rx_[rxPos_++]);
        if (rxPos_ == rx_.size()) {
            rx_.clear();
            rxPos_ = 0;
            setInputWaiting(false);
            if (inputHeld_) resumeInput();
        }
        machineNoteActivity();
        return true;
    }

    bool drained() override { return !carrier() || (staged() == 0 && wire_.empty()); }

    void setFormat(std::uint32_t rate, std::uint8_t lineControl) override {
        if (rate) {
            rxPace_.bytesPerSecond = txPace_.bytesPerSecond = rate / 10 ? rate / 10 : 1;
        }
        if (!isTty_) return;
        termios t;
        if (tcgetattr(inFd_, &t) != 0) return;
        std::uint32_t lineRate = lockRate_ ? lockRate_ : rate;
        if (lineRate) {
            cfsetispeed(&t, speedOf(lineRate));
            cfsetospeed(&t, speedOf(lineRate));
        }
        static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
        t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
        t.c_cflag |= sizes[lineControl & 3];
        if (lineControl & 0x04) t.c_cflag |= CSTOPB;
        if (lineControl & 0x08) {
            t.c_cflag |= PARENB;
            if (!(lineControl & 0x10)) t.c_cflag |= PARODD;
            if (lineControl & 0x20) t.c_cflag |= CMSPAR;
        }
        tcsetattr(inFd_, TCSANOW, &t);
    }

    // A modem hangs up when DTR falls: so does the line. What the program sent first still
    // goes to the caller.
    void setModemControl(bool dtr, bool rts) override {
        if (!dtr) sendQueued();
        if (modemLines_) {
            int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
            int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
            if (set) ioctl(inFd_, TIOCMBIS, &set);
            if (clear) ioctl(inFd_, TIOCMBIC, &clear);
        }
        if (!dtr) dropLine();
    }

    void hangUp() override { dropCarrier(); }

    bool lend(int& in, int& out) {
        if (!carrier() || lent_) return false;
        sendQueued(); // what the program sent goes first
        if (!carrier() || !drained()) return false;
        lent_ = true;
        leaveMachine();
        if (isTty_) tcgetattr(inFd_, &lentTermios_);
        if (savedInFlags_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_ & ~O_NONBLOCK);
        if (outFd_ != inFd_ && savedOutFlags_ >= 0)
            fcntl(outFd_, F_SETFL, savedOutFlags_ & ~O_NONBLOCK);
        in = inFd_;
        out = outFd_;
        return true;
    }

    bool lentCarrier() {
        if (!carrier()) return false;
        pollfd p[2] = {{inFd_, POLLRDHUP, 0}, {outFd_, 0, 0}};
        nfds_t count = outFd_ == inFd_ ? 1 : 2;
        bool gone = false;
        if (poll(p, count, 0) > 0)
            for (nfds_t i = 0; i < count; ++i)
                gone = gone || (p[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        int bits = 0;
        if (modemLines_ && ioctl(inFd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) gone = true;
        if (gone) dropCarrier();
        return !gone;
    }

    void takeBack() {
        if (!lent_) return;
        lent_ = false;
        // The child may have left the tty in a mode of its own.
        if (isTty_) tcsetattr(inFd_, TCSANOW, &lentTermios_);
        if (savedInFlags_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_ | O_NONBLOCK);
        if (outFd_ != inFd_ && savedOutFlags_ >= 0)
            fcntl(outFd_, F_SETFL, savedOutFlags_ | O_NONBLOCK);
        if (!carrier()) return;
        joinMachine();
        machineNoteActivity();
    }

    bool translatesUtf8() const { return utf8_ != nullptr && utf8Translating(utf8_); }

    bool startUtf8() {
        if (utf8_ != nullptr) return utf8Translating(utf8_);
        takeStaged(); // the bytes so far in the form they were sent in
        utf8_ = utf8Create(Utf8Mode::On);
        return true;
    }

  private:
    // The descriptors' settings as the line found them: the host may share them.
    void restoreDescriptors() {
        if (isTty_) tcsetattr(inFd_, TCSANOW, &savedTermios_);
        if (savedInFlags_ >= 0) fcntl(inFd_, F_SETFL, savedInFlags_);
        if (outFd_ != inFd_ && savedOutFlags_ >= 0) fcntl(outFd_, F_SETFL, savedOutFlags_);
        isTty_ = false;
        savedInFlags_ = savedOutFlags_ = -1;
    }

    // What is queued for the caller, while the caller is there, for a short while at most.
    void sendQueued() {
        int waited = 0;
        while (carrier() && !drained() && waited < closeFlushMillis) {
            pollfd p{outFd_, POLLOUT, 0};
            if (poll(&p, 1, 50) < 0 && errno != EINTR) break;
            waited += 50;
            if (p.revents & (POLLERR | POLLHUP)) break;
            if (p.revents & POLLOUT) flush();
        }
    }

    // The program hangs up, as a host sees it: a socket is shut down (for the host's copy of it
    // too), a modem's line has had its DTR dropped, and anything else (a pipe, a pty) is closed,
    // standard error with it where it reaches the caller, so that the host's end sees the end
    // while the program still finishes.
    void dropLine() {
        if (!carrier()) return;
        if (!modemLines_) {
            bool socket = isSocket(inFd_) || isSocket(outFd_);
            if (socket) {
                shutdown(inFd_, SHUT_RDWR);
                if (outFd_ != inFd_) shutdown(outFd_, SHUT_RDWR);
            } else {
                leaveMachine();
                restoreDescriptors();
                int null = open("/dev/null", O_RDWR | O_CLOEXEC);
                if (null >= 0) {
                    if (sameFile(STDERR_FILENO, inFd_) || sameFile(STDERR_FILENO, outFd_))
                        dup2(null, STDERR_FILENO);
                    // dup2 keeps each number taken, so nothing else of the program's lands on
                    // the caller's descriptors.
                    dup2(null, inFd_);
                    if (outFd_ != inFd_) dup2(null, outFd_);
                    close(null);
                }
            }
        }
        dropCarrier();
    }

    static bool isSocket(int fd) {
        struct stat st {};
        return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    }
    static bool sameFile(int a, int b) {
        struct stat sa {};
        struct stat sb {};
        return a != b && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    }

    bool backendCanSend() override {
        if (!carrier()) return true; // the caller is gone: output falls away at once
        if (staged() + wire_.size() >= outputLimit) return false;
        return !pace_ || txPace_.take();
    }

    void backendSend(std::uint8_t byte) override {
        machineNoteActivity();
        if (!carrier()) return;
        bool first = staged() == 0 && wire_.empty();
        if (staged() == outputLimit) takeStaged(); // sent past the limit: the wire holds it
        *sendNext_++ = byte;
        if (first) wantOutput();
        // Output is wanted from here until the next write, so the bytes up to the limit need no
        // say of their own; a paced line counts every one.
        std::size_t used = staged() + wire_.size();
        if (!pace_ && used < outputLimit) sendRoom_ = outputLimit - used;
    }

    std::size_t staged() const { return static_cast<std::size_t>(sendNext_ - stage_.get()); }

    // The staged bytes join the wire, in telnet's form on a telnet line.
    void takeStaged() {
        std::size_t n = staged();
        sendNext_ = stage_.get();
        sendRoom_ = 0;
        if (n == 0) return;
        const std::uint8_t* bytes = stage_.get();
        if (utf8_) { // the caller's form first; telnet escapes what goes on the wire
            utf8Output(utf8_, bytes, n, toCaller_);
            bytes = reinterpret_cast<const std::uint8_t*>(toCaller_.data());
            n = toCaller_.size();
        }
        if (telnet_)
            telnetOutput(telnet_, bytes, n, wire_);
        else
            wire_.append(reinterpret_cast<const char*>(bytes), n);
    }

    // The utf8=auto probe runs the line by itself, before the machine runs the program.
    void askTerminal() {
        auto send = [this](std::string_view bytes) {
            if (telnet_)
                telnetOutput(telnet_, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             bytes.size(), wire_);
            else
                wire_.append(bytes);
            wantOutput();
        };
        auto serve = [this](int millis) {
            pollfd p[2] = {{inFd_, inputHeld_ ? endEvents : inputEvents, 0},
                           {wire_.empty() ? -1 : outFd_, POLLOUT, 0}};
            if (carrier() && poll(p, 2, millis) > 0) {
                if (p[1].revents) onOutput(p[1].revents);
                if (p[0].revents) onInput(p[0].revents);
            }
            return carrier();
        };
        utf8Probe(utf8_, send, serve, rx_);
        setInputWaiting(rxPos_ < rx_.size());
    }

    void onReady(short ev) {
        if (ev & POLLOUT) flush();
        onInput(ev);
    }

    void onInput(short ev) {
        if (!carrier()) return;
        bool hungUp = (ev & (POLLHUP | POLLERR)) != 0;
        bool ended = hungUp || (ev & POLLRDHUP) != 0;
        if (!(ev & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))) return;
        // A line that reads no more is woken only by the caller's end; what is still unread
        // cannot matter to a caller who has gone.
        if (inputHeld_) {
            dropCarrier();
            return;
        }
        // The bytes the device has taken go, so that a caller who keeps the line just short of
        // its limit cannot grow it.
        if (rxPos_ >= inputLimit) {
            rx_.erase(0, rxPos_);
            rxPos_ = 0;
        }
        std::uint8_t buffer[4096];
        // What the utf8=auto probe holds back counts as unread; a caller who floods the line
        // while it asks ends the probe at its deadline all the same.
        while (carrier() && rx_.size() - rxPos_ + utf8Held(utf8_) < inputLimit) {
            if (utf8Holding(utf8_) && !utf8Asking(utf8_)) return;
            ssize_t n = read(inFd_, buffer, sizeof buffer);
            if (n > 0) {
                take(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A hang-up with nothing left to read still ends the line.
                if (hungUp && !(ev & POLLIN)) dropCarrier();
                return;
            }
            dropCarrier(); // end of file, a reset, or EIO from a tty whose other side went
            return;
        }
        // The limit came before the end of what the caller sent before going.
        if (carrier() && ended) dropCarrier();
        if (carrier()) holdInput();
    }

    void onOutput(short ev) {
        if (!carrier()) return;
        if (ev & (POLLERR | POLLHUP)) {
            dropCarrier();
            return;
        }
        if (ev & POLLOUT) flush();
    }

    void take(const std::uint8_t* bytes, std::size_t count) {
        machineNoteActivity();
        // Telnet comes off first, then the caller's UTF-8 becomes code page bytes.
        std::string& data = utf8_ ? fromCaller_ : rx_;
        if (utf8_) fromCaller_.clear();
        if (!telnet_) {
            data.append(reinterpret_cast<const char*>(bytes), count);
        } else {
            std::string answers;
            telnetInput(telnet_, bytes, count, data, answers);
            // Answers to option talk share the output's bound: a caller who asks without
            // reading loses the answers that have no room.
            if (!answers.empty() && wire_.size() + answers.size() <= outputLimit) {
                bool hadWire = !wire_.empty();
                wire_ += answers;
                if (!hadWire) wantOutput();
            }
        }
        if (utf8_) utf8Input(utf8_, fromCaller_.data(), fromCaller_.size(), rx_);
        setInputWaiting(rxPos_ < rx_.size());
    }

    void flush() {
        takeStaged();
        std::size_t done = 0;
        while (done < wire_.size()) {
            ssize_t n = write(outFd_, wire_.data() + done, wire_.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            wire_.clear();
            dropCarrier(); // EPIPE, a reset: the caller has gone
            return;
        }
        wire_.erase(0, done);
        if (wire_.empty()) setEvents(false);
    }

    void wantOutput() { setEvents(true); }

    void setEvents(bool output) {
        if (output == outputWanted_) return;
        outputWanted_ = output;
        if (outFd_ == inFd_) {
            if (inHandle_ >= 0)
                machineSetHostFdEvents(inHandle_,
                                       static_cast<short>((inputHeld_ ? endEvents : inputEvents) |
                                                          (output ? POLLOUT : 0)));
        } else if (outHandle_ >= 0) {
            machineSetHostFdEvents(outHandle_, output ? POLLOUT : 0);
        }
    }

    void holdInput() {
        inputHeld_ = true;
        if (inHandle_ >= 0)
            machineSetHostFdEvents(
                inHandle_,
                static_cast<short>(endEvents | (outFd_ == inFd_ && outputWanted_ ? POLLOUT : 0)));
    }

    void resumeInput() {
        inputHeld_ = false;
        if (inHandle_ >= 0)
            machineSetHostFdEvents(
                inHandle_,
                static_cast<short>(inputEvents | (outFd_ == inFd_ && outputWanted_ ? POLLOUT : 0)));
    }

    void startCarrierTimer() {
        carrierTimer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (carrierTimer_ < 0) return;
        itimerspec setting{};
        setting.it_interval.tv_nsec = carrierPollMillis * 1000000L;
        setting.it_value = setting.it_interval;
        timerfd_settime(carrierTimer_, 0, &setting, nullptr);
    }

    void onCarrierTimer() {
        std::uint64_t ticks;
        while (read(carrierTimer_, &ticks, sizeof ticks) > 0) {
        }
        int bits = 0;
        if (ioctl(inFd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) dropCarrier();
    }

    // The line's descriptors in the machine's poll, as the line stands (input held or not,
    // output wanted or not), and its batched output leaving before the machine blocks.
    void joinMachine() {
        auto input = static_cast<short>(inputHeld_ ? endEvents : inputEvents);
        if (outFd_ == inFd_) {
            inHandle_ =
                machineAddHostFd(inFd_, static_cast<short>(input | (outputWanted_ ? POLLOUT : 0)),
                                 [this](short ev) { onReady(ev); });
        } else {
            inHandle_ = machineAddHostFd(inFd_, input, [this](short ev) { onInput(ev); });
            outHandle_ = machineAddHostFd(outFd_, outputWanted_ ? POLLOUT : 0,
                                          [this](short ev) { onOutput(ev); });
        }
        if (carrierTimer_ >= 0)
            timerHandle_ =
                machineAddHostFd(carrierTimer_, POLLIN, [this](short) { onCarrierTimer(); });
        flushHandle_ = machineAddFlushHook([this] {
            if (carrier() && !(staged() == 0 && wire_.empty())) flush();
        });
    }

    void leaveMachine() {
        if (inHandle_ >= 0) machineRemoveHostFd(inHandle_);
        if (outHandle_ >= 0) machineRemoveHostFd(outHandle_);
        if (timerHandle_ >= 0) machineRemoveHostFd(timerHandle_);
        if (flushHandle_ >= 0) machineRemoveFlushHook(flushHandle_);
        inHandle_ = outHandle_ = timerHandle_ = flushHandle_ = -1;
    }

    void dropCarrier() {
        if (!carrier()) return;
        setCarrier(false);
        sendNext_ = stage_.get();
        sendRoom_ = 0;
        wire_.clear();
        // A hung-up descriptor would wake every poll from now on.
        leaveMachine();
        machineNoteActivity();
    }

    int inFd_, outFd_;
    bool ownFds_;
    bool pace_;
    std::uint32_t lockRate_;
    TelnetFilter* telnet_ = nullptr;
    Utf8Filter* utf8_ = nullptr;
    std::string toCaller_, fromCaller_; // the bytes on either side of the utf8 option
    bool isTty_ = false, modemLines_ = false;
    termios savedTermios_{};
    bool lent_ = false;     // a child program has the descriptors
    termios lentTermios_{}; // the tty's mode as the line had it when it lent it
    int savedInFlags_ = -1, savedOutFlags_ = -1;
    int inHandle_ = -1, outHandle_ = -1, timerHandle_ = -1, flushHandle_ = -1, carrierTimer_ = -1;
    bool outputWanted_ = false, inputHeld_ = false;
    std::string rx_; // the caller's bytes, not yet taken by the device
    std::size_t rxPos_ = 0;
    // The device's bytes since the last write, and the bytes for the host ready to write.
    std::unique_ptr<std::uint8_t[]> stage_ = std::make_unique<std::uint8_t[]>(outputLimit);
    std::string wire_;
    Pace rxPace_, txPace_;
};

// Splits "HOST:PORT" (the host may be empty for listen:) at the last colon.
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        host.clear();
        port = text;
    } else {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long n;
    return parseNumber(port, 65535, n);
}

// A caller's line sends each batch as it is written: Nagle's algorithm would hold a short one
// back until the caller's acknowledgement of the last, up to 40 ms where the caller delays it.
// For a TCP socket, whichever way it came (connected, accepted, inherited); anything else is
// left as it is.
void sendAtOnce(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return;
    length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        (domain != AF_INET && domain != AF_INET6))
        return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(const LineSetting& setting, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(setting.host.c_str(), setting.service.c_str(), &hints, &found);
    if (rc != 0) {
        why = setting.host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    why = "no address";
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            why = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) sendAtOnce(fd);
    return fd;
}

int acceptOne(const LineSetting& setting, std::string& why, const LineWaiting& waiting) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string host = setting.host.empty() ? "127.0.0.1" : setting.host;
    int rc = getaddrinfo(host.c_str(), setting.service.c_str(), &hints, &found);
    if (rc != 0) {
        why = host + ": " + gai_strerror(rc);
        return -1;
    }
    int server = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int one = 1;
    if (server >= 0) setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (server < 0 || bind(server, found->ai_addr, found->ai_addrlen) != 0 ||
        listen(server, 1) != 0) {
        why = "cannot listen on " + host + ":" + setting.service + ": " + std::strerror(errno);
        freeaddrinfo(found);
        if (server >= 0) close(server);
        return -1;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);
    int port = bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (waiting.told) waiting.told(host, port);
    int fd = -1;
    while (fd < 0) {
        // A signal ends the poll early; the timeout only covers one that comes just before it.
        pollfd p[2] = {{server, POLLIN, 0}, {waiting.watchFd, POLLIN, 0}};
        int n = poll(p, waiting.watchFd >= 0 ? 2 : 1, 200);
        if (waiting.stop && waiting.stop()) {
            why = "no caller came";
            break;
        }
        if (n <= 0 || !(p[0].revents & POLLIN)) continue;
        fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            why = std::string("accept: ") + std::strerror(errno);
            break;
        }
    }
    close(server);
    if (fd >= 0) sendAtOnce(fd);
    return fd;
}

// --- the kinds of line --------------------------------------------------------------------

// What an open routine hands the line: its descriptors, and whether the line closes them.
struct LineFds {
    int in = -1, out = -1;
    bool own = false;
};

std::string parseStdio(const std::string&, LineSetting&) {
    return {};
}

bool openStdio(const LineSetting&, LineFds& fds, std::string&, const LineWaiting&) {
    fds = {STDIN_FILENO, STDOUT_FILENO, false};
    sendAtOnce(STDOUT_FILENO); // a socket as standard output (a host started by inetd)
    return true;
}

std::string parseFd(const std::string& number, LineSetting& setting) {
    unsigned long n;
    if (!parseNumber(number, INT_MAX, n)) return "fd: needs a descriptor number";
    setting.fd = static_cast<int>(n);
    if (fcntl(setting.fd, F_GETFD) < 0) return "descriptor " + number + " is not open";
    return {};
}

bool openFd(const LineSetting& setting, LineFds& fds, std::string&, const LineWaiting&) {
    fds = {setting.fd, setting.fd, false};
    sendAtOnce(setting.fd);
    return true;
}

std::string parseTcp(const std::string& address, LineSetting& setting) {
    if (!splitHostPort(address, setting.host, setting.service) || setting.host.empty())
        return "tcp: needs HOST:PORT";
    return {};
}

bool openTcp(const LineSetting& setting, LineFds& fds, std::string& why, const LineWaiting&) {
    int fd = connectTo(setting, why);
    if (fd < 0) {
        why = "cannot connect to " + setting.host + ":" + setting.service + ": " + why;
        return false;
    }
    fds = {fd, fd, true};
    return true;
}

std::string parseListen(const std::string& address, LineSetting& setting) {
    if (!splitHostPort(address, setting.host, setting.service)) return "listen: needs [HOST:]PORT";
    setting.telnet = true; // a caller who connects to us is a telnet client unless told otherwise
    return {};
}

bool openListen(const LineSetting& setting, LineFds& fds, std::string& why,
                const LineWaiting& waiting) {
    int fd = acceptOne(setting, why, waiting);
    if (fd < 0) return false;
    fds = {fd, fd, true};
    return true;
}

std::string parseTty(const std::string& device, LineSetting& setting) {
    setting.device = device;
    if (setting.device.empty()) return "tty: needs a device";
    struct stat st;
    if (stat(setting.device.c_str(), &st) != 0) return setting.device + ": " + std::strerror(errno);
    if (!S_ISCHR(st.st_mode)) return setting.device + " is not a character device";
    return {};
}

bool openTty(const LineSetting& setting, LineFds& fds, std::string& why, const LineWaiting&) {
    int fd = open(setting.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = setting.device + ": " + std::strerror(errno);
        return false;
    }
    if (!isatty(fd)) {
        why = setting.device + " is not a terminal";
        close(fd);
        return false;
    }
    fds = {fd, fd, true};
    return true;
}

} // namespace

// One row per kind of line: a prefix that ends in a colon takes the rest of the kind as its
// argument, any other is the whole kind. The help text and the refusal list them in this order.
struct LineKind {
    std::string_view prefix;
    std::string_view form, meaning; // for --help and the refusal
    std::string (*parse)(const std::string& argument, LineSetting& setting);
    bool (*open)(const LineSetting& setting, LineFds& fds, std::string& why,
                 const LineWaiting& waiting);
};

namespace {

constexpr LineKind lineKinds[] = {
    {"stdio", "stdio", "the caller on standard input/output", parseStdio, openStdio},
    {"fd:", "fd:N", "an inherited descriptor", parseFd, openFd},
    {"tcp:", "tcp:HOST:PORT", "connect to a host that listens", parseTcp, openTcp},
    {"listen:", "listen:[HOST:]PORT", "accept one caller first", parseListen, openListen},
    {"tty:", "tty:DEVICE", "a serial device", parseTty, openTty},
};

const LineKind* kindOf(std::string_view kind) {
    for (const LineKind& row : lineKinds)
        if (row.prefix.ends_with(':') ? kind.starts_with(row.prefix) : kind == row.prefix)
            return &row;
    return nullptr;
}

// The options after the kind. One that ends in '=' takes the rest of the option as its value.
struct OptionsGiven {
    bool telnet = false, raw = false;
};
struct LineOption {
    std::string_view name, form;
    std::string (*apply)(const std::string& value, LineSetting& setting, OptionsGiven& given);
};

constexpr LineOption lineOptions[] = {
    {"telnet", "telnet",
     [](const std::string&, LineSetting& s, OptionsGiven& given) {
         given.telnet = s.telnet = true;
         return std::string();
     }},
    {"raw", "raw",
     [](const std::string&, LineSetting& s, OptionsGiven& given) {
         given.raw = true;
         s.telnet = false;
         return std::string();
     }},
    {"pace", "pace",
     [](const std::string&, LineSetting& s, OptionsGiven&) {
         s.pace = true;
         return std::string();
     }},
    {"lock=", "lock=RATE",
     [](const std::string& value, LineSetting& s, OptionsGiven&) {
         unsigned long rate;
         if (!parseNumber(value, 4000000, rate) || rate < 50)
             return std::string("lock= needs a rate of 50 or more");
         s.lockRate = static_cast<std::uint32_t>(rate);
         return std::string();
     }},
    {"utf8", "utf8",
     [](const std::string&, LineSetting& s, OptionsGiven&) {
         s.utf8 = Utf8Mode::On;
         return std::string();
     }},
    {"utf8=", "utf8=auto",
     [](const std::string& value, LineSetting& s, OptionsGiven&) {
         if (value != "auto") return std::string("utf8= takes auto");
         s.utf8 = Utf8Mode::Auto;
         return std::string();
     }},
};

const LineOption* optionOf(std::string_view option) {
    for (const LineOption& row : lineOptions)
        if (row.name.ends_with('=') ? option.starts_with(row.name) : option == row.name)
            return &row;
    return nullptr;
}

std::string kindsList() {
    std::string list;
    for (const LineKind& row : lineKinds)
        list += (list.empty() ? "" : ", ") + std::string(row.form);
    return list;
}

} // namespace

std::string lineParse(const std::string& value, LineSetting& setting) {
    setting = LineSetting{};
    // Options come after the first comma; a device path never holds one in practice.
    auto comma = value.find(',');
    std::string kind = value.substr(0, comma);
    std::string options = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    setting.kind = kindOf(kind);
    if (!setting.kind) return "unknown line \"" + kind + "\" (" + kindsList() + ")";
    std::string why = setting.kind->parse(kind.substr(setting.kind->prefix.size()), setting);
    if (!why.empty()) return why;
    OptionsGiven given;
    while (!options.empty()) {
        auto next = options.find(',');
        std::string option = options.substr(0, next);
        options = next == std::string::npos ? std::string() : options.substr(next + 1);
        const LineOption* row = optionOf(option);
        if (!row) return "unknown option \"" + option + "\" (" + lineOptionsList() + ")";
        why = row->apply(option.substr(row->name.size()), setting, given);
        if (!why.empty()) return why;
    }
    if (given.raw && given.telnet) return "telnet and raw cannot both be given";
    return {};
}

SerialLine* lineOpen(const LineSetting& setting, std::string& why, const LineWaiting& waiting) {
    LineFds fds;
    if (!setting.kind) {
        why = "no line";
        return nullptr;
    }
    if (!setting.kind->open(setting, fds, why, waiting)) return nullptr;
    auto* line = new HostLine(setting, fds.in, fds.out, fds.own);
    line->start();
    return line;
}

bool lineLend(SerialLine* line, int& in, int& out) {
    return line != nullptr && static_cast<HostLine*>(line)->lend(in, out);
}

bool lineLentCarrier(SerialLine* line) {
    return line != nullptr && static_cast<HostLine*>(line)->lentCarrier();
}

void lineTakeBack(SerialLine* line) {
    if (line != nullptr) static_cast<HostLine*>(line)->takeBack();
}

bool lineTranslatesUtf8(const SerialLine* line) {
    return line != nullptr && static_cast<const HostLine*>(line)->translatesUtf8();
}

bool lineStartUtf8(SerialLine* line) {
    return line != nullptr && static_cast<HostLine*>(line)->startUtf8();
}

void lineClose(SerialLine* line) {
    auto* host = static_cast<HostLine*>(line);
    if (!host) return;
    host->finish();
    delete host;
}

bool lineUsesStdio(const std::string& value) {
    const LineKind* kind = kindOf(std::string_view(value).substr(0, value.find(',')));
    return kind && kind->open == openStdio;
}

bool lineStandardErrorIsCaller(bool stdioLine) {
    auto sameFile = [](int a, int b) {
        struct stat sa {};
        struct stat sb {};
        return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    };
    return stdioLine &&
           (sameFile(STDOUT_FILENO, STDERR_FILENO) || sameFile(STDIN_FILENO, STDERR_FILENO));
}

std::string lineKindsHelp(std::string_view indent) {
    std::size_t width = 0;
    for (const LineKind& row : lineKinds)
        width = std::max(width, row.form.size() + 1);
    std::string help;
    for (const LineKind& row : lineKinds) {
        help += indent;
        help += row.form;
        help.append(width - row.form.size(), ' ');
        help += row.meaning;
        help += '\n';
    }
    return help;
}

std::string lineOptionsList() {
    std::string list;
    for (const LineOption& row : lineOptions)
        list += (list.empty() ? "" : ", ") + std::string(row.form);
    return list;
}

#include "platform/fossil.h"

#include <array>

#include "platform/machine.h"

namespace {

// The functions of the service, AH of the call.
enum class Function : std::uint8_t {
    SetRate = 0x00,
    Transmit = 0x01, // waits for room
    Receive = 0x02,  // waits for a byte while there is carrier
    Status = 0x03,
    Initialise = 0x04,
    Deinitialise = 0x05,
    SetDtr = 0x06,      // AL 0 lowers DTR, 1 raises it
    FlushOutput = 0x08, // waits until the output has gone
    PurgeOutput = 0x09,
    PurgeInput = 0x0A,
};
// The answer of function 04h: BH the revision of the FOSSIL interface, BL the highest function.
constexpr std::uint8_t fossilRevision = 5;
constexpr Function highestFunction = Function::PurgeInput;

// Line status (AH) and modem status (AL) bits of function 03h.
constexpr std::uint8_t statusDataReady = 0x01;
constexpr std::uint8_t statusRoom = 0x20;  // the output buffer has room
constexpr std::uint8_t statusEmpty = 0x40; // the output buffer is empty
constexpr std::uint8_t statusTimeout = 0x80;
constexpr std::uint8_t modemAlwaysSet = 0x08; // bit 3 of AL is always set
constexpr std::uint8_t modemCarrier = 0x80;

// The rate codes of function 00h, bits 7-5 of AL.
constexpr std::uint32_t rateOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
// The 8250 line-control bits of its parity field, bits 4-3 of AL: none, odd, none, even.
constexpr std::uint8_t lcrParityEnable = 0x08, lcrEvenParity = 0x10;
constexpr std::uint8_t lcrOfParity[4] = {0, lcrParityEnable, 0, lcrParityEnable | lcrEvenParity};

constexpr std::size_t bufferSize = 4096;

// The indices come first: a pump looks at them at every machine point, the bytes only when
// there is something to move.
struct Ring {
    std::size_t head = 0, count = 0;
    std::array<std::uint8_t, bufferSize> bytes;
    bool full() const { return count == bufferSize; }
    bool empty() const { return count == 0; }
    void push(std::uint8_t b) {
        bytes[(head + count) % bufferSize] = b;
        ++count;
    }
    std::uint8_t pop() {
        std::uint8_t b = bytes[head];
        head = (head + 1) % bufferSize;
        --count;
        return b;
    }
    void clear() { head = count = 0; }
};

struct FossilPort {
    SerialLine* line = nullptr;
    Uart8250* uart = nullptr;
    bool claimed = false; // initialised once: from then on the service owns the line's input
    Ring in, out;
    // What a pump could do now: hand on queued output, or take input there is room for.
    bool due() const { return !out.empty() || (claimed && !in.full() && line->inputWaiting()); }
};
FossilPort ports[4];

FossilPort* portOf(const Registers& r) {
    if (r.dx >= 4 || !ports[r.dx].line) return nullptr;
    return &ports[r.dx];
}

void pump(FossilPort& p) {
    // The line's own flag says whether a receive could give anything: most pumps find nothing.
    std::uint8_t b;
    if (p.claimed && p.line->inputWaiting())
        while (!p.in.full() && p.line->receive(b))
            p.in.push(b);
    while (!p.out.empty() && p.line->canSend())
        p.line->send(p.out.pop());
}

std::uint16_t status(FossilPort* p) {
    if (!p) return (statusRoom | statusEmpty) << 8 | modemAlwaysSet;
    std::uint8_t line = 0;
    if (!p->in.empty()) line |= statusDataReady;
    if (!p->out.full()) line |= statusRoom;
    if (p->out.empty()) line |= statusEmpty;
    std::uint8_t modem = modemAlwaysSet | (p->line->carrier() ? modemCarrier : 0);
    return static_cast<std::uint16_t>(line << 8 | modem);
}

// From initialisation to deinitialisation the service has the line's input; a byte the UART
// had already received is the service's first.
void claim(FossilPort& p) {
    if (p.claimed) return;
    p.claimed = true;
    machineWantPoint(); // the line may hold input already
    if (!p.uart) return;
    uartModelFeedReceiver(*p.uart, false);
    std::uint8_t b;
    if (!p.in.full() && uartModelTakeReceived(*p.uart, b)) p.in.push(b);
}

void release(FossilPort& p) {
    p.claimed = false;
    if (p.uart) uartModelFeedReceiver(*p.uart, true);
}

void setRate(FossilPort& p, std::uint8_t al) {
    // Word length and stop bits sit where the 8250 has them; the parity field does not.
    auto lcr = static_cast<std::uint8_t>((al & 0x07) | lcrOfParity[(al >> 3) & 3]);
    p.line->setFormat(rateOfCode[al >> 5], lcr);
}

void transmit(FossilPort& p, std::uint8_t byte) {
    while (p.out.full()) {
        pump(p);
        if (p.out.full()) machineTest();
    }
    // Behind nothing queued, a byte the line can take goes at once.
    if (p.out.empty() && p.line->canSend()) {
        p.line->send(byte);
    } else {
        p.out.push(byte);
        pump(p);
        if (!p.out.empty()) machineWantPoint();
    }
    machineNoteActivity();
}

// A byte the line already holds counts even once the carrier has gone; with neither, the
// caller gets the time-out at once.
bool receive(FossilPort& p, std::uint8_t& byte) {
    claim(p);
    pump(p);
    while (p.in.empty() && p.line->carrier()) {
        machineTest();
        pump(p);
    }
    if (p.in.empty()) return false;
    if (p.in.full()) machineWantPoint(); // room again for what the line holds
    byte = p.in.pop();
    return true;
}

void flushOutput(FossilPort& p) {
    while (!p.out.empty()) {
        pump(p);
        if (!p.out.empty()) machineTest();
    }
}

} // namespace

void fossilServiceReset(SerialLine* const lines[4], Uart8250* const uarts[4]) {
    for (int i = 0; i < 4; ++i) {
        ports[i].line = lines[i];
        ports[i].uart = uarts[i];
        ports[i].claimed = false;
        ports[i].in.clear();
        ports[i].out.clear();
    }
    machineWantPoint();
}

bool fossilServicePump() {
    bool left = false;
    for (FossilPort& p : ports) {
        if (!p.line || !p.due()) continue;
        pump(p);
        left = left || p.due();
    }
    return left;
}

void fossilService(Registers& r) {
    FossilPort* p = portOf(r);
    switch (static_cast<Function>(r.ah())) {
    case Function::SetRate:
        if (p) setRate(*p, r.al());
        r.ax = status(p);
        return;
    case Function::Transmit:
        if (p) transmit(*p, r.al());
        r.ax = status(p);
        return;
    case Function::Receive: {
        std::uint8_t byte = 0;
        r.ax = p && receive(*p, byte) ? byte : statusTimeout << 8;
        return;
    }
    case Function::Status:
        // A plain machine point: the key wait around it tests the keyboard, which does the
        // idle wait, so a pass costs the same with either driver.
        if (p) pump(*p);
        r.ax = status(p);
        return;
    case Function::Initialise:
        if (!p) return; // nothing wired: no answer
        claim(*p);
        r.ax = fossilSignature;
        r.bx = static_cast<std::uint16_t>(fossilRevision << 8 | static_cast<int>(highestFunction));
        return;
    case Function::Deinitialise: // the input goes back to the UART; DTR stays as it is
        if (p) release(*p);
        return;
    case Function::SetDtr:
        if (p) p->line->setModemControl(r.al() != 0, true); // RTS stays up
        return;
    case Function::FlushOutput:
        if (p) flushOutput(*p);
        return;
    case Function::PurgeOutput:
        if (p) p->out.clear();
        return;
    case Function::PurgeInput:
        if (p) {
            p->in.clear();
            machineWantPoint(); // room again for what the line holds
        }
        return;
    }
}

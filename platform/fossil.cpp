#include "platform/fossil.h"

#include "platform/machine.h"

namespace {

constexpr std::size_t bufferSize = 4096;

// Line status (AH) and modem status (AL) bits of function 03h.
constexpr std::uint8_t statusDataReady = 0x01;
constexpr std::uint8_t statusRoom = 0x20;  // the output buffer has room
constexpr std::uint8_t statusEmpty = 0x40; // the output buffer is empty
constexpr std::uint8_t statusTimeout = 0x80;
constexpr std::uint8_t modemAlwaysSet = 0x08; // bit 3 of AL is always set
constexpr std::uint8_t modemCarrier = 0x80;

// A ring over storage of its own kept apart: the pump tests every port at every machine point,
// and with the bytes inline each port's state would sit pages away from the next one's.
struct Ring {
    std::uint8_t* data;
    std::size_t head = 0, count = 0;
    bool full() const { return count == bufferSize; }
    bool empty() const { return count == 0; }
    void push(std::uint8_t b) {
        data[(head + count) % bufferSize] = b;
        ++count;
    }
    std::uint8_t pop() {
        std::uint8_t b = data[head];
        head = (head + 1) % bufferSize;
        --count;
        return b;
    }
    void clear() { head = count = 0; }
};

std::uint8_t inBytes[4][bufferSize], outBytes[4][bufferSize];

struct FossilPort {
    SerialLine* line = nullptr;
    Uart8250* uart = nullptr;
    bool claimed = false; // initialised once: from then on the service owns the line's input
    Ring in, out;
};
FossilPort ports[4] = {{nullptr, nullptr, false, {inBytes[0]}, {outBytes[0]}},
                       {nullptr, nullptr, false, {inBytes[1]}, {outBytes[1]}},
                       {nullptr, nullptr, false, {inBytes[2]}, {outBytes[2]}},
                       {nullptr, nullptr, false, {inBytes[3]}, {outBytes[3]}}};
// The ports with a line behind them, for the pump.
FossilPort* wiredPorts[4] = {};
int wiredCount = 0;

// The rate codes of function 00h, bits 7-5 of AL.
constexpr std::uint32_t rateOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

FossilPort* portOf(const Registers& r) {
    if (r.dx >= 4 || !ports[r.dx].line) return nullptr;
    return &ports[r.dx];
}

void noteOutput() {
    bool waiting = false;
    for (int i = 0; i < wiredCount; ++i)
        waiting = waiting || !wiredPorts[i]->out.empty();
    fossilOutputWaiting = waiting;
    if (waiting) machineWantPoint();
}

void noteClaims() {
    fossilClaimedCount = 0;
    for (int i = 0; i < wiredCount; ++i)
        if (wiredPorts[i]->claimed) fossilClaimedLines[fossilClaimedCount++] = wiredPorts[i]->line;
    machineWantPoint();
}

void pump(FossilPort& p) {
    // The line's own flag says whether a receive could give anything: most pumps find nothing.
    std::uint8_t b;
    if (p.claimed && p.line->inputWaiting())
        while (!p.in.full() && p.line->receive(b))
            p.in.push(b);
    if (p.out.empty()) return;
    while (!p.out.empty() && p.line->canSend())
        p.line->send(p.out.pop());
    noteOutput();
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
    noteClaims();
    if (!p.uart) return;
    uartModelFeedReceiver(*p.uart, false);
    std::uint8_t b;
    if (!p.in.full() && uartModelTakeReceived(*p.uart, b)) p.in.push(b);
}

void release(FossilPort& p) {
    p.claimed = false;
    noteClaims();
    if (p.uart) uartModelFeedReceiver(*p.uart, true);
}

} // namespace

bool fossilOutputWaiting = false;
SerialLine* fossilClaimedLines[4] = {};
int fossilClaimedCount = 0;

void fossilServiceReset(SerialLine* const lines[4], Uart8250* const uarts[4]) {
    for (int i = 0; i < 4; ++i) {
        ports[i].line = lines[i];
        ports[i].uart = uarts[i];
        ports[i].claimed = false;
        ports[i].in.clear();
        ports[i].out.clear();
    }
    wiredCount = 0;
    for (auto& p : ports)
        if (p.line) wiredPorts[wiredCount++] = &p;
    noteOutput();
    noteClaims();
}

void fossilPumpPorts() {
    for (int i = 0; i < wiredCount; ++i) {
        FossilPort& p = *wiredPorts[i];
        if ((p.claimed && p.line->inputWaiting()) || !p.out.empty()) pump(p);
    }
}

void fossilService(Registers& r) {
    FossilPort* p = portOf(r);
    switch (r.ah()) {
    case 0x00: // set rate and format
        if (p) {
            std::uint8_t al = r.al();
            std::uint8_t parity = (al >> 3) & 3;
            std::uint8_t lcr = static_cast<std::uint8_t>((al & 0x07) | (parity == 1   ? 0x08
                                                                        : parity == 3 ? 0x18
                                                                                      : 0x00));
            p->line->setFormat(rateOfCode[al >> 5], lcr);
        }
        r.ax = status(p);
        return;
    case 0x01: // transmit, waiting for room
        if (p) {
            while (p->out.full()) {
                pump(*p);
                if (p->out.full()) machineTest();
            }
            // Behind nothing queued, a byte the line can take goes at once.
            if (p->out.empty() && p->line->canSend()) {
                p->line->send(r.al());
            } else {
                p->out.push(r.al());
                pump(*p);
            }
            machineNoteActivity();
        }
        r.ax = status(p);
        return;
    case 0x02: // receive, waiting for a byte
        if (p) {
            claim(*p);
            while (p->in.empty() && p->line->carrier()) {
                pump(*p);
                if (p->in.empty()) machineTest();
            }
        }
        if (!p || p->in.empty()) {
            r.ax = statusTimeout << 8;
            return;
        }
        r.ax = p->in.pop();
        return;
    case 0x03: // status
        // A plain machine point: the key wait around it tests the keyboard, which does the
        // idle wait, so a pass costs the same with either driver.
        if (p) pump(*p);
        r.ax = status(p);
        return;
    case 0x04:          // initialise
        if (!p) return; // nothing wired: no answer
        claim(*p);
        r.ax = fossilSignature;
        r.bx = 0x051B; // revision 5, functions up to 1Bh
        return;
    case 0x05: // deinitialise: the input goes back to the UART; DTR stays as it is
        if (p) release(*p);
        return;
    case 0x08: // wait until the output has gone
        if (p) {
            while (!p->out.empty()) {
                pump(*p);
                if (!p->out.empty()) machineTest();
            }
        }
        return;
    case 0x09:
        if (p) p->out.clear();
        noteOutput();
        return;
    case 0x0A:
        if (p) p->in.clear();
        return;
    default: return;
    }
}

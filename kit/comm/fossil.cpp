#include "kit/comm/fossil.h"

#include "platform/cpu.h"

namespace {

constexpr std::uint8_t fossilInterrupt = 0x14;
// The FOSSIL functions the kit calls, AH of interrupt 14h.
enum class Function : std::uint8_t {
    SetRate = 0x00,
    Transmit = 0x01, // waits for room
    Receive = 0x02,  // waits for a byte
    Status = 0x03,
    Initialise = 0x04,
    Deinitialise = 0x05,
    SetDtr = 0x06,      // AL 0 lowers DTR: the modem hangs up
    FlushOutput = 0x08, // waits until all queued output is sent
    PurgeOutput = 0x09,
};
constexpr std::uint16_t fossilAnswer = 0x1954;
constexpr std::uint8_t eightNoneOne = 0x03;
constexpr std::uint8_t dataAvailable = 0x01; // AH of function 03h
constexpr std::uint8_t outputRoom = 0x20;    // ... the output buffer has room
constexpr std::uint8_t outputEmpty = 0x40;   // ... the output buffer is empty
constexpr std::uint8_t carrierDetect = 0x80; // AL of function 03h

// Every call names its function in AH and the port in DX; nothing else is set unless given, so
// BX is 0000h in every call, the initialisation's included.
Registers call(Function function, std::uint8_t al = 0) {
    Registers r;
    r.setAh(static_cast<std::uint8_t>(function));
    r.setAl(al);
    r.dx = fossilPort;
    cpuIntr(fossilInterrupt, r);
    return r;
}

// Whether the output buffer had room after the last transmit: only the kit fills the buffer, so
// room then is room still, and a byte a transmit is asked for costs one call, not two.
bool roomAfterSend = false;

} // namespace

std::uint16_t fossilPort = 0;

std::uint8_t fossilRateByte(std::uint16_t rate) {
    // Bits 7-5 carry the FOSSIL's rate code; 000 is 19200, so every rate not listed gets 19200.
    std::uint8_t code = 0;
    switch (rate) {
    case 300: code = 2; break;
    case 1200: code = 4; break;
    case 2400: code = 5; break;
    case 4800: code = 6; break;
    case 9600: code = 7; break;
    default: code = 0; break;
    }
    return static_cast<std::uint8_t>(code << 5 | eightNoneOne);
}

void fossilSetRate(std::uint16_t rate) {
    call(Function::SetRate, fossilRateByte(rate));
}

void fossilSend(std::uint8_t ch) {
    roomAfterSend = (call(Function::Transmit, ch).ah() & outputRoom) != 0;
}

bool fossilOutputRoom() {
    if (roomAfterSend) return true;
    return roomAfterSend = (call(Function::Status).ah() & outputRoom) != 0;
}

bool fossilOutputEmpty() {
    return (call(Function::Status).ah() & outputEmpty) != 0;
}

bool fossilReceive(std::uint8_t& ch) {
    // Function 02h waits for a byte, so it is asked only when the status says one is there.
    if (!(call(Function::Status).ah() & dataAvailable)) {
        ch = 0;
        return false;
    }
    ch = call(Function::Receive).al();
    return true;
}

bool fossilCharReady() {
    return (call(Function::Status).ah() & dataAvailable) != 0;
}

bool fossilCarrier() {
    return (call(Function::Status).al() & carrierDetect) != 0;
}

bool fossilInit() {
    // BX = 0000h: no control-C flag byte for the FOSSIL to set.
    return call(Function::Initialise).ax == fossilAnswer;
}

void fossilDeinit() {
    roomAfterSend = false;
    call(Function::Deinitialise);
}

void fossilSetDtr(bool on) {
    call(Function::SetDtr, on ? 1 : 0);
}

void fossilFlushOutput() {
    call(Function::FlushOutput);
}

void fossilPurgeOutput() {
    call(Function::PurgeOutput);
}

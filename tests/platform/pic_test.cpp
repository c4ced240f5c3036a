// The 8259 model with 8250s as its devices: COM1 and COM3 share IRQ 4.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/ioport.h"
#include "platform/pic.h"
#include "platform/uart8250.h"
#include "tests/serial_fixtures.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint16_t com3 = 0x3E8;

int requests = 0;
// Acknowledges at the 8259 and leaves the UARTs alone, so their lines stay as they are.
void countingHandler(Registers&) {
    ++requests;
    ioOut(picCommandPort, picEoi);
}

struct PicTest : ::testing::Test {
    void SetUp() override {
        startMachineWithLines({"", "", "", ""});
        requests = 0;
        setIntVec(0x0C, countingHandler);
        ioOut(picDataPort, static_cast<std::uint8_t>(ioIn(picDataPort) & ~0x10));
        for (std::uint16_t base : {com1, com3})
            ioOut(base + uartMcr, mcrOut2);
    }
};

// A port with nothing wired has an empty holding register, so its transmit source, and with it
// its interrupt line, follows IER bit 1.
void drive(std::uint16_t base, bool high) {
    ioOut(base + uartIer, high ? ierThri : 0);
}

TEST_F(PicTest, ASharedLineLatchesEachRisingEdgeOnce) {
    struct Step {
        std::uint16_t base;
        bool high;
        int requests; // handler runs so far
    } steps[] = {
        {com1, true, 1},  // the line rises
        {com3, true, 1},  // already high: no edge
        {com1, false, 1}, // COM3 still holds it high
        {com1, true, 1},  //
        {com1, false, 1}, //
        {com3, false, 1}, // both down: the line falls
        {com3, true, 2},  // the second rising edge, once
        {com1, true, 2},  //
    };
    for (const Step& step : steps) {
        drive(step.base, step.high);
        EXPECT_EQ(requests, step.requests)
            << (step.base == com1 ? "COM1 " : "COM3 ") << (step.high ? "up" : "down");
    }
}

} // namespace

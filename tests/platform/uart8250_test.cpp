// The 8250 and 8259 models at register level, with a socket caller on COM1.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/ioport.h"
#include "platform/pic.h"
#include "platform/serial.h"
#include "platform/uart8250.h"
#include "tests/serial_fixtures.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint16_t com2 = 0x2F8;

std::uint8_t in(std::uint16_t offset, std::uint16_t base = com1) {
    return ioIn(static_cast<std::uint16_t>(base + offset));
}
void out(std::uint16_t offset, std::uint8_t v, std::uint16_t base = com1) {
    ioOut(static_cast<std::uint16_t>(base + offset), v);
}

int handlerRuns = 0;
// Acknowledges at the 8259 but leaves the UART's source alone: the line stays high.
void eoiOnlyHandler(Registers&) {
    ++handlerRuns;
    ioOut(picCommandPort, picEoi);
}

struct Uart8250Test : ::testing::Test {
    SocketCaller caller;
    void SetUp() override {
        startMachineWithLines({caller.comLine(), "", "", ""});
        handlerRuns = 0;
    }
    void unmaskIrq4() { ioOut(picDataPort, static_cast<std::uint8_t>(ioIn(picDataPort) & ~0x10)); }
    void receiveOne(const std::string& byte) {
        caller.send(byte);
        ASSERT_TRUE(pointsUntil([] { return (in(uartLsr)&lsrDr) != 0; }));
    }
};

TEST_F(Uart8250Test, IirShowsTheHighestEnabledSource) {
    // Rows: what is pending is set up by the steps; IIR reports by priority among enabled ones.
    receiveOne("x");
    struct Row {
        std::uint8_t ier;
        std::uint8_t iir;
    } rows[] = {
        {0x00, iirNoInt},                    // nothing enabled
        {ierThri, iirThri},                  // holding register empty
        {ierRdi | ierThri, iirRdi},          // received data outranks transmit
        {ierMsi, iirNoInt},                  // no modem change
        {ierRdi | ierThri | ierMsi, iirRdi}, //
    };
    for (const Row& row : rows) {
        out(uartIer, 0); // from 0, so that enabling the transmit source raises it
        out(uartIer, row.ier);
        EXPECT_EQ(in(uartIir), row.iir) << "IER " << int(row.ier);
    }
    out(uartIer, ierRdi | ierThri);
    EXPECT_EQ(in(uartRbr), 'x');
    EXPECT_EQ(in(uartIir), iirThri); // data taken: the transmit source shows next
}

TEST_F(Uart8250Test, TransmitSourceRulesAndNoFifo) {
    out(uartFcr, 0xC7); // a 16450 ignores the FIFO control register
    EXPECT_EQ(in(uartIir), iirNoInt);
    out(uartIer, ierThri); // 0 -> 1 with the holding register empty: raised at once
    EXPECT_EQ(in(uartIir), iirThri);
    EXPECT_EQ(in(uartIir), iirNoInt); // the read that reported it cleared it
    out(uartThr, 'A');                // a byte leaves the holding register: raised again
    EXPECT_EQ(in(uartLsr) & (lsrThre | lsrTemt), lsrThre | lsrTemt);
    out(uartIer, 0); // clearing IER bit 1 clears it
    out(uartIer, ierMsi);
    EXPECT_EQ(in(uartIir), iirNoInt);
    out(uartIer, ierThri); // enabled again, holding register still empty
    EXPECT_EQ(in(uartIir)&0xC0, 0);
    EXPECT_EQ(collect(caller.peer, 1), "A");
}

TEST_F(Uart8250Test, OnlyAChangeOfIerBit1RaisesTheTransmitSource) {
    // Rows in order, the holding register empty throughout: IER as written, IIR read after it
    // (a read that reports 02h takes the source).
    struct Row {
        std::uint8_t ier;
        std::uint8_t iir;
    } rows[] = {
        {ierThri, iirThri},           // 0 -> 1: raised
        {ierThri, iirNoInt},          // rewritten with bit 1 set: nothing new
        {ierThri | ierRdi, iirNoInt}, // other bits change, bit 1 stays: nothing new
        {ierRdi, iirNoInt},           // 1 -> 0
        {ierThri | ierMsi, iirThri},  // 0 -> 1 again: raised
    };
    for (const Row& row : rows) {
        out(uartIer, row.ier);
        EXPECT_EQ(in(uartIir), row.iir) << "IER " << int(row.ier);
    }
}

TEST_F(Uart8250Test, TakingTheReceivedByteForTheFossilClearsItsSource) {
    setIntVec(0x0C, eoiOnlyHandler);
    unmaskIrq4();
    out(uartMcr, mcrOut2);
    out(uartIer, ierRdi);
    receiveOne("r");
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(in(uartIir), iirRdi);
    std::uint8_t byte = 0;
    ASSERT_TRUE(uartModelTakeReceived(*serialWired[0], byte));
    EXPECT_EQ(byte, 'r');
    EXPECT_EQ(in(uartLsr)&lsrDr, 0);
    EXPECT_EQ(in(uartIir), iirNoInt);
    // The line went low with the source, so the next byte is a fresh edge.
    caller.send("s");
    EXPECT_TRUE(pointsUntil([] { return handlerRuns == 2; }));
    EXPECT_EQ(in(uartRbr), 's');
}

TEST_F(Uart8250Test, ReceiveRegisterAndLineStatus) {
    receiveOne("q");
    out(uartIer, ierRdi);
    EXPECT_EQ(in(uartIir), iirRdi);
    EXPECT_EQ(in(uartLsr)&lsrDr, lsrDr);
    EXPECT_EQ(in(uartRbr), 'q');
    EXPECT_EQ(in(uartLsr)&lsrDr, 0);
    EXPECT_EQ(in(uartIir), iirNoInt);
    // Bytes from the host wait in the line until the register is free: a reader that takes each
    // as it comes sees none overrun, however long the stream.
    std::string sent;
    for (int i = 0; i < 1000; ++i)
        sent.push_back(static_cast<char>('0' + i % 43));
    caller.send(sent);
    std::string got;
    std::uint8_t lsrSeen = 0;
    ASSERT_TRUE(pointsUntil([&] {
        std::uint8_t lsr = in(uartLsr);
        lsrSeen |= lsr;
        if (lsr & lsrDr) got.push_back(static_cast<char>(in(uartRbr)));
        return got.size() == sent.size();
    }));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(lsrSeen & lsrOe, 0);
}

TEST_F(Uart8250Test, AByteUnreadForACharacterTimeIsOverrunAndLineStatusRanksFirst) {
    out(uartLcr, lcrDlab | 0x03); // 9600 8N1: a character is 1.04 ms
    out(uartDll, 12);
    out(uartDlm, 0);
    out(uartLcr, 0x03);
    out(uartIer, ierRdi | ierRlsi);
    receiveOne("a");
    std::uint32_t start = machineMillisOfDay();
    caller.send("b");
    // Machine points alone do not move the virtual clock: the next byte waits behind the
    // unread one for as long as no time passes.
    const SerialLine& line = *serialWired[0]->line;
    for (long i = 0; i < 100'000'000 && !line.inputWaiting(); ++i)
        machinePoint();
    ASSERT_TRUE(line.inputWaiting());
    for (int i = 0; i < 1000; ++i)
        machinePoint();
    EXPECT_EQ(in(uartIir), iirRdi);
    ASSERT_TRUE(pointsUntil([] { return in(uartIir) == iirRlsi; }));
    EXPECT_GE(machineMillisOfDay() - start, 2u); // more than a character time
    // Rows in order: the register read, what it gives, and IIR after it.
    struct Row {
        std::uint16_t offset;
        std::uint8_t value;
        std::uint8_t iir;
    } rows[] = {
        {uartLsr, lsrDr | lsrOe | lsrThre | lsrTemt, iirRdi}, // the read clears the overrun
        {uartLsr, lsrDr | lsrThre | lsrTemt, iirRdi},
        {uartRbr, 'b', iirNoInt}, // the newer byte came in over the older
        {uartLsr, lsrThre | lsrTemt, iirNoInt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(in(row.offset), row.value) << "offset " << row.offset;
        EXPECT_EQ(in(uartIir), row.iir) << "offset " << row.offset;
    }
}

TEST_F(Uart8250Test, CarrierAndItsDeltaInModemStatus) {
    EXPECT_EQ(in(uartMsr)&msrDcd, msrDcd);
    out(uartIer, ierMsi);
    caller.closePeer();
    ASSERT_TRUE(pointsUntil([] { return in(uartIir) == iirMsi; }));
    std::uint8_t msr = in(uartMsr);
    EXPECT_EQ(msr & msrDcd, 0);
    EXPECT_EQ(msr & msrDdcd, msrDdcd);
    EXPECT_EQ(in(uartMsr)&msrDeltas, 0); // the read cleared the deltas
    EXPECT_EQ(in(uartIir), iirNoInt);
}

TEST_F(Uart8250Test, DivisorLatchAndLineControl) {
    out(uartLcr, lcrDlab | 0x03);
    out(uartDll, 0x30);
    out(uartDlm, 0x00);
    EXPECT_EQ(in(uartDll), 0x30);
    EXPECT_EQ(in(uartDlm), 0x00);
    out(uartLcr, 0x1B);
    EXPECT_EQ(in(uartLcr), 0x1B);
    out(uartIer, ierMsi); // offset 1 is IER again
    EXPECT_EQ(in(uartIer), ierMsi);
    out(uartScr, 0x5A);
    EXPECT_EQ(in(uartScr), 0x5A);
}

TEST_F(Uart8250Test, Out2GatesTheInterruptLineAndEdgesLatch) {
    unmaskIrq4();
    cpuDisableInterrupts();
    out(uartIer, ierThri); // pending, but OUT2 is off
    EXPECT_EQ(picRequests() & 0x10, 0);
    out(uartMcr, mcrDtr | mcrRts | mcrOut2); // the line rises: latched
    EXPECT_EQ(picRequests() & 0x10, 0x10);
    cpuEnableInterrupts(); // delivered to the machine's default handler, which acknowledges
    EXPECT_EQ(picRequests() & 0x10, 0);
    EXPECT_EQ(picInService(), 0);
}

TEST_F(Uart8250Test, LineHighAcrossEoiRaisesNothingNew) {
    setIntVec(0x0C, eoiOnlyHandler);
    unmaskIrq4();
    out(uartMcr, mcrOut2);
    out(uartIer, ierThri);
    EXPECT_EQ(handlerRuns, 1);
    for (int i = 0; i < 100; ++i)
        machinePoint();
    EXPECT_EQ(handlerRuns, 1); // the line stayed high: no edge, no request
    out(uartIer, 0);           // a pulse of IER bit 1 makes a fresh edge
    out(uartIer, ierThri);
    EXPECT_EQ(handlerRuns, 2);
}

std::uint8_t iirInHandler = 0;
// Serves the transmit source with one byte, as a driver's handler does, and looks at IIR then.
void sendOneHandler(Registers&) {
    ++handlerRuns;
    if (in(uartIir) == iirThri) out(uartThr, 'Q');
    iirInHandler = in(uartIir);
    out(uartIer, 0);
    ioOut(picCommandPort, picEoi);
}

int polls = 0;
// A polled driver inside a handler: two bytes, each after the holding register is empty.
void pollingHandler(Registers&) {
    ++handlerRuns;
    out(uartIer, 0);
    for (char c : {'P', 'Q'}) {
        while (!(in(uartLsr)&lsrThre) && polls < 1000)
            ++polls;
        out(uartThr, static_cast<std::uint8_t>(c));
    }
    ioOut(picCommandPort, picEoi);
}

TEST_F(Uart8250Test, HandlerPollingTheLineStatusSeesTheByteLeave) {
    setIntVec(0x0C, pollingHandler);
    unmaskIrq4();
    out(uartMcr, mcrOut2);
    out(uartIer, ierThri);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_LT(polls, 1000);
    EXPECT_EQ(collect(caller.peer, 2), "PQ");
}

TEST_F(Uart8250Test, ByteWrittenInAHandlerLeavesAfterIt) {
    setIntVec(0x0C, sendOneHandler);
    unmaskIrq4();
    out(uartMcr, mcrOut2);
    out(uartIer, ierThri);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(iirInHandler, iirNoInt); // still held while the handler runs: no new source
    machinePoint();
    EXPECT_EQ(in(uartLsr) & (lsrThre | lsrTemt), lsrThre | lsrTemt); // gone at the next point
    EXPECT_EQ(picRequests() & 0x10, 0);                              // and no second request
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(collect(caller.peer, 1), "Q");
}

TEST_F(Uart8250Test, MaskedLineLatchesNothing) {
    setIntVec(0x0C, eoiOnlyHandler);
    EXPECT_EQ(picMask() & 0x10, 0x10); // masked as DOS leaves it
    out(uartMcr, mcrOut2);
    out(uartIer, ierThri);
    EXPECT_EQ(picRequests() & 0x10, 0);
    unmaskIrq4(); // still high, but no edge since it was unmasked
    for (int i = 0; i < 10; ++i)
        machinePoint();
    EXPECT_EQ(handlerRuns, 0);
}

TEST_F(Uart8250Test, EoiClearsTheHighestInServiceAndIsIgnoredWithNone) {
    ioOut(picCommandPort, picEoi); // nothing in service
    EXPECT_EQ(picInService(), 0);
    setIntVec(0x0C, [](Registers&) { ++handlerRuns; }); // no EOI: IRQ 4 stays in service
    unmaskIrq4();
    out(uartMcr, mcrOut2);
    out(uartIer, ierThri);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(picInService(), 0x10);
    out(uartIer, 0);
    out(uartIer, ierThri); // a new edge waits while IRQ 4 is in service
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(picRequests() & 0x10, 0x10);
    ioOut(picCommandPort, picEoi);
    EXPECT_EQ(handlerRuns, 2);
}

TEST_F(Uart8250Test, UnwiredPortHasNoCarrierAndSwallowsOutput) {
    EXPECT_EQ(in(uartMsr, com2), 0);
    out(uartThr, 'z', com2);
    EXPECT_EQ(in(uartLsr, com2) & (lsrThre | lsrTemt), lsrThre | lsrTemt);
    EXPECT_EQ(in(uartLsr, com2) & lsrDr, 0);
}

} // namespace

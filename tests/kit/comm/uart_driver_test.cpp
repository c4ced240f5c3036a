// The kit's UART driver on the 8250 model: rings, IRQ hooking, divisors, line control, reopen.
#include <gtest/gtest.h>

#include "kit/comm/uart.h"
#include "platform/ioport.h"
#include "platform/pic.h"
#include "tests/serial_fixtures.h"

namespace {

std::uint16_t divisorOf(std::uint8_t port) {
    std::uint16_t base = uartBase[port];
    std::uint8_t lcr = ioIn(base + 3);
    ioOut(base + 3, lcr | 0x80);
    std::uint16_t divisor = static_cast<std::uint16_t>(ioIn(base) | ioIn(base + 1) << 8);
    ioOut(base + 3, lcr);
    return divisor;
}

struct UartDriverTest : ::testing::Test {
    SocketCaller com1, com3;
    void SetUp() override {
        startMachineWithLines({com1.comLine(), "", com3.comLine(), ""});
        uartInit();
    }
    void TearDown() override { uartCloseAll(); }
    void openCom1() {
        ASSERT_TRUE(uartOpen(1, 2048, 256));
        uartSetLine(1, 9600, 8, 'N', 1);
    }
};

TEST_F(UartDriverTest, ReceiveRingHolds2048AndDropsThe2049th) {
    openCom1();
    std::string sent;
    for (int i = 0; i < 2049; ++i)
        sent.push_back(static_cast<char>('A' + i % 26 + (i == 2048)));
    com1.send(sent);
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) == 0; }));
    // The line has handed over every byte: the 2049th came through the handler and was dropped.
    ASSERT_TRUE(pointsUntil([] { return (ioIn(0x3FD) & 0x01) == 0; }));
    for (int i = 0; i < 100; ++i)
        machineTest();
    EXPECT_EQ(uartRxFree(1), 0);
    EXPECT_TRUE(uartPort[1].portStatus & rxFull);
    std::string got;
    while (!(uartPort[1].portStatus & rxEmpty))
        got.push_back(static_cast<char>(uartReadChar(1)));
    EXPECT_EQ(got, sent.substr(0, 2048));
    EXPECT_EQ(uartReadChar(1), 0);
    EXPECT_EQ(uartRxFree(1), 2048);
}

TEST_F(UartDriverTest, AnOverrunIsServedAsLineStatusAndTheNewerByteKept) {
    openCom1();
    cpuDisableInterrupts(); // held off: the handler cannot take the first byte in time
    com1.send("ab");
    ASSERT_TRUE(pointsUntil([] { return ioIn(0x3FA) == 0x06; }));
    cpuEnableInterrupts();
    EXPECT_EQ(uartRxFree(1), 2047);
    EXPECT_EQ(uartReadChar(1), 'b');
    EXPECT_EQ(ioIn(0x3FD) & 0x03, 0); // nothing waiting, the overrun cleared
    EXPECT_EQ(ioIn(0x3FA), 0x01);
}

TEST_F(UartDriverTest, EmptyReceiveRing) {
    openCom1();
    EXPECT_EQ(uartRxFree(1), 2048);
    std::uint16_t head = uartPort[1].rxHead, tail = uartPort[1].rxTail;
    EXPECT_EQ(uartReadChar(1), 0);
    EXPECT_EQ(uartPort[1].rxHead, head);
    EXPECT_EQ(uartPort[1].rxTail, tail);
}

TEST_F(UartDriverTest, TransmitRingQueues256BeforeWaiting) {
    // Opened without uartSetLine: OUT2 is off, so nothing leaves and the ring only fills.
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    std::string sent;
    for (int i = 0; i < 256; ++i) {
        EXPECT_FALSE(uartPort[1].portStatus & txFull) << i;
        sent.push_back(static_cast<char>(i));
        uartWriteChar(1, static_cast<std::uint8_t>(i));
    }
    EXPECT_TRUE(uartPort[1].portStatus & txFull);
    // OUT2 on and a fresh edge: the handler sends the ring in order.
    ioOut(0x3FC, 0x0B);
    ioOut(0x3F9, 0x0D);
    ioOut(0x3F9, 0x0F);
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    EXPECT_EQ(collect(com1.peer, 256), sent);
}

TEST_F(UartDriverTest, SendsInOrderAndDrainReturns) {
    openCom1();
    std::string text = "The caller's screen, byte for byte: \xFF";
    text.push_back('\0');
    text += "\x1B[2J";
    for (char c : text)
        uartWriteChar(1, static_cast<std::uint8_t>(c));
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    EXPECT_TRUE(uartPort[1].portStatus & txEmpty);
    EXPECT_EQ(ioIn(0x3F9) & 0x02, 0); // the handler disarmed the transmit interrupt
    EXPECT_EQ(collect(com1.peer, text.size()), text);
}

TEST_F(UartDriverTest, DrainWithEmptyRingReturnsAtOnce) {
    openCom1();
    std::uint32_t before = machineMillisOfDay();
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    EXPECT_EQ(machineMillisOfDay(), before); // not one idle wait
}

TEST_F(UartDriverTest, Com1AndCom3HookIrq4Once) {
    InterruptHandler original = getIntVec(0x0C);
    std::uint8_t mask = picMask();
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    EXPECT_EQ(getIntVec(0x0C), uartInterrupt);
    EXPECT_EQ(savedVector[4], original);
    EXPECT_EQ(picMask() & 0x10, 0);
    ASSERT_TRUE(uartOpen(3, 2048, 256));
    EXPECT_EQ(savedVector[4], original); // not overwritten with the driver's own handler
    uartClose(1);
    EXPECT_EQ(getIntVec(0x0C), uartInterrupt);
    EXPECT_EQ(picMask() & 0x10, 0);
    uartClose(3);
    EXPECT_EQ(getIntVec(0x0C), original);
    EXPECT_EQ(picMask(), mask);
}

TEST_F(UartDriverTest, BothPortsOnIrq4Receive) {
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    uartSetLine(1, 2400, 8, 'N', 1);
    ASSERT_TRUE(uartOpen(3, 2048, 256));
    uartSetLine(3, 2400, 8, 'N', 1);
    com1.send("one");
    com3.send("three");
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) == 2045 && uartRxFree(3) == 2043; }));
    std::string a, b;
    for (int i = 0; i < 3; ++i)
        a.push_back(static_cast<char>(uartReadChar(1)));
    for (int i = 0; i < 5; ++i)
        b.push_back(static_cast<char>(uartReadChar(3)));
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "three");
}

TEST_F(UartDriverTest, Divisors) {
    struct Row {
        std::uint32_t rate;
        std::uint16_t divisor;
    } rows[] = {{300, 384}, {600, 192}, {1200, 96}, {2400, 48},   {4800, 24},
                {9600, 12}, {19200, 6}, {38400, 3}, {57600, 2},   {115200, 1},
                {0, 2304},  {49, 2304}, {50, 2304}, {1000000, 1}, {14400, 8}};
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    for (const Row& row : rows) {
        uartSetLine(1, row.rate, 8, 'N', 1);
        EXPECT_EQ(divisorOf(1), row.divisor) << row.rate;
    }
}

TEST_F(UartDriverTest, LineControlAndModemControl) {
    struct Row {
        std::uint8_t dataBits;
        char parity;
        std::uint8_t stopBits;
        std::uint8_t lcr;
    } rows[] = {
        {8, 'N', 1, 0x03}, {7, 'E', 1, 0x1A}, {7, 'e', 1, 0x1A},
        {8, 'O', 2, 0x0F}, {5, 'M', 1, 0x28}, {6, 's', 2, 0x3D},
        {9, 'N', 1, 0x03}, {8, 'X', 3, 0x03}, {4, 'n', 0, 0x03},
    };
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    for (const Row& row : rows) {
        uartSetLine(1, 9600, row.dataBits, row.parity, row.stopBits);
        EXPECT_EQ(ioIn(0x3FB), row.lcr) << int(row.dataBits) << row.parity << int(row.stopBits);
        EXPECT_EQ(ioIn(0x3FC), 0x0B);
    }
}

TEST_F(UartDriverTest, ReopenWithoutSetLineKeepsTheLine) {
    openCom1();
    uartSetLine(1, 2400, 7, 'E', 1);
    com1.send("ab");
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) == 2046; }));
    uartClose(1);
    EXPECT_EQ(ioIn(0x3FC), 0x0B); // DTR, RTS and OUT2 stay up: no hang-up
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    EXPECT_EQ(divisorOf(1), 48);
    EXPECT_EQ(ioIn(0x3FB), 0x1A);
    EXPECT_EQ(ioIn(0x3FC), 0x0B);
    EXPECT_EQ(uartRxFree(1), 2048); // both rings start empty
    EXPECT_TRUE(uartPort[1].portStatus & txEmpty);
    com1.send("c");
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) < 2048; })); // interrupts come again
    EXPECT_EQ(uartReadChar(1), 'c');
}

TEST_F(UartDriverTest, PortsOutsideOneToFourOrClosed) {
    EXPECT_FALSE(uartOpen(0, 2048, 256));
    EXPECT_FALSE(uartOpen(5, 2048, 256));
    EXPECT_EQ(uartRxFree(2), 0);
    EXPECT_EQ(uartReadChar(2), 0);
    uartWriteChar(2, 'x'); // dropped, does not wait
    ASSERT_TRUE(finishesWithin([] { uartDrain(7); }));
    EXPECT_FALSE(uartCarrier(0));
    EXPECT_FALSE(uartCarrier(5));
    EXPECT_TRUE(uartCarrier(1));  // not open, but the modem status register is read
    EXPECT_FALSE(uartCarrier(2)); // nothing wired
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    EXPECT_FALSE(uartOpen(1, 2048, 256)); // already open
}

TEST_F(UartDriverTest, PurgeEmptiesTheRings) {
    openCom1();
    com1.send("xyz");
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) == 2045; }));
    uartPurge(1, 'i');
    EXPECT_EQ(uartRxFree(1), 2048);
    EXPECT_EQ(uartReadChar(1), 0);
    // OUT2 off: the transmit interrupt is armed and pending, but never reaches the handler, so
    // the bytes stay in the ring until the purge.
    ioOut(0x3FC, 0x03);
    for (char c : std::string("purged"))
        uartWriteChar(1, static_cast<std::uint8_t>(c));
    ASSERT_FALSE(uartPort[1].portStatus & txEmpty);
    ASSERT_EQ(ioIn(0x3F9) & 0x02, 0x02);
    uartPurge(1, 'O');
    EXPECT_TRUE(uartPort[1].portStatus & txEmpty);
    // An armed transmit interrupt is disarmed by the next one, which the purge must provide.
    ioOut(0x3FC, 0x0B);
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    EXPECT_EQ(ioIn(0x3F9) & 0x02, 0);
    EXPECT_EQ(collect(com1.peer, 1, 100), "");
}

TEST_F(UartDriverTest, CarrierFollowsTheLine) {
    openCom1();
    EXPECT_TRUE(uartCarrier(1));
    com1.closePeer();
    EXPECT_TRUE(pointsUntil([] { return !uartCarrier(1); }));
    // Output to a caller who has gone falls away instead of filling the ring for ever.
    for (int i = 0; i < 1000; ++i)
        uartWriteChar(1, 'x');
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    EXPECT_TRUE(uartPort[1].portStatus & txEmpty);
}

} // namespace

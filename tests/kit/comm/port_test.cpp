// The port front end over both drivers, with a socket caller on COM1.
#include <gtest/gtest.h>

#include "kit/comm/fossil.h"
#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "platform/ioport.h"
#include "tests/serial_fixtures.h"

namespace {

struct Driver {
    const char* name;
    void (*use)();
};
const Driver drivers[] = {{"FOSSIL", portUseFossil}, {"INTERNAL", portUseInternal}};

struct PortTest : ::testing::Test {
    SocketCaller caller;
    void SetUp() override {
        startMachineWithLines({caller.comLine(), "", "", ""});
        uartInit();
        portInit();
        fossilPort = 0;
    }
    void TearDown() override { portClose(); }
};

TEST_F(PortTest, BothDriversCarryBytesBothWays) {
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        d.use();
        portSelect(1);
        portSetBaud(19200);
        EXPECT_EQ(portOpened, 1);
        EXPECT_TRUE(portCarrier());
        std::string text = "Press any key to continue.\r\n\xDB\xFF";
        for (char c : text)
            portSendChar(static_cast<std::uint8_t>(c));
        ASSERT_TRUE(finishesWithin([] { portFlushOutput(); }));
        EXPECT_EQ(collect(caller.peer, text.size()), text);
        caller.send(std::string("a\0b", 3));
        std::string got;
        ASSERT_TRUE(pointsUntil([&] {
            if (portCharReady()) {
                std::uint8_t ch;
                portReceiveChar(ch);
                got.push_back(static_cast<char>(ch));
            }
            return got.size() == 3;
        }));
        EXPECT_EQ(got, std::string("a\0b", 3)); // a received 0 still counts as a character
        portClose();
    }
}

TEST_F(PortTest, UartDriverRefusesPortFive) {
    portUseInternal();
    portSelect(5);
    EXPECT_EQ(portOpened, 0);
    EXPECT_FALSE(portCarrier());
    EXPECT_FALSE(portCharReady());
    portSendChar('x'); // dropped
    ASSERT_TRUE(finishesWithin([] { portFlushOutput(); }));
    EXPECT_EQ(collect(caller.peer, 1, 50), "");
}

TEST_F(PortTest, UartSetBaud600GivesDivisor192) {
    portUseInternal();
    portSelect(1);
    portSetBaud(600);
    ioOut(0x3FB, 0x83);
    std::uint16_t divisor = static_cast<std::uint16_t>(ioIn(0x3F8) | ioIn(0x3F9) << 8);
    ioOut(0x3FB, 0x03);
    EXPECT_EQ(divisor, 192);
}

TEST_F(PortTest, CharReadyWhenTheRingIsFull) {
    portUseInternal();
    portSelect(1);
    portSetBaud(2400);
    caller.send(std::string(2048, 'r'));
    ASSERT_TRUE(pointsUntil([] { return uartRxFree(1) == 0; }));
    EXPECT_TRUE(portCharReady());
}

TEST_F(PortTest, ReceiveFromEmptyRingYieldsZero) {
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        d.use();
        portSelect(1);
        portSetBaud(9600);
        std::uint8_t ch = 'x';
        UartPort before = uartPort[1];
        portReceiveChar(ch);
        EXPECT_EQ(ch, 0);
        EXPECT_EQ(uartPort[1].rxHead, before.rxHead);
        EXPECT_EQ(uartPort[1].rxTail, before.rxTail);
        EXPECT_EQ(uartPort[1].portStatus, before.portStatus);
        portClose();
    }
}

TEST_F(PortTest, SelectLeavesOnePortOpen) {
    portUseInternal();
    portSelect(1);
    portSelect(2);
    EXPECT_FALSE(uartPort[1].isOpen);
    EXPECT_TRUE(uartPort[2].isOpen);
    EXPECT_FALSE(portCarrier()); // nothing wired to COM2
    portClose();
    EXPECT_FALSE(uartPort[2].isOpen);
}

TEST_F(PortTest, FlushWithNothingQueuedReturnsAtOnce) {
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        d.use();
        portSelect(1);
        portSetBaud(9600);
        std::uint32_t before = machineMillisOfDay();
        ASSERT_TRUE(finishesWithin([] { portFlushOutput(); }));
        EXPECT_EQ(machineMillisOfDay(), before);
        portClose();
    }
}

TEST_F(PortTest, CarrierLostWithEitherDriver) {
    for (const Driver& d : drivers) {
        SCOPED_TRACE(d.name);
        SocketCaller line;
        startMachineWithLines({line.comLine(), "", "", ""});
        uartInit();
        d.use();
        portSelect(1);
        portSetBaud(9600);
        ASSERT_TRUE(portCarrier());
        line.closePeer();
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }));
        ASSERT_TRUE(finishesWithin([] { portFlushOutput(); }));
        portClose();
    }
}

} // namespace

// FOSSIL access: the registers each call sets and reads (against a recording INT 14h), and the
// machine's FOSSIL service over a socket caller.
#include <gtest/gtest.h>

#include <vector>

#include "kit/comm/fossil.h"
#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "platform/cpu.h"
#include "platform/fossil.h"
#include "tests/serial_fixtures.h"

namespace {

// A stand-in FOSSIL: records every call and answers with the scripted registers.
std::vector<Registers> calls;
Registers answer;
void recordingFossil(Registers& r) {
    calls.push_back(r);
    std::uint8_t function = r.ah();
    if (function == 0x03 || function == 0x04 || function == 0x02) r = answer;
}

struct FossilAccessTest : ::testing::Test {
    void SetUp() override {
        startTestMachine();
        uartInit();
        portInit();
        calls.clear();
        answer = Registers{};
        setIntVec(0x14, recordingFossil);
        fossilPort = 2;
    }
};

TEST_F(FossilAccessTest, RateBytes) {
    struct Row {
        std::uint16_t rate;
        std::uint8_t al;
    } rows[] = {{300, 0x43},   {1200, 0x83}, {2400, 0xA3},  {4800, 0xC3}, {9600, 0xE3},
                {19200, 0x03}, {600, 0x03},  {38400, 0x03}, {0, 0x03},    {57600, 0x03}};
    for (const Row& row : rows) {
        calls.clear();
        fossilSetRate(row.rate);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah(), 0x00);
        EXPECT_EQ(calls[0].al(), row.al) << row.rate;
        EXPECT_EQ(calls[0].dx, 2);
    }
}

TEST_F(FossilAccessTest, EachOperationIsItsFunctionWithThePortInDx) {
    struct Row {
        const char* name;
        void (*run)();
        std::uint8_t ah;
    } rows[] = {
        {"send", [] { fossilSend('Z'); }, 0x01},      {"ready", [] { fossilCharReady(); }, 0x03},
        {"carrier", [] { fossilCarrier(); }, 0x03},   {"deinit", [] { fossilDeinit(); }, 0x05},
        {"flush", [] { fossilFlushOutput(); }, 0x08}, {"purge", [] { fossilPurgeOutput(); }, 0x09},
    };
    for (const Row& row : rows) {
        calls.clear();
        row.run();
        ASSERT_EQ(calls.size(), 1u) << row.name;
        EXPECT_EQ(calls[0].ah(), row.ah) << row.name;
        EXPECT_EQ(calls[0].dx, 2) << row.name;
        EXPECT_EQ(calls[0].bx, 0) << row.name;
    }
    fossilSend('Z');
    EXPECT_EQ(calls.back().al(), 'Z');
}

TEST_F(FossilAccessTest, StatusBitsOfFunction03) {
    struct Row {
        std::uint16_t ax;
        bool ready, carrier;
    } rows[] = {{0x0000, false, false},
                {0x0100, true, false},
                {0x0080, false, true},
                {0x6188, true, true},
                {0xFE7F, false, false}};
    for (const Row& row : rows) {
        answer.ax = row.ax;
        EXPECT_EQ(fossilCharReady(), row.ready) << std::hex << row.ax;
        EXPECT_EQ(fossilCarrier(), row.carrier) << std::hex << row.ax;
    }
}

TEST_F(FossilAccessTest, ReceiveAsksStatusFirst) {
    answer.ax = 0x0000;
    std::uint8_t ch = 'q';
    EXPECT_FALSE(fossilReceive(ch));
    EXPECT_EQ(ch, 0);
    ASSERT_EQ(calls.size(), 1u); // nothing waiting: exactly one call
    EXPECT_EQ(calls[0].ah(), 0x03);
    calls.clear();
    answer.ax = 0x0141; // data ready; the same registers come back from 02h: AL = 'A'
    EXPECT_TRUE(fossilReceive(ch));
    EXPECT_EQ(ch, 'A');
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].ah(), 0x02);
    EXPECT_EQ(calls[1].dx, 2);
}

TEST_F(FossilAccessTest, InitCountsOnly1954) {
    struct Row {
        std::uint16_t ax, bx;
        bool ok;
    } rows[] = {{0x1954, 0x0000, true},
                {0x1954, 0xBEEF, true},
                {0x1955, 0x0000, false},
                {0x0000, 0x0000, false},
                {0x0419, 0x0000, false}};
    for (const Row& row : rows) {
        calls.clear();
        answer.ax = row.ax;
        answer.bx = row.bx;
        EXPECT_EQ(fossilInit(), row.ok) << std::hex << row.ax;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah(), 0x04);
        EXPECT_EQ(calls[0].bx, 0x0000);
        EXPECT_EQ(calls[0].dx, 2);
    }
}

TEST_F(FossilAccessTest, SelectDeinitialisesThePortInEffectFirst) {
    struct Row {
        std::uint16_t select;
        std::uint16_t deinitDx, initDx;
    } rows[] = {{2, 0x0000, 0x0001}, {3, 0x0001, 0x0002}, {0, 0x0002, 0xFFFF}};
    fossilPort = 0;
    portUseFossil();
    answer.ax = 0x1954;
    for (const Row& row : rows) {
        calls.clear();
        portSelect(row.select);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].ah(), 0x05);
        EXPECT_EQ(calls[0].dx, row.deinitDx);
        EXPECT_EQ(calls[1].ah(), 0x04);
        EXPECT_EQ(calls[1].dx, row.initDx);
        EXPECT_EQ(portOpened, 1);
    }
    answer.ax = 0x0000;
    portSelect(1);
    EXPECT_EQ(portOpened, 0);
}

TEST_F(FossilAccessTest, SetBaudWith600SelectsThe19200Code) {
    portUseFossil();
    portSetBaud(600);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].al(), 0x03);
}

// The machine's own FOSSIL service on INT 14h.
Registers serviceCall(std::uint8_t ah, std::uint16_t dx, std::uint8_t al = 0) {
    Registers r;
    r.setAh(ah);
    r.setAl(al);
    r.dx = dx;
    cpuIntr(0x14, r);
    return r;
}

struct FossilServiceTest : ::testing::Test {
    SocketCaller caller;
    void SetUp() override { startMachineWithLines({caller.comLine(), "", "", ""}); }
    Registers call(std::uint8_t ah, std::uint16_t dx, std::uint8_t al = 0) {
        return serviceCall(ah, dx, al);
    }
};

TEST_F(FossilServiceTest, InitAnswers1954OnlyForAWiredPort) {
    struct Row {
        std::uint16_t dx;
        bool answers;
    } rows[] = {{0, true}, {1, false}, {3, false}, {0xFFFF, false}, {0x00FF, false}};
    for (const Row& row : rows) {
        Registers r = call(0x04, row.dx);
        EXPECT_EQ(r.ax == 0x1954, row.answers) << row.dx;
        // BH the revision of the FOSSIL interface, BL the highest function served: 0Ah.
        if (row.answers) {
            EXPECT_EQ(r.bx, 0x050A) << row.dx;
        }
    }
}

TEST_F(FossilServiceTest, SendReceiveStatusAndCarrier) {
    ASSERT_EQ(call(0x04, 0).ax, 0x1954);
    call(0x00, 0, 0xE3); // 9600 8N1
    for (char c : std::string("hi\xFF"))
        call(0x01, 0, static_cast<std::uint8_t>(c));
    ASSERT_TRUE(finishesWithin([&] { call(0x08, 0); }));
    EXPECT_EQ(collect(caller.peer, 3), "hi\xFF");
    Registers status = call(0x03, 0);
    EXPECT_EQ(status.ah() & 0x01, 0);    // nothing received
    EXPECT_EQ(status.ah() & 0x60, 0x60); // room, and all output gone
    EXPECT_EQ(status.al() & 0x88, 0x88); // carrier, and bit 3 always set
    caller.send("k");
    ASSERT_TRUE(pointsUntil([&] { return (call(0x03, 0).ah() & 0x01) != 0; }));
    Registers got = call(0x02, 0);
    EXPECT_EQ(got.ah(), 0);
    EXPECT_EQ(got.al(), 'k');
    caller.closePeer();
    EXPECT_TRUE(pointsUntil([&] { return (call(0x03, 0).al() & 0x80) == 0; }));
}

TEST_F(FossilServiceTest, UnwiredPortReportsNoDataAndNoCarrier) {
    Registers status = call(0x03, 1);
    EXPECT_EQ(status.ah() & 0x01, 0);
    EXPECT_EQ(status.al() & 0x80, 0);
    Registers got = call(0x02, 1); // would wait for ever on a real FOSSIL: a time-out here
    EXPECT_EQ(got.ah() & 0x80, 0x80);
}

TEST(FossilService, ReceiveWithTheCarrierGone) {
    // What the caller sent before hanging up is still theirs; with nothing left the answer is
    // the time-out, at once: not one idle wait.
    struct Row {
        std::string sent;
        std::uint16_t ax;
    } rows[] = {{"z", 'z'}, {"", 0x8000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent);
        SocketCaller caller;
        startMachineWithLines({caller.comLine(), "", "", ""});
        ASSERT_EQ(serviceCall(0x04, 0).ax, 0x1954);
        caller.send(row.sent);
        caller.closePeer();
        ASSERT_TRUE(pointsUntil([] { return (serviceCall(0x03, 0).al() & 0x80) == 0; }));
        std::uint32_t before = machineMillisOfDay();
        Registers got;
        ASSERT_TRUE(finishesWithin([&] { got = serviceCall(0x02, 0); }));
        EXPECT_EQ(got.ax, row.ax);
        EXPECT_EQ(machineMillisOfDay(), before);
    }
}

TEST(FossilService, PurgeDropsQueuedOutput) {
    // A line paced at 300 bits per second takes one byte at once and then one every 33 ms: the
    // rest wait in the service's ring until the purge drops them.
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",pace"), "", "", ""});
    ASSERT_EQ(serviceCall(0x04, 0).ax, 0x1954);
    serviceCall(0x00, 0, 0x43);
    std::string sent = "a" + std::string(49, 'q');
    for (char c : sent)
        serviceCall(0x01, 0, static_cast<std::uint8_t>(c));
    ASSERT_EQ(serviceCall(0x03, 0).ah() & 0x40, 0); // held in the ring
    serviceCall(0x09, 0);
    EXPECT_EQ(serviceCall(0x03, 0).ah() & 0x40, 0x40);
    std::uint32_t before = machineMillisOfDay();
    ASSERT_TRUE(finishesWithin([] { serviceCall(0x08, 0); }));
    EXPECT_EQ(machineMillisOfDay(), before); // nothing left to wait for
    EXPECT_EQ(collect(caller.peer, sent.size(), 100), "a");
}

TEST(FossilService, RateCodesReachTheLine) {
    // Each code of function 00h as the rate the line sends at: on a paced line one byte goes at
    // once and the next rate / 100 take 100 ms of the machine's clock. A code read as its
    // neighbour would double or halve that.
    struct Row {
        std::uint8_t code;
        std::uint32_t rate;
    } rows[] = {{0, 19200}, {1, 38400}, {2, 300},  {3, 600},
                {4, 1200},  {5, 2400},  {6, 4800}, {7, 9600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        SocketCaller caller;
        startMachineWithLines({caller.comLine(",pace"), "", "", ""});
        ASSERT_EQ(serviceCall(0x04, 0).ax, 0x1954);
        serviceCall(0x00, 0, static_cast<std::uint8_t>(row.code << 5 | 0x03));
        std::size_t count = row.rate / 100 + 1;
        std::uint32_t start = machineMillisOfDay();
        for (std::size_t i = 0; i < count; ++i)
            serviceCall(0x01, 0, 'r');
        ASSERT_TRUE(finishesWithin([] { serviceCall(0x08, 0); }));
        std::uint32_t took = machineMillisOfDay() - start;
        EXPECT_GE(took, 85u);
        EXPECT_LE(took, 115u);
        EXPECT_EQ(collect(caller.peer, count).size(), count);
    }
}

} // namespace

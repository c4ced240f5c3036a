// The Linux side of a COM port's wire: stdio, an inherited descriptor, a TCP connection made or
// accepted, or a serial device, with the telnet, pace, lock and utf8 options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/utf8.h"
#include "platform/serialline.h"

struct LineSetting {
    enum class Kind : std::uint8_t { Stdio, Fd, Tcp, Listen, Tty } kind = Kind::Stdio;
    int fd = -1;         // fd:N
    std::string host;    // tcp: and listen:
    std::string service; // the port of tcp: and listen:
    std::string device;  // tty:
    bool telnet = false;
    bool pace = false;
    std::uint32_t lockRate = 0;    // lock=RATE, 0 when not locked
    Utf8Mode utf8 = Utf8Mode::Off; // utf8, utf8=auto
};

// Reads one --comN= value; empty when it is good, else why not.
std::string lineParse(const std::string& value, LineSetting& setting);
// Opens the line (connects, or accepts its one caller); nullptr with the reason when it cannot.
SerialLine* lineOpen(const LineSetting& setting, std::string& why);
// Sends what is still queued (while the caller is there, for a short while at most), gives the
// descriptor back as it was found and frees the line.
void lineClose(SerialLine* line);

// Test support: called once a listen: line listens, with the port it got, before it accepts.
void lineSetListenHook(std::function<void(int port)> hook);

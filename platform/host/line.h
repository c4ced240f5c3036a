// The Linux side of a COM port's wire: stdio, an inherited descriptor, a TCP connection made or
// accepted, or a serial device, with the telnet, pace, lock and utf8 options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host/utf8.h"
#include "platform/serialline.h"

struct LineKind; // a row of the table of line kinds: its prefix, how it is read and opened

struct LineSetting {
    const LineKind* kind = nullptr;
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
// A line that waits for its caller (listen:) says so once it listens, with where, before it
// waits: whoever opens the line tells the sysop. The wait also wakes for `watchFd` (the sysop's
// terminal), and after every wake asks `stop` whether to give up: a signal, a Ctrl-C or a
// terminal gone. A wait given up opens no line (the reason is "no caller came").
struct LineWaiting {
    std::function<void(const std::string& host, int port)> told;
    int watchFd = -1;
    std::function<bool()> stop;
};
// Opens the line (connects, or accepts its one caller); nullptr with the reason when it cannot.
SerialLine* lineOpen(const LineSetting& setting, std::string& why, const LineWaiting& waiting = {});
// Sends what is still queued (while the caller is there, for a short while at most), gives the
// descriptor back as it was found and frees the line.
void lineClose(SerialLine* line);

// The line handed to a child program for a while: what is queued for the caller is sent first
// (while the caller is there), then the line reads and writes no more and its descriptors are
// as the child expects them (blocking), until it is taken back. False, with nothing lent, when
// the caller has gone. `in` and `out` are the caller's side for the child's standard input and
// output; on a telnet line they carry telnet as it is (the child speaks it, or not, itself).
bool lineLend(SerialLine* line, int& in, int& out);
// While lent: whether the caller is still there, looked at without reading what he sends (his
// end of a socket or pipe, a tty's DCD). A caller gone drops the line's carrier.
bool lineLentCarrier(SerialLine* line);
// The line back from the child: its descriptors as the line keeps them, reading again.
void lineTakeBack(SerialLine* line);
// Whether the caller gets UTF-8 (the utf8 option, or utf8=auto that found a UTF-8 terminal).
bool lineTranslatesUtf8(const SerialLine* line);
// From now on the caller gets UTF-8, as with the utf8 option; what was sent before goes as it
// was. False where the line has decided already (utf8=auto that found a code page terminal).
bool lineStartUtf8(SerialLine* line);

// Whether a --comN= value puts the caller on standard input and output.
bool lineUsesStdio(const std::string& value);
// Whether standard error reaches the caller: a stdio line whose far end it shares (a host that
// runs the door on a pty). Nothing of the machine's own may be written there.
bool lineStandardErrorIsCaller(bool stdioLine);
// The kinds of line for --help, one a row after `indent`: how each is written and what it is.
std::string lineKindsHelp(std::string_view indent);
// The options after a comma, as a list for --help ("telnet, raw, ...").
std::string lineOptionsList();

#include "kit/session/output.h"

#include <array>

#include "kit/ansi/ansi.h"
#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "kit/session/watch.h"
#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/machine.h"

namespace {
// PC colour to ANSI code; above 100 means bold with the code less 100 (PC numbers its colours
// blue-green-red, ANSI red-green-blue).
constexpr std::array<std::uint8_t, 16> foregroundCode = {30,  34,  32,  36,  31,  35,  33,  37,
                                                         130, 134, 132, 136, 131, 135, 133, 137};
constexpr std::array<std::uint8_t, 8> backgroundCode = {40, 44, 42, 46, 41, 45, 43, 47};

void appendNumber(PString<255>& text, unsigned n) {
    char digits[6];
    int i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    text.append(std::string_view(digits + i, sizeof digits - static_cast<std::size_t>(i)));
}

// The row the page pause writes its prompt on: the caller's screen length where the drop file
// gives one, else the 24 rows a caller's screen has beside the status line.
std::uint16_t pageLines() {
    std::uint8_t lines = session.caller.screenLines;
    return lines >= 2 ? lines : 24;
}
} // namespace

void doorWriteLocal(std::string_view text) {
    PString<255> local;
    if (session.quietMode == 1 && text.find('\a') != std::string_view::npos) {
        for (char c : text)
            if (c != 7) local.append(c);
        text = local.view();
    }
    if (session.localAnsi == 1)
        ansiWrite(text);
    else
        crtWrite(text);
}

namespace {

// The caller's line is full: a caller who stopped reading, or a slow line. The wait watches as
// the key wait does, so that such a caller still loses the line at his time: the carrier, the
// status line with its time check on the first pass and then once a second, and a signal at
// every test. At the time's end what he never read is dropped, so that the end's line finds
// room; output that finds the line full again after that is dropped too.
void waitForRoom() {
    std::uint32_t refreshedAt = 0;
    bool first = true;
    while (!portCanSend()) {
        if (session.outputDropped == 1) {
            portPurgeOutput();
            return;
        }
        watchCarrier();
        if (session.statusLineOn == 1 && (first || doorMillisSince(refreshedAt) >= 1000)) {
            refreshedAt = machineMillisOfDay();
            if (timeLimitReached()) {
                session.outputDropped = 1;
                portPurgeOutput();
            }
            refreshStatusLine(); // ends the session when the time is up
        }
        first = false;
        cpuRelax();
    }
}

} // namespace

void sendToCaller(std::string_view text) {
    for (char c : text) {
        if (!portCanSend()) waitForRoom();
        portSendChar(static_cast<std::uint8_t>(c));
    }
}

void doorWrite(std::string_view text) {
    text = text.substr(0, 255); // a text holds 255 characters at most
    if (session.localMode == 0) sendToCaller(text);
    doorWriteLocal(text);
}

void doorWriteLine(std::string_view text) {
    // The line end shares the text's capacity of 255: a full text loses it.
    PString<255> line(text);
    line.append("\r\n");
    if (session.localMode == 0) sendToCaller(line);
    if (session.localAnsi == 1) {
        doorWriteLocal(line);
    } else {
        doorWriteLocal(PString<255>(text));
        crtWriteLine();
    }
    if (++session.lineCount == pageLines()) {
        session.lineCount = 1;
        if (session.moreEnabled == 1) morePrompt();
    }
}

void morePrompt() {
    doorWrite("<More>");
    std::uint8_t key;
    doorReadChar(key);
    doorWrite("\b\b\b\b\b\b");
    crtWrite("      \b\b\b\b\b\b");
}

void doorClearScreen() {
    if (session.localMode == 0) portSendChar(12);
    crtClrScr();
    session.lineCount = 1;
    session.lastForeground = 99;
}

void setLocalForeground(std::uint16_t colour) {
    if (session.colorMode == 1) crtTextColor(static_cast<std::uint8_t>(colour));
    session.localForeground = colour;
}

void setLocalBackground(std::uint16_t colour) {
    if (session.colorMode == 1) crtTextBackground(static_cast<std::uint8_t>(colour));
    session.localBackground = colour;
}

void doorSetForeground(std::uint16_t colour) {
    if (session.ansiMode == 0) return;
    if (session.foregroundCache == 1 && colour == session.lastForeground) return;
    session.lastForeground = static_cast<std::uint8_t>(colour);
    setLocalForeground(colour);
    if (session.localMode == 1) return;
    unsigned code = foregroundCode[colour & 15]; // the kit uses 0 to 15 only
    PString<255> sequence("\x1b[");
    if (code < 100) {
        sequence.append("0;");
        appendNumber(sequence, code);
    } else {
        sequence.append("1;");
        appendNumber(sequence, code - 100);
    }
    sequence.append('m');
    sendToCaller(sequence);
}

void doorSetBackground(std::uint16_t colour) {
    if (session.ansiMode == 0) return;
    if (colour >= 8) colour = static_cast<std::uint16_t>(colour - 8);
    colour &= 7; // the kit uses 0 to 15 only
    setLocalBackground(colour);
    if (session.localMode == 1) return;
    PString<255> sequence("\x1b[");
    appendNumber(sequence, backgroundCode[colour]);
    sequence.append('m');
    sendToCaller(sequence);
}

void doorGoto(std::uint16_t column, std::uint16_t row) {
    crtGotoXY(column, row);
    if (session.localMode == 1) return;
    PString<255> sequence("\x1b[");
    appendNumber(sequence, row);
    sequence.append(';');
    appendNumber(sequence, column);
    sequence.append('f');
    sendToCaller(sequence);
}

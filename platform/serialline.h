// What a serial device sees of its wire: the caller's bytes, room for its own, and carrier.
// The Linux side (sockets, pipes, ttys, telnet) lives behind this in platform/host/.
#pragma once

#include <cstdint>

#include "platform/machine.h"

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Carrier is the line's own: a socket or pipe until it closes or hangs up, a tty its DCD.
    // Devices look at these two at every machine point, so they are plain fields, not calls.
    bool carrier() const { return carrier_; }
    bool inputWaiting() const { return inputWaiting_; } // receive() may have a byte
    // The next byte from the caller, when one waits and the line's pace allows it.
    virtual bool receive(std::uint8_t& byte) = 0;
    // Room for one more byte now (a paced line lets them go at the programmed rate).
    bool canSend() { return sendRoom_ != 0 || backendCanSend(); }
    // A byte for the caller. A device sends millions a second, so most of them go straight into
    // the room the backend set aside; the first after each write to the host asks the backend.
    void send(std::uint8_t byte) {
        if (sendRoom_ == 0) return backendSend(byte);
        *sendNext_++ = byte;
        --sendRoom_;
        machineNoteActivity();
    }
    // Everything sent has been handed to the host.
    virtual bool drained() = 0;
    // What the program set: bits per second (0 when unknown) and the 8250 line-control byte.
    virtual void setFormat(std::uint32_t rate, std::uint8_t lineControl) = 0;
    virtual void setModemControl(bool dtr, bool rts) = 0;
    // The host said the caller has gone (SIGHUP).
    virtual void hangUp() = 0;

  protected:
    virtual bool backendCanSend() = 0;
    virtual void backendSend(std::uint8_t byte) = 0;
    // Where send() may put the next sendRoom_ bytes without asking; the backend sets both, and
    // keeps sendRoom_ at 0 while each byte needs its say (a paced line, a caller gone).
    std::uint8_t* sendNext_ = nullptr;
    std::size_t sendRoom_ = 0;

    // A change is news for the devices at the next machine point.
    void setCarrier(bool on) {
        carrier_ = on;
        machineWantPoint();
    }
    void setInputWaiting(bool waiting) {
        inputWaiting_ = waiting;
        if (waiting) machineWantPoint();
    }

  private:
    bool carrier_ = true;
    bool inputWaiting_ = false;
};

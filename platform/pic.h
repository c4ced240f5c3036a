// The master 8259 interrupt controller: mask register at 21h, commands at 20h, edge-triggered.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t picCommandPort = 0x20;
inline constexpr std::uint16_t picDataPort = 0x21;
inline constexpr std::uint8_t picEoi = 0x20;     // non-specific end of interrupt
inline constexpr std::uint8_t picVectorBase = 8; // IRQ n runs vector 8 + n

void picReset(); // every line masked but the timer and keyboard, as the BIOS leaves it
// A device drives its interrupt line; source tells the devices sharing a line apart (0 to 7).
void picSetLine(int irq, int source, bool high);
// True when an unmasked request waits that outranks whatever is in service.
extern bool picRequestPending;
// The CPU takes the request: the IRQ it serves (now in service), or -1.
int picAcknowledge();

// For tests and the register dump.
std::uint8_t picMask();
std::uint8_t picInService();
std::uint8_t picRequests();

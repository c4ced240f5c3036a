// The sysop's terminal's keys: what a terminal sends turned into PC keys (ASCII and scan code, as
// the BIOS stores them) through one table of terminal sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PcKey {
    std::uint8_t ascii, scan;
    bool operator==(const PcKey&) const = default;
};

// Decodes bytes into keys; returns how many bytes were used. Without `final`, an escape or a
// character that may still be the start of something longer is left for the next read.
std::size_t terminalDecodeInto(std::string_view bytes, bool final, std::vector<PcKey>& keys);
// The same on its own, for tests: the PC keys of a byte string as a terminal sends it. A lone
// escape at the end stays 27 only when `final` is true.
std::vector<PcKey> terminalDecodeKeys(const std::string& bytes, bool final = true);

// The open terminal's own description of its keys: for each key of the table that has a
// terminfo name, `capability` gives what this terminal sends for it (nullptr when it does not
// say); sequences the table does not already have are learnt until the terminal is forgotten.
void terminalLearnKeys(const char* (*capability)(const char* name));
void terminalForgetKeys();

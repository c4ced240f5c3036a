// The telnet option of a caller's line, over libtelnet: asks the client for character mode and
// server echo, doubles FFh on output, strips commands and option talk from the input, and takes
// CR LF and CR NUL as a lone CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TelnetFilter;

TelnetFilter* telnetCreate();
void telnetDestroy(TelnetFilter* t);
// The opening negotiation, appended to wire.
void telnetStart(TelnetFilter* t, std::string& wire);
// Bytes from the client: the caller's data goes to data, answers to the client to wire. An
// option we do not take is refused once, however often the client asks for it.
void telnetInput(TelnetFilter* t, const std::uint8_t* bytes, std::size_t count, std::string& data,
                 std::string& wire);
// The door's bytes, escaped for the client, appended to wire.
void telnetOutput(TelnetFilter* t, const std::uint8_t* bytes, std::size_t count, std::string& wire);

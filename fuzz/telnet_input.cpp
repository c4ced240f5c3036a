// Any bytes from a telnet client through the line's telnet option, in chunks the first byte
// chooses: no crash, the caller's data never longer than what came, text without commands passed
// through with only the LF or NUL after each CR taken out, and the door's bytes escaped so that
// every FFh goes out doubled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = data[0] % 17 + 1;
    ++data;
    --size;
    TelnetFilter* t = telnetCreate();
    std::string wire, got;
    telnetStart(t, wire);
    for (std::size_t at = 0; at < size; at += chunk)
        telnetInput(t, data + at, std::min(chunk, size - at), got, wire);

    if (got.size() > size) std::abort();
    bool plain = true;
    std::string text;
    bool afterCr = false;
    for (std::size_t i = 0; i < size; ++i) {
        plain = plain && data[i] != 0xFF;
        char c = static_cast<char>(data[i]);
        if (afterCr && (c == '\n' || c == '\0')) {
            afterCr = false;
            continue;
        }
        text.push_back(c);
        afterCr = c == '\r';
    }
    if (plain && got != text) std::abort();

    std::string out;
    telnetOutput(t, reinterpret_cast<const std::uint8_t*>(got.data()), got.size(), out);
    std::string expected;
    for (char c : got) {
        expected.push_back(c);
        if (static_cast<std::uint8_t>(c) == 0xFF) expected.push_back(c);
    }
    if (out != expected) std::abort();
    telnetDestroy(t);
    return 0;
}

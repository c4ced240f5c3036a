// Any bytes from the program through the line's utf8 option, whole and in chunks the first byte
// chooses: no crash, the same caller's bytes either way (the column and an unfinished escape
// sequence carry over), valid UTF-8, and a line end added only before a character drawn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/utf8.h"

namespace {

std::string translate(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
    Utf8Filter* f = utf8Create(Utf8Mode::On);
    std::string all, out;
    for (std::size_t at = 0; at < size; at += chunk) {
        utf8Output(f, data + at, std::min(chunk, size - at), out);
        all += out;
    }
    utf8Destroy(f);
    return all;
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = data[0] % 13 + 1;
    ++data;
    --size;
    std::string whole = translate(data, size, size == 0 ? 1 : size);
    if (translate(data, size, chunk) != whole) std::abort();
    if (!validUtf8(whole)) std::abort();
    std::string sent(reinterpret_cast<const char*>(data), size);
    std::size_t drawn = 0;
    for (unsigned char c : sent)
        drawn += c >= 0x20 && c != 0x7F;
    if (count(whole, "\r\n") > count(sent, "\r\n") + drawn) std::abort();
    return 0;
}

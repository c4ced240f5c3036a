// What the message editor's full screen sends for a key, the cost that a caller on a slow line
// waits for: bytes a key for typing at the text's end (word wrap included), inserting at a
// line's start, moving the cursor up and down, and Page Up and Down (each of which scrolls here),
// beside the bytes of the first drawing of the screen; each with the keys typed one at a time
// (every key's screen awaited) and in a burst (keys held down on a line slower than they come).
// Counted: what the keys make the door send, after the first drawing and before the save.
// Usage: bench_editor_bytes
#include <cstdio>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "bench/serial_bench.h"
#include "kit/session/editor.h"
#include "platform/machine.h"

namespace {

// What the door sends until it has been quiet for `quietMillis`.
std::size_t drained(int fd, int quietMillis) {
    std::size_t n = 0;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, quietMillis) > 0) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    return n;
}

void send(int fd, const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::perror("write");
}

// The bytes one editing run sends for its keys: each key alone after the screen of the one
// before, or all at once.
std::size_t runBytes(SerialBench& bench, const std::vector<std::string>& keys, bool burst) {
    std::vector<std::string> text;
    for (int i = 1; i <= 60; ++i)
        text.push_back("Line " + std::to_string(i) +
                       " of a text that is long enough to have words on every row.");
    std::size_t bytes = 0;
    std::thread typist([&] {
        drained(bench.caller, 50); // the first drawing
        std::string all;
        for (const std::string& key : keys)
            if (burst) {
                all += key;
            } else {
                send(bench.caller, key);
                bytes += drained(bench.caller, 5);
            }
        send(bench.caller, all);
        if (burst) bytes += drained(bench.caller, 300);
        send(bench.caller, "\x1as");
    });
    doorEditText(text, {.width = 75});
    typist.join();
    portFlushOutput();
    machineFlush();
    drained(bench.caller, 20); // the last clear screen
    return bytes;
}

std::vector<std::string> repeat(const std::vector<std::string>& keys, int n) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i)
        all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text)
        keys.emplace_back(1, c);
    return keys;
}

} // namespace

int main() {
    SerialBench bench(false);
    session.ansiMode = 1;
    session.defaultForeground = 7;
    struct Case {
        const char* name;
        std::vector<std::string> keys;
    };
    std::vector<std::string> typing = characters("\r" + std::string(400, ' '));
    for (std::size_t i = 1; i < typing.size(); ++i)
        typing[i] = std::string(1, "the quick brown fox "[(i - 1) % 20]); // five wraps
    std::vector<std::string> inserting = repeat({"\x1b[A"}, 5);
    inserting.emplace_back("\x1b[H");
    for (const std::string& key : characters("xxxxxxxxxx"))
        inserting.push_back(key);
    const Case cases[] = {
        {"typing at the end of the text", typing},
        {"inserting at a line's start", inserting},
        {"cursor up and down", repeat({"\x1b[A", "\x1b[A", "\x1b[B"}, 20)},
        {"page up, up, down", {"\x1b[5~", "\x1b[5~", "\x1b[6~"}},
    };
    // The whole screen, as the first drawing sends it.
    std::size_t screen = 0;
    {
        std::thread typist([&] {
            screen = drained(bench.caller, 50);
            send(bench.caller, "\x1as");
        });
        std::vector<std::string> text;
        for (int i = 1; i <= 60; ++i)
            text.push_back("Line " + std::to_string(i) +
                           " of a text that is long enough to have words on every row.");
        doorEditText(text, {.width = 75});
        typist.join();
        portFlushOutput();
        machineFlush();
        drained(bench.caller, 20);
    }
    std::printf("the whole screen: %zu bytes\n", screen);
    std::printf("%-32s %22s %22s %8s\n", "bytes a key", "one at a time", "in a burst", "ratio");
    for (const Case& c : cases) {
        double n = static_cast<double>(c.keys.size());
        double alone = static_cast<double>(runBytes(bench, c.keys, false)) / n;
        double burst = static_cast<double>(runBytes(bench, c.keys, true)) / n;
        std::printf("%-32s %7.1f (%5.3f screen) %7.1f (%5.3f screen) %8.2f\n", c.name, alone,
                    alone / static_cast<double>(screen), burst, burst / static_cast<double>(screen),
                    burst / alone);
    }
}

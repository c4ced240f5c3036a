#include "kit/session/doorfiles.h"

#include <algorithm>
#include <string>

#include "kit/session/watch.h"
#include "platform/machine.h"

namespace {
constexpr std::uint32_t wholeFile = 0xFFFFFFFF;
constexpr char ctrlZ = 26;
constexpr std::size_t lineLimit = 255; // a text file's line keeps this many characters
// The tail is read back in blocks that grow from the first, which holds the lines a door
// usually shows, to the largest, so that a line of megabytes costs few turns.
constexpr std::size_t firstBlock = 4096;
constexpr std::size_t largestBlock = 1 << 20;

// The line ends in bytes[0, size): CR LF is one, as a lone CR or a lone LF is. `next` is the
// byte after them (-1 at the file's end), which may pair with a CR at the end.
std::size_t lineEnds(const char* bytes, std::size_t size, int next) {
    std::size_t ends = 0;
    for (std::size_t i = 0; i < size; ++i) {
        int after = i + 1 < size ? bytes[i + 1] : next;
        if (bytes[i] == '\n' || (bytes[i] == '\r' && after != '\n')) ++ends;
    }
    return ends;
}
} // namespace

int doorLockWait(DosFile& f, std::uint32_t offset, std::uint32_t length,
                 std::uint32_t timeoutMillis) {
    // Another node holds a lock for a moment only: it is tried again at every turn, which gives
    // the machine about a millisecond and watches as the key wait does.
    std::uint32_t start = machineMillisOfDay();
    for (;;) {
        int error = dosFileLock(f, offset, length);
        if (error != dosLockViolation) return error;
        if (timeoutMillis != 0 && doorMillisSince(start) >= timeoutMillis) return error;
        doorGiveTurn();
    }
}

int doorAppendLine(std::string_view dosName, std::string_view line) {
    std::string record;
    record.reserve(line.size() + 4);
    for (char c : line)
        record += c == '\r' || c == '\n' || c == 26 ? ' ' : c;
    record += "\r\n";
    DosFile f;
    int error = dosFileAppend(f, dosName);
    if (error == 0) error = doorLockWait(f, 0, wholeFile);
    std::int64_t size = 0;
    if (error == 0) error = dosFileSeek(f, 0, DosSeekFrom::End, size);
    if (error == 0 && size > 0) {
        std::int64_t at;
        char last = '\n';
        std::size_t got = 0;
        error = dosFileSeek(f, -1, DosSeekFrom::End, at);
        if (error == 0) error = dosFileRead(f, &last, 1, got);
        if (error == 0 && got == 1 && last != '\n' && last != '\r') record.insert(0, "\r\n");
    }
    if (error == 0) error = dosFileWrite(f, record);
    int closed = dosFileClose(f); // the lock goes with the file
    return error != 0 ? error : closed;
}

int doorReadLastLines(std::string_view dosName, std::size_t count,
                      std::vector<std::string>& lines) {
    lines.clear();
    DosFile f;
    int error = dosFileOpen(f, dosName, DosAccess::Read);
    if (error != 0) return error;
    std::int64_t from = 0;
    error = dosFileSeek(f, 0, DosSeekFrom::End, from);
    // Back from the end until the tail holds one line end more than the lines wanted (the end of
    // the line before the first of them), or the file's start.
    std::string tail;
    std::size_t ends = 0, block = firstBlock;
    while (error == 0 && count > 0 && from > 0 && ends <= count) {
        doorGiveTurn();
        auto size = static_cast<std::size_t>(std::min<std::int64_t>(from, std::int64_t(block)));
        from -= static_cast<std::int64_t>(size);
        std::string part(size, '\0');
        std::int64_t at = 0;
        std::size_t got = 0;
        error = dosFileSeek(f, from, DosSeekFrom::Start, at);
        if (error == 0) error = dosFileRead(f, part.data(), size, got);
        if (error == 0 && got != size) error = dosDiskReadError; // the file shrank meanwhile
        if (error != 0) break;
        ends += lineEnds(part.data(), size, tail.empty() ? -1 : tail.front());
        tail.insert(0, part);
        block = std::min(block * 2, largestBlock);
    }
    int closed = dosFileClose(f);
    if (error == 0) error = closed;
    if (error != 0 || count == 0) return error;
    // Forward through the tail as a text file reads: the first line is cut unless it starts the
    // file.
    std::vector<std::string> found;
    bool cut = from > 0;
    std::string line;
    std::size_t i = 0;
    bool ended = false;
    while (i < tail.size() && !ended) {
        char c = tail[i++];
        if (c == ctrlZ) {
            ended = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i < tail.size() && tail[i] == '\n') ++i;
            if (!cut) found.push_back(line);
            cut = false;
            line.clear();
        } else if (line.size() < lineLimit) {
            line += c;
        }
    }
    if (!line.empty() && !cut) found.push_back(line); // a last line without its end
    std::size_t first = found.size() > count ? found.size() - count : 0;
    lines.assign(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
    return 0;
}

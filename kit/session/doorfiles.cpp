#include "kit/session/doorfiles.h"

#include <string>

#include "kit/session/watch.h"
#include "platform/machine.h"

namespace {
constexpr std::uint32_t wholeFile = 0xFFFFFFFF;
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

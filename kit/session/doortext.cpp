#include "kit/session/doortext.h"

#include <string>

#include "kit/session/output.h"
#include "platform/crt.h"

void assignDoorText(DoorTextFile& file) {
    file.handle = 0xFFFF;
    file.mode = DoorTextMode::Closed;
    file.bufferSize = sizeof file.buffer;
    file.position = 0;
    file.end = 0;
    file.open = doorTextOpen;
    file.close = doorTextNothing;
    file.transfer = nullptr;
    file.flush = nullptr;
    file.name.clear();
}

std::uint16_t doorTextOpen(DoorTextFile& file) {
    if (file.mode == DoorTextMode::Input) {
        file.transfer = doorTextInput;
        file.flush = doorTextNothing;
    } else {
        file.mode = DoorTextMode::Output;
        file.transfer = doorTextOutput;
        file.flush = doorTextOutput;
    }
    return 0;
}

std::uint16_t doorTextOutput(DoorTextFile& file) {
    for (std::uint16_t i = 0; i < file.position; ++i)
        doorWrite(std::string_view(&file.buffer[i], 1));
    file.position = 0;
    return 0;
}

std::uint16_t doorTextInput(DoorTextFile& file) {
    std::uint16_t n = 0;
    if (session.deviceLastKey == 13) {
        // The line read that just took the carriage return finds its end here.
        session.deviceLastKey = 32;
    } else {
        char ch;
        do {
            ch = crtReadKey();
            session.deviceLastKey = static_cast<std::uint8_t>(ch);
            crtWrite(ch);
            file.buffer[n++] = ch;
            if (ch == 13) crtWrite('\n');
            if (ch == 8) {
                crtWrite(" \b");
                if (n > 0) --n;
                if (n > 0) --n;
            }
        } while (n != file.bufferSize - 1 && ch != 13);
    }
    file.position = 0;
    file.end = n;
    return 0;
}

std::uint16_t doorTextNothing(DoorTextFile&) {
    return 0;
}

void doorTextRewrite(DoorTextFile& file) {
    file.mode = DoorTextMode::Output;
    file.position = file.end = 0;
    if (file.open) file.open(file);
}

void doorTextReset(DoorTextFile& file) {
    file.mode = DoorTextMode::Input;
    file.position = file.end = 0;
    if (file.open) file.open(file);
}

void doorTextWrite(DoorTextFile& file, std::string_view text) {
    if (file.mode != DoorTextMode::Output) return;
    for (char c : text) {
        file.buffer[file.position++] = c;
        if (file.position == file.bufferSize) file.transfer(file);
    }
    // Every write statement ends with a flush, so the text reaches the caller at once.
    if (file.flush) file.flush(file);
}

void doorTextWriteLine(DoorTextFile& file, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    doorTextWrite(file, line);
}

void doorTextReadLine(DoorTextFile& file, PString<255>& line) {
    line.clear();
    if (file.mode != DoorTextMode::Input) return;
    auto next = [&](char& c) {
        if (file.position == file.end) {
            file.transfer(file);
            if (file.end == 0) return false; // nothing delivered: the end of the input
        }
        c = file.buffer[file.position++];
        return true;
    };
    char c;
    while (next(c)) {
        if (c == 13) {
            // Skip the line feed that may follow; the device delivers none.
            if (file.position < file.end && file.buffer[file.position] == 10)
                ++file.position;
            else if (file.position == file.end)
                next(c);
            return;
        }
        line.append(c);
    }
}

DoorTextFile& operator<<(DoorTextFile& file, std::string_view text) {
    doorTextWrite(file, text);
    return file;
}
DoorTextFile& operator<<(DoorTextFile& file, char c) {
    doorTextWrite(file, std::string_view(&c, 1));
    return file;
}
DoorTextFile& operator<<(DoorTextFile& file, long long n) {
    doorTextWrite(file, std::to_string(n));
    return file;
}
DoorTextFile& operator<<(DoorTextFile& file, int n) {
    return file << static_cast<long long>(n);
}
DoorTextFile& operator<<(DoorTextFile& file, unsigned n) {
    return file << static_cast<long long>(n);
}
DoorTextFile& operator<<(DoorTextFile& file, DoorTextLineEnd) {
    doorTextWrite(file, "\r\n");
    return file;
}

// Files a door writes and shares with the other nodes of the BBS: a lock wait that keeps the
// session watched, and a record stored as one whole line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

// Takes a region lock, waiting while another program (another node) holds it: as long as it is
// held with `timeoutMillis` 0, else at most that long on the machine's clock, after which it
// gives dosLockViolation (33) and the door decides. The wait watches as doorGiveTurn does (the
// carrier, the time limit, the status line, the sysop's hot-keys): a hang-up or the end of the
// caller's time ends the session inside it. 0, or the DOS error code.
[[nodiscard]] int doorLockWait(DosFile& f, std::uint32_t offset, std::uint32_t length,
                               std::uint32_t timeoutMillis = 0);

// Appends one line (and its CR LF) to a DOS text file, created when missing, under a lock of the
// whole file and in one write, so that lines that nodes store at once never tear or interleave.
// A CR, LF or Ctrl-Z in the text becomes a blank: the line stays one line and hides none after
// it. A last line that an interrupted writer left without its line end is ended first. 0, or the
// DOS error code (dosFailOn makes it a run-time error).
[[nodiscard]] int doorAppendLine(std::string_view dosName, std::string_view line);

// The last `count` lines of a DOS text file, oldest first, into `lines`: read from the file's end,
// so that a file that grows with every call costs the lines wanted, not the whole file. Lines
// end as a text file's do (CR, CR LF or a bare LF) and keep their first 255 characters; a last
// line without its line end counts; a Ctrl-Z ends the lines (one before the part read is not
// seen). Between the blocks it reads it watches as doorGiveTurn does. 0, or the DOS error code
// (2 for a file not there, `lines` then empty).
[[nodiscard]] int doorReadLastLines(std::string_view dosName, std::size_t count,
                                    std::vector<std::string>& lines);

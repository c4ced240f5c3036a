// Programs run for the caller on the caller's own line: a file transfer (sz, rz), a game, any
// program that talks to a terminal on its standard input and output.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

// Runs `program` with `args`, the caller's line as its standard input and output, and waits for
// it. What the door sent before goes out first; while the program runs the kit neither reads nor
// writes the line, and the bytes pass as they are (on a telnet line the program gets the telnet
// connection itself, without the kit's escaping: see docs/kit.md). The sysop's status row says
// what runs; the event log has the command, its exit code and what it wrote on its standard
// error. A caller who hangs up meanwhile ends the program, and then the door, as the key
// wait does ("Carrier Dropped"). `program` is looked for on the host's PATH, unless it names a
// file (a host path with "/", or a DOS name with a drive or "\"). It starts in the DOS current
// directory. The result is its exit code (128 + the signal that ended it), or -1 when it could
// not run: no such program, or a local session, which has no caller's line.
int doorSpawn(std::string_view program, std::span<const std::string_view> args);
inline int doorSpawn(std::string_view program, std::initializer_list<std::string_view> args = {}) {
    return doorSpawn(program, std::span<const std::string_view>(args.begin(), args.size()));
}

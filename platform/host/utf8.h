// The utf8 option of a caller's line, for callers on today's terminals: the program's code page
// 437 goes out as UTF-8 (a form feed also as the ANSI clear and home), the caller's UTF-8 comes
// back as code page 437, and a line ends where an 80-column screen wraps whatever the caller's
// terminal width. With utf8=auto the line first asks the caller's terminal whether it
// counts a UTF-8 character as one column, and translates only if it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class Utf8Mode : std::uint8_t { Off, On, Auto };

struct Utf8Filter;

// With Utf8Mode::Auto the filter holds the caller's input until utf8Probe has decided.
Utf8Filter* utf8Create(Utf8Mode mode);
void utf8Destroy(Utf8Filter* f);
// Whether the caller gets UTF-8 (decided, or not yet asked: false).
bool utf8Translating(const Utf8Filter* f);

// While the probe waits: whether it still asks (false once it has its answer or its deadline has
// passed), whether it holds the caller's input back, and how much of it.
bool utf8Asking(Utf8Filter* f);
bool utf8Holding(const Utf8Filter* f);
std::size_t utf8Held(const Utf8Filter* f);

// The program's bytes in the caller's form, in place of what out held.
void utf8Output(Utf8Filter* f, const std::uint8_t* bytes, std::size_t count, std::string& out);
// The caller's bytes (telnet already taken off) as code page 437, appended to data. The end of
// an unfinished sequence is kept for the next call.
void utf8Input(Utf8Filter* f, const char* bytes, std::size_t count, std::string& data);

// The automatic choice, before the program runs: `send` puts bytes on the wire at once, as they
// are; `serve` runs the line for at most the given milliseconds of real time, its input reaching
// utf8Input as always, and answers false once the caller has gone. What the caller typed
// meanwhile, other than the terminal's report, is appended to data.
void utf8Probe(Utf8Filter* f, const std::function<void(std::string_view)>& send,
               const std::function<bool(int millis)>& serve, std::string& data);

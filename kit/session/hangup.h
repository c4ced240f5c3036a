// A door that ends the call itself, not only the door.
#pragma once

// Hangs up: the caller's queued output sent, then the line dropped as a modem drops it when DTR
// falls (the host sees its caller gone: a socket shut down, a serial line's DTR dropped, a pipe
// or pty on standard input and output closed); logged, "Hanging up, returning to BBS." on the
// sysop's screen, then the exit chain with exit code 0. In a local session there is no line:
// only the log line and the end.
[[noreturn]] void doorHangUp();

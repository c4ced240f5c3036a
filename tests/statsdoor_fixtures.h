// The statistics door run in a test as its program runs it.
#pragma once

#include "door/statsdoor.h"
#include "kit/session/doormain.h"
#include "tests/harness.h"

// statsDoorMain with the door's program record in force, as doorMain puts it (the credit lines
// are the door's own); the exit code, as the program ends.
inline int runStatsDoor() {
    doorProgram = &statsDoorProgram;
    int code = runAsProgram(statsDoorMain);
    doorProgram = nullptr;
    return code;
}

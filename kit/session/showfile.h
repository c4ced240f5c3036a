// Display of text files with paging.
#pragma once

#include <string_view>

#include "platform/pstring.h"

void doorShowFile(std::string_view name);

// The file doorShowFile shows for `name`: the name itself when it has an extension, else the
// first that exists of NAME.MUS, NAME.ANS, NAME.ASC and NAME from the caller's graphics level
// down; "ERROR" (no file) when none does. Graphics and colour files run without the pause.
struct DoorDisplayFile {
    PString<255> name;
    bool nonStop;
};
DoorDisplayFile doorChooseDisplayFile(std::string_view name);
// Whether doorShowFile (and doorHotKeyMenuFile) has a file to show for `name`.
bool doorDisplayFileExists(std::string_view name);

// The sysop's ALT hot-keys: the standard bindings and running the bound routine of a key.
#pragma once

#include <cstdint>

void setupHotKeys();
void runHotKey(std::uint8_t& scan);
void systemInfoKey();

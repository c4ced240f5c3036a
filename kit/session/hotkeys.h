// Sysop keys, the status line, chat and the DOS shell.
#pragma once

#include <cstdint>

void refreshStatusLine();
void setupHotKeys();
void runHotKey(std::uint8_t& scan);
void systemInfoKey();
void forcedChat();
void dropToDos();
void showHotKeyHelp();
void dosShell();

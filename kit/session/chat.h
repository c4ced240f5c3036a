// Forced chat: the sysop and the caller type to each other on both screens (Alt-C).
#pragma once

#include <cstdint>

void forcedChat();
// How many chats have begun in this run (a page counts an answer by it).
std::uint32_t chatsHeld();

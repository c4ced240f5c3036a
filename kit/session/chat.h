// Forced chat: the sysop and the caller type to each other on both screens (Alt-C).
#pragma once

void forcedChat();

// The statistics door: one screen of the caller's account figures.
#pragma once

// The program: kit start-up, the screen, one key, exit code 0 (never returns).
[[noreturn]] void statsDoorMain();
void showStatistics();
void pressAnyKey();

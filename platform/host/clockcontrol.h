// The virtual clock moved on from outside: with --clock-control=FD, a program that drives the
// door (a door's test) writes "advance MS" lines on a descriptor it gave the door, and each is
// answered "clock MS", the clock's milliseconds of the day after the move. Off unless the
// setting names a descriptor the door was started with, so no caller can ever reach it.
#pragma once

#include <string>

// What is wrong with --clock-control's value as written (a descriptor number this process has
// open); empty when nothing.
std::string clockControlCheck(const std::string& value, int& fd);
// Serves the descriptor at machine points from now on.
void clockControlOpen(int fd);

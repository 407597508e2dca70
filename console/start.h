// console/start.h: the program's start as main runs it.
#pragma once
#include <cstdint>

namespace velmor {

// Reads the command line. Returns -1 to go on with startup, or the exit
// status when the options asked for something else (--help, --version) or
// were refused (2, the message on standard error).
int32_t startargs(int32_t argc, char** argv);

// Seeds the generator (from --seed when given), asks for and reads the data
// file, initializes, and prints the hint for the menu.
void startup();

}  // namespace velmor

// console/start.h: the program's start as main runs it.
#pragma once
#include <cstdint>

namespace velmor {

// Reads the command line. Returns -1 to go on with startup, or the exit
// status when the options asked for something else (--help, --version) or
// were refused (2, the message on standard error).
int32_t startargs(int32_t argc, char** argv);

// Seeds the generator, asks for and reads the data file, initializes, puts
// the generator at --seed's start when one was given, and prints the hint
// for the menu.
void startup();

}  // namespace velmor

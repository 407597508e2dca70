// base/tokens.h: reading numbers, characters and words from the console and
// from text files, with the conversions "%c", "%d", "%lf" and "%s".
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmor {

// Results of the scanners.
constexpr int32_t scanok = 1;    // a value was read
constexpr int32_t scanbad = 0;   // the next token is not a number (it stays unread)
constexpr int32_t scaneof = -1;  // the input ended before a value

// "%d": skips white space, reads an optional sign and digits. A value beyond
// the 32-bit range saturates, so range checks still refuse it.
int32_t scanint(FILE* f, int32_t* v);
// "%lf": skips white space and reads one real as the C library reads it.
int32_t scanreal(FILE* f, double* v);
// "%s": skips white space and reads one word of any length.
int32_t scanword(FILE* f, std::string* w);

// Console forms: at the end of the console input the program quits as the
// quit command does.
int32_t getch();                 // "%c": the next character, white space included
int32_t getint(int32_t* v);      // 1 read, 0 not a number
std::string getword();           // one word

// Discards the rest of the console line, its newline included; returns
// without quitting at the end of input.
void skipline();

[[noreturn]] void quit();  // "\nProgram QUITs\n", exit status 1

}  // namespace velmor

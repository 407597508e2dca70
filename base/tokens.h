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
// Many reals in a row, each read as scanreal reads it, fast: plain decimal
// numbers standing between white space are converted from a buffer (to the
// same double, both conversions rounding correctly); every other token is
// handed to scanreal at its place in the file. A file that cannot seek
// takes scanreal for every token.
struct realreader {
    FILE* f;           // the file, positioned after what has been taken
    char* buf;         // the chunk read ahead: bufsize bytes, buflen valid
    size_t bufsize;
    size_t bufpos;     // next byte to take
    size_t buflen;
    int64_t bufoff;    // file offset of buf[0]
    bool fileend;      // the chunk reaches the end of the file
    bool seekable;     // 0: scanreal for every token
};
void openreals(realreader* r, FILE* f, char* buf, size_t size);
// Up to n values into out; returns how many were read. Fewer than n: the
// file ended, or its next token is not a number (as scanreal says).
int64_t readreals(realreader* r, double* out, int64_t n);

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

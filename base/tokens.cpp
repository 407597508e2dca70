// base/tokens.cpp: the formatted conversions the dialogue and the text files use.
#include "base/tokens.h"

#include <cctype>
#include <cstdlib>

#include "base/state.h"

namespace velmor {

static int32_t skipspace(FILE* f) {
    int32_t c;
    do c = std::getc(f);
    while (c != EOF && std::isspace(c));
    return c;
}

int32_t scanint(FILE* f, int32_t* v) {
    int32_t c = skipspace(f);
    if (c == EOF) return scaneof;
    bool neg = false;
    if (c == '+' || c == '-') {
        neg = c == '-';
        c = std::getc(f);
    }
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF) std::ungetc(c, f);
        return scanbad;
    }
    int64_t x = 0;  // saturates at 2^31 so the sign can still be applied
    for (; c != EOF && std::isdigit(c); c = std::getc(f))
        if (x < (int64_t(1) << 31)) x = x * 10 + (c - '0');
    if (c != EOF) std::ungetc(c, f);
    if (x > (int64_t(1) << 31)) x = int64_t(1) << 31;
    if (neg) x = -x;
    if (x > INT32_MAX) x = INT32_MAX;
    *v = int32_t(x);
    return scanok;
}

int32_t scanreal(FILE* f, double* v) {
    int32_t c = skipspace(f);
    if (c == EOF) return scaneof;
    std::ungetc(c, f);
    int r = std::fscanf(f, "%lf", v);
    return r == 1 ? scanok : scanbad;
}

int32_t scanword(FILE* f, std::string* w) {
    w->clear();
    int32_t c = skipspace(f);
    if (c == EOF) return scaneof;
    for (; c != EOF && !std::isspace(c); c = std::getc(f)) w->push_back(char(c));
    if (c != EOF) std::ungetc(c, f);
    return scanok;
}

[[noreturn]] void quit() {
    std::printf("\nProgram QUITs\n");
    stopprog(1);
}

int32_t getch() {
    int32_t c = std::getc(stdin);
    if (c == EOF) quit();
    return c;
}

int32_t getint(int32_t* v) {
    int32_t r = scanint(stdin, v);
    if (r == scaneof) quit();
    return r;
}

std::string getword() {
    std::string w;
    if (scanword(stdin, &w) == scaneof) quit();
    return w;
}

void skipline() {
    int32_t c;
    do c = std::getc(stdin);
    while (c != EOF && c != '\n');
}

}  // namespace velmor

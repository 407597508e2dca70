// base/tokens.cpp: the formatted conversions the dialogue and the text files use.
#include "base/tokens.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>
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

void openreals(realreader* r, FILE* f, char* buf, size_t size) {
    r->f = f;
    r->buf = buf;
    r->bufsize = size;
    r->bufpos = r->buflen = 0;
    r->fileend = false;
    long at = std::ftell(f);
    r->seekable = at >= 0 && std::fseek(f, at, SEEK_SET) == 0;
    r->bufoff = at;
}

// Keeps the unread tail of the chunk and reads on behind it.
static void refill(realreader* r) {
    size_t keep = r->buflen - r->bufpos;
    std::memmove(r->buf, r->buf + r->bufpos, keep);
    r->bufoff += int64_t(r->bufpos);
    r->bufpos = 0;
    size_t room = r->bufsize - keep;
    size_t got = std::fread(r->buf + keep, 1, room, r->f);
    r->buflen = keep + got;
    if (got < room) r->fileend = true;
}

static inline bool isdig(char c) { return c >= '0' && c <= '9'; }

// White space as the C locale's isspace has it.
static inline bool iswhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Exact powers of ten: every one up to 1e22 is a double.
static const double tens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eight digits at once: true and their value when the 8 bytes at p are all
// decimal digits.
static inline bool eightdigits(const char* p, uint64_t* v) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
    uint64_t d = w - 0x3030303030303030ull;
    if (((w + 0x4646464646464646ull) | d) & 0x8080808080808080ull) return false;
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    *v = d;
    return true;
}

// Digits from q (up to e) into m and nd, eight at a time where they fit.
static inline const char* digitrun(const char* q, const char* e, uint64_t* m, int32_t* nd) {
    uint64_t v;
    while (*nd <= 11 && e - q >= 8 && eightdigits(q, &v)) {
        *m = *m * 100000000 + v;
        *nd += 8;
        q += 8;
    }
    for (; q < e && isdig(*q); q++, (*nd)++)
        if (*nd < 19) *m = *m * 10 + uint64_t(*q - '0');
    return q;
}

// A token of the form [+-]digits[.digits][(e|E)[+-]digits] (or with digits
// after the point only) from p: returns its end, or null when the characters
// from p up to e do not start with one. *x gets its value, and *exact says
// whether that value is sure: a mantissa of at most 2^53 scaled by a power of
// ten up to 1e22 is one multiplication or division of exact numbers, rounded
// once, as every correct conversion rounds it.
static inline const char* plainreal(const char* p, const char* e, double* x, bool* exact) {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    uint64_t m = 0;
    int32_t nd = 0, frac = 0;
    const char* q = digitrun(p, e, &m, &nd);
    if (q < e && *q == '.') {
        int32_t before = nd;
        q = digitrun(q + 1, e, &m, &nd);
        frac = nd - before;
    }
    if (nd == 0) return nullptr;
    int32_t ex = 0;
    if (q < e && (*q == 'e' || *q == 'E')) {
        q++;
        bool eneg = false;
        if (q < e && (*q == '+' || *q == '-')) eneg = *q++ == '-';
        const char* d = q;
        for (; q < e && isdig(*q); q++)
            if (ex < 100000) ex = ex * 10 + (*q - '0');
        if (q == d) return nullptr;
        if (eneg) ex = -ex;
    }
    int32_t p10 = ex - frac;
    *exact = nd <= 19 && m <= (uint64_t(1) << 53) && p10 >= -22 && p10 <= 22;
    if (*exact) {
        double y = p10 >= 0 ? double(m) * tens[p10] : double(m) / tens[-p10];
        *x = neg ? -y : y;
    }
    return q;
}

int64_t readreals(realreader* r, double* out, int64_t n) {
    int64_t got = 0;
    while (got < n) {
        double x;
        if (!r->seekable) {
            if (scanreal(r->f, &x) != scanok) break;
            out[got++] = x;
            continue;
        }
        const char* b = r->buf;
        size_t p = r->bufpos, len = r->buflen;
        while (p < len && iswhite(b[p])) p++;
        r->bufpos = p;
        if (p == len) {
            if (r->fileend) break;  // nothing but white space to the end
            refill(r);
            continue;
        }
        const char* t = b + p;
        bool exact = false;
        const char* e = plainreal(t, b + len, &x, &exact);
        if (e && e == b + len && !r->fileend && p > 0) {
            refill(r);  // the token may go on in the next chunk
            continue;
        }
        if (e && (e == b + len ? r->fileend : iswhite(*e))) {
            if (!exact) {
                const char* m = *t == '+' || *t == '-' ? t + 1 : t;
                double y;
                std::from_chars_result c = std::from_chars(m, e, y, std::chars_format::general);
                exact = c.ec == std::errc() && c.ptr == e;
                x = *t == '-' ? -y : y;
            }
            if (exact) {
                out[got++] = x;
                r->bufpos = size_t(e - b);
                continue;
            }
        }
        // Any other token: the scanner takes it from its place in the file,
        // and reading goes on behind it.
        if (std::fseek(r->f, long(r->bufoff + int64_t(p)), SEEK_SET) != 0) break;
        int32_t s = scanreal(r->f, &x);
        r->bufpos = r->buflen = 0;
        r->fileend = false;
        long at = std::ftell(r->f);
        if (at < 0)
            r->seekable = false;  // the scanner goes on from where it is
        else
            r->bufoff = at;
        if (s != scanok) break;
        out[got++] = x;
    }
    return got;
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
    std::fprintf(say, "\nProgram QUITs\n");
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

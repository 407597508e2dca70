// tools/lib/toolkit.cpp: the tools' shared reading.
#include "toolkit.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmor {

// Each call resumes at the word after the last one used; the first ++i skips the program's own
// name. Operands are collected on the way, so files is complete only once this returns false. An
// option without a value leaves v as it was.
bool toolargs::next(FILE* out, FILE* err) {
    while (status < 0 && ++i < argc) {
        std::string a = argv[i];
        // Before "--", a negative number such as "-5" is looked up as an option too.
        if (!options || a.size() < 2 || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a == "-h" || a == "--help") {
            usage(out);
            status = 0;
            break;
        }
        if (hasversion && a == "--version") {
            std::fprintf(out, "%s %s\n", prog, VELMOR_VERSION);
            status = 0;
            break;
        }
        const tooloption* o = nullptr;
        bool given = false;  // the value came after "="
        // The first match wins. With a value option "--prefix", "--prefix=a=b" gives v "a=b"; an
        // option that takes no value does not match with "=" after it and ends up unknown.
        for (size_t k = 0; k < nopts && !o; k++) {
            std::string ln = opts[k].longname;
            if (a == ln || (*opts[k].shortname && a == opts[k].shortname))
                o = &opts[k];
            else if (opts[k].need && a.compare(0, ln.size() + 1, ln + "=") == 0)
                o = &opts[k], given = true, v = a.substr(ln.size() + 1);
        }
        if (!o) {
            std::fprintf(err, "%s: unknown option %s (%s lists them)\n", prog, a.c_str(), helpname);
            status = 2;
            break;
        }
        name = o->longname;
        if (!o->need) return true;
        bool missing = !given && i + 1 >= argc;
        // The next word is taken whatever it looks like, so "-o -x" makes "-x" the value.
        if (!given) v = missing ? "" : argv[++i];
        if (*o->need && (missing || (v.empty() && !o->blank))) {
            // Names the option in the form the user typed; "=" goes only with the long one.
            std::fprintf(err, "%s: %s needs %s\n", prog, given || a != o->shortname ? o->longname : o->shortname,
                         o->need);
            status = 2;
            break;
        }
        return true;
    }
    return false;
}

// If the file cannot be opened, *text keeps its old contents; after a read error it holds what was
// read so far.
bool toolread(const std::string& path, std::string* text, std::string* why, struct stat* st) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (why) *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text->clear();
    bool bad = !toolreadrest(f, text);
    // fstat asks about the open descriptor, so the status belongs to the file just read even if
    // the path now names another. Zeroed numbers mark a status that could not be had.
    if (st && fstat(fileno(f), st) != 0) st->st_ino = 0, st->st_dev = 0;
    std::fclose(f);
    if (bad && why) *why = "cannot read " + path;
    return !bad;
}

bool toolreadrest(FILE* f, std::string* text) {
    char buf[65536];
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text->append(buf, got);
    return !std::ferror(f);
}

bool toolexists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> toolwords(const std::string& text) {
    static const char blanks[] = " \t\r\n\f\v";
    std::vector<std::string> w;
    for (size_t b = 0;;) {
        b = text.find_first_not_of(blanks, b);
        if (b == std::string::npos) break;
        size_t e = text.find_first_of(blanks, b);
        if (e == std::string::npos) e = text.size();
        w.push_back(text.substr(b, e - b));
        b = e;
    }
    return w;
}

bool toolwhole(const std::string& s, uint64_t max, uint64_t* v) {
    // The largest uint64_t has 20 digits, so longer input is refused even when it is padded with
    // zeros.
    if (s.empty() || s.size() > 20) return false;
    uint64_t x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        // Compares before multiplying, so x cannot wrap. With max 255 and "256", x is 25 at the
        // last digit and (255 - 6) / 10 is 24, so it is refused.
        if (x > (max - uint64_t(c - '0')) / 10) return false;
        x = x * 10 + uint64_t(c - '0');
    }
    *v = x;
    return true;
}

bool toolreal(const std::string& s, double* x) {
    // On an empty string strtod would stop at the terminator, which the check below would take for
    // a full parse.
    if (s.empty()) return false;
    char* end = nullptr;
    *x = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses them.
    // *x has been overwritten even when this returns false.
    return end && *end == 0 && std::isfinite(*x);
}

// Spaces around a field; a tab is one unless it separates.
static bool csvspace(char c, char sep) { return (c == ' ' || c == '\t') && c != sep; }

// Needs j < s.size(). A CR followed by anything but LF is ordinary text, so "a\rb" stays one
// field.
static bool csvlineend(const std::string& s, size_t j) {
    return s[j] == '\n' || (s[j] == '\r' && (j + 1 == s.size() || s[j + 1] == '\n'));
}

// On failure *pos stays put, but *line may have moved on and r may hold the fields read so far.
// Text that ends right after a separator yields one more, empty field: "a," has two.
bool toolcsvread(const std::string& s, size_t* pos, int64_t* line, char sep, toolcsvrecord* r, std::string* err,
                 bool* unended) {
    size_t n = s.size(), j = *pos;
    bool anyquote = false;
    r->fields.clear();
    r->line = *line;
    for (;;) {
        std::string f;
        while (j < n && csvspace(s[j], sep)) j++;
        if (j < n && s[j] == '"') {
            anyquote = true;
            // Kept because *line advances inside the quotes, while the message should name the
            // line where the quote opened.
            int64_t from = *line;
            for (j++;; j++) {
                if (j == n) {
                    *err = std::to_string(from) + ": a quoted field never ends";
                    if (unended) *unended = true;
                    return false;
                }
                if (s[j] == '"') {
                    // A doubled quote stands for one: this j++ and the loop's own step pass both,
                    // so "a""b" in quotes reads as a"b.
                    if (j + 1 < n && s[j + 1] == '"') {
                        f.push_back('"');
                        j++;
                        continue;
                    }
                    j++;
                    break;
                }
                // Counting LF alone makes a quoted CRLF one line break; both its characters stay
                // in the field.
                if (s[j] == '\n') (*line)++;
                f.push_back(s[j]);
            }
            while (j < n && csvspace(s[j], sep)) j++;
            if (j < n && s[j] != sep && !csvlineend(s, j)) {
                *err = std::to_string(*line) + ": text after the closing quote of field " +
                       std::to_string(r->fields.size() + 1) + " (a quote inside quotes is written \"\")";
                if (unended) *unended = false;
                return false;
            }
        } else {
            // Quotes count only at the start of a field; later ones are kept as text.
            size_t b = j;
            while (j < n && s[j] != sep && !csvlineend(s, j)) j++;
            size_t e = j;
            while (e > b && csvspace(s[e - 1], sep)) e--;
            f.assign(s, b, e - b);
        }
        r->fields.push_back(f);
        if (j == n) break;
        if (s[j] == sep) {
            j++;
            continue;
        }
        // csvlineend has established that a CR with a character after it is followed by LF, so
        // CRLF takes two steps.
        j += s[j] == '\r' && j + 1 < n ? 2 : 1;
        (*line)++;
        break;
    }
    *pos = j;
    // A line holding just "" has one empty field but is not blank, because anyquote is set.
    r->blank = !anyquote && r->fields.size() == 1 && r->fields[0].empty();
    return true;
}

}  // namespace velmor

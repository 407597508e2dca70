// tools/lib/toolkit.h: what velmor-csv, velmor-graph, velmor-chains and the
// benchmark read alike: their command lines, whole files, CSV records,
// words and numbers.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmor {

// ---- command lines

// One option a program takes.
struct tooloption {
    const char* shortname;  // "-o", or ""
    const char* longname;   // "--prefix"
    // nullptr: the option takes no value. Else what a missing or empty value
    // is said to need; "" takes a missing value as empty.
    const char* need;
    bool blank = false;  // an empty value is taken
};

// A command line walked option by option against the program's options. A
// word that is no option ("-" alone, or anything after "--") is an operand
// and goes to files. A value follows its option's long name after "=", or
// comes as the next word.
struct toolargs {
    // usage prints the help; help names it in a message ("velmor-csv --help");
    // version: the program answers --version.
    toolargs(const char* prog, const char* help, void (*usage)(FILE*), bool version, const tooloption* opts,
             size_t nopts, int argc, char** argv)
        : prog(prog), helpname(help), usage(usage), hasversion(version), opts(opts), nopts(nopts), argc(argc),
          argv(argv) {}
    // Moves to the next option, its long name in name and its value in v.
    // false once none is left, or when the walk ends with status: 0 after
    // the help or the version went to out; 2 after an unknown option or a
    // missing value was said on err.
    bool next(FILE* out, FILE* err);

    std::string name, v;
    int32_t status = -1;  // -1: the whole line was read
    std::vector<std::string> files;

  private:
    const char* prog;
    const char* helpname;
    void (*usage)(FILE*);
    bool hasversion;
    const tooloption* opts;
    size_t nopts;
    int argc;
    char** argv;
    int i = 0;
    bool options = true;  // no "--" yet
};

// ---- files

// The whole of a file; false when it cannot be opened or read, with the
// reason in *why ("cannot read PATH: ..."; why may be null). st, when not
// null, gets the file's status as it was read.
bool toolread(const std::string& path, std::string* text, std::string* why = nullptr, struct stat* st = nullptr);
// The rest of an open file, appended to text; false on a read error.
bool toolreadrest(FILE* f, std::string* text);
bool toolexists(const std::string& path);

// ---- text

// The words of text, parted by blanks, tabs, line ends and form feeds.
std::vector<std::string> toolwords(const std::string& text);
// Digits only, at most max.
bool toolwhole(const std::string& s, uint64_t max, uint64_t* v);
// The whole of s a finite number (blanks before it allowed, as strtod does).
bool toolreal(const std::string& s, double* x);

// ---- CSV (RFC 4180: quotes, "" inside quotes, separators and line breaks
// inside quotes; lines end in LF, CRLF or a CR that ends the text)

struct toolcsvrecord {
    std::vector<std::string> fields;  // unquoted contents; unquoted fields trimmed
    int64_t line;                     // physical line the record starts on, from 1
    bool blank;                       // an empty (or all-space) line
};
// Reads the record that starts at *pos and moves *pos past its line end,
// counting in *line the line breaks passed (quoted ones too). Returns false
// with the reason in *err ("LINE: what") when a quote never closes or text
// follows one; *unended then tells which.
bool toolcsvread(const std::string& s, size_t* pos, int64_t* line, char sep, toolcsvrecord* r, std::string* err,
                 bool* unended = nullptr);

}  // namespace velmor

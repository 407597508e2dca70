// tools/csv/csv.h: velmor-csv, which turns a CSV file whose first row names the
// variables into a velmor data file and a names file (one name a line). The
// logic is in tools/csv/csv.cpp, linked by the program, velmor-graph and the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmor {

constexpr int32_t csvmaxmsgs = 10;  // problems reported one by one; the rest are counted

struct csvtable {
    std::vector<std::string> names;  // column names in file order
    std::vector<double> values;      // nc rows of nv values, row by row
    int32_t nv;                      // columns
    int32_t nc;                      // data rows kept
    int64_t dropped;                 // rows left out under --drop
    bool rowlabels;                  // an unnamed first column of distinct row labels was left out
};


// Reads the CSV text into *t; fname only labels the messages. sep 0 takes the
// separator from the header line. Returns true, or false with the problems
// in *err, one a line, each "FILE:LINE: what" or "FILE: what". With drop, rows
// with a missing or non-numeric value (and empty lines among the rows) are
// left out and counted in t->dropped; a row with the wrong number of fields
// is an error either way, since it usually means a stray quote or separator.
// An unnamed first column whose rows all differ (the row names that R's
// write.csv and pandas' to_csv write) is left out, and t->rowlabels says so.
// A column's bad values are reported once, by the first of them.
bool csvconvert(const std::string& text, const std::string& fname, char sep, bool drop, csvtable* t,
                std::string* err);
// The velmor data file: the counts, then one case a line.
std::string csvdatatext(const csvtable& t);
std::string csvnamestext(const csvtable& t);
// path with the extension of its last component replaced by ext (".txt"),
// or ext added when it has none.
std::string csvswapext(const std::string& path, const std::string& ext);
// Writes text to a new file beside path and returns its name, or "" with the
// reason in *why. Created with mode 0666 less the umask, as fopen would.
std::string csvtemp(const std::string& path, const std::string& text, std::string* why);
// The whole program; main passes stdout and stderr. Returns the exit status.
int32_t csvmain(int argc, char** argv, FILE* out, FILE* err);

}  // namespace velmor

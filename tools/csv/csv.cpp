// tools/csv/csv.cpp: velmor-csv's conversion and its program.
//
// The text is read whole; fields follow RFC 4180 (quotes, "" inside quotes,
// separators and line breaks inside quotes), lines end in LF or CRLF. Every
// message names the physical line, from 1, on which the row starts.
// A converted file passes velmor's own checks: at least 2 cases, at most
// maxnv variables, finite values, no variable of zero variance (tested with
// velmor's sums in velmor's order).
#include "csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../../model/data.h"  // maxname and maxnv, the limits velmor reads by
#include "../lib/toolkit.h"

namespace velmor {

// A value or name as a message shows it: line breaks escaped, long ones cut.
static std::string csvshow(const std::string& s) {
    // The cut counts bytes of s before escaping: a name of 40 bytes is shown whole, one of 41
    // shows its first 40 and then three dots before the closing quote.
    std::string t = "\"";
    for (size_t i = 0; i < s.size() && i < 40; i++)
        t += s[i] == '\n' ? "\\n" : s[i] == '\r' ? "\\r" : std::string(1, s[i]);
    return t + (s.size() > 40 ? "...\"" : "\"");
}

// Whatever is neither comma nor semicolon is called a tab, so pass only one of the three
// characters csvdetect chooses from.
static std::string csvsepname(char sep) {
    return sep == ',' ? "comma" : sep == ';' ? "semicolon" : "tab";
}

// The shortest text that reads back as the same double.
static std::string csvreal(double x) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 bytes suffice and r.ec is not looked at. to_chars writes no terminating zero, hence
    // the string is built up to r.ptr.
    char buf[32];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// The separator of the header line at pos: whichever of comma, semicolon and
// tab it holds most often outside quotes; a comma when it holds none (one
// column). Returns 0, with the reason in *err, when two are equally frequent.
static char csvdetect(const std::string& s, size_t pos, std::string* err) {
    // The order matters on a tie: the earlier character stays best and is named first in the
    // message.
    const char seps[3] = {',', ';', '\t'};
    int64_t count[3] = {0, 0, 0};
    bool inquote = false;  // "" inside quotes toggles twice, so it needs no case
    // A line break inside quotes does not end the header, so a quoted name running over two
    // physical lines is still searched to the end of its row.
    for (size_t j = pos; j < s.size() && (inquote || s[j] != '\n'); j++) {
        if (s[j] == '"') inquote = !inquote;
        for (int32_t k = 0; k < 3; k++) count[k] += !inquote && s[j] == seps[k];
    }
    // The strict comparison keeps the earlier candidate when counts are equal. Counts of 2, 2 and
    // 0 leave best at the comma, and the loop further down then finds the semicolon equal to it.
    int32_t best = 0;
    for (int32_t k = 1; k < 3; k++)
        if (count[k] > count[best]) best = k;
    // This has to precede the search for ties: with no separator at all the three counts are equal
    // at 0, and a one-column file would be refused as ambiguous.
    if (count[best] == 0) return ',';
    for (int32_t k = 0; k < 3; k++)
        if (k != best && count[k] == count[best]) {
            *err = "1: the header holds as many " + csvsepname(seps[best]) + "s as " + csvsepname(seps[k]) +
                   "s; choose the separator with --sep";
            // The message starts with its line number because csvconvert hands it to broken(),
            // which puts only the file name and a colon before it.
            return 0;
        }
    return seps[best];
}

// A finite decimal real: optional sign, digits with an optional point, an
// optional exponent, spaces around it allowed. Returns 0 and sets *v; 1 when
// s is no such number (nan, inf and hex included); 2 when it overflows.
static int32_t csvnumber(const std::string& s, double* v) {
    // Trimming stops at e == b, so a field of blanks leaves t empty and is refused below for
    // having no digit.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) e--;
    // The syntax is checked by hand on this copy because strtod alone would also take nan, inf,
    // hexadecimal and a number followed by other text.
    std::string t = s.substr(b, e - b);
    // digits counts both sides of the point together, so "5." and ".5" pass while "." and "+" do
    // not.
    size_t i = 0, digits = 0;
    // The lambda checks k against the length itself, which lets the loops below run without a
    // bound of their own.
    auto digit = [&](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
    for (; digit(i); i++) digits++;
    if (i < t.size() && t[i] == '.') i++;
    for (; digit(i); i++) digits++;
    if (digits == 0) return 1;
    // An exponent needs at least one digit: "1e" and "1e+" are refused here, where strtod would
    // quietly read 1 and stop before the e.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
        if (!digit(i)) return 1;
        while (digit(i)) i++;
    }
    // Text left over after the number, as in "12abc", "1 2" or "1,5", makes the whole field
    // invalid.
    if (i != t.size()) return 1;
    // The program never sets a locale, so strtod reads the point as C does.
    *v = std::strtod(t.c_str(), nullptr);
    // strtod returns an infinity on overflow, so "1e999" gives 2 and *v must then not be used. A
    // value too small for a double, such as "1e-400", rounds towards 0 and is accepted.
    return std::isfinite(*v) ? 0 : 2;
}

// What is wrong with a field that csvnumber refused with got.
static std::string csvproblem(const std::string& f, int32_t got) {
    // Empty and blank fields also come back from csvnumber as 1, so they are told apart here
    // before the general message.
    if (f.find_first_not_of(" \t") == std::string::npos) return "missing value";
    if (got == 2) return csvshow(f) + " is too large";
    std::string point = f;
    size_t comma = point.find(',');
    double x;
    bool decimalcomma = false;
    // Only a single comma can be a decimal one. "1,5" is tried again as "1.5" and earns the hint;
    // "1,234,567" has two commas and does not.
    if (comma != std::string::npos && point.find(',', comma + 1) == std::string::npos) {
        point[comma] = '.';
        // Only the verdict counts here; x merely receives the value.
        decimalcomma = csvnumber(point, &x) == 0;
    }
    return csvshow(f) + " is not a number" + (decimalcomma ? " (write the decimal point as '.')" : "");
}

// Works in stages: check the header, read the rows into t->values, decide whether an unnamed first
// column holds row labels, then test the variances. Each stage returns before the next when it has
// found something that cannot stand, so the later ones rely on the earlier checks. On false, *t
// may be half filled and must not be used.
bool csvconvert(const std::string& text, const std::string& fname, char sep, bool drop, csvtable* t,
                       std::string* err) {
    t->names.clear();
    t->values.clear();
    t->nv = t->nc = t->dropped = 0;
    t->rowlabels = false;
    err->clear();
    // shown does more than count: the header stage and the final return take a non-zero shown as
    // failure, so calling say() for a mere note would make the conversion fail.
    int32_t shown = 0;
    int64_t hidden = 0;
    auto say = [&](int64_t line, const std::string& what) {
        // Past the limit a message is counted but not stored, which bounds *err however many rows
        // are wrong.
        if (shown == csvmaxmsgs) {
            hidden++;
            return;
        }
        shown++;
        *err += fname;
        if (line) *err += ':' + std::to_string(line);
        *err += ": " + what + "\n";
    };
    // For problems that end the reading at once. It bypasses the limit in say() and returns false
    // so that callers can return its result directly.
    auto broken = [&](const std::string& where) {  // where: "LINE: what"
        *err += fname + ":" + where + "\n";
        return false;
    };

    // A UTF-8 byte order mark is skipped, since it would otherwise become part of the first
    // column's name and could hide that this name is empty.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Comparing with pos rather than 0 makes a file holding nothing but the mark count as empty
    // too.
    if (pos == text.size()) {
        say(0, "the file is empty; its first line must name the columns");
        return false;
    }
    std::string why;
    // A separator given by the caller is used as it is. From csvdetect, 0 means it could not
    // decide, with the reason in why.
    if (sep == 0 && (sep = csvdetect(text, pos, &why)) == 0) return broken(why);

    int64_t line = 1;  // wide, so no file can overflow it
    toolcsvrecord r;
    if (!toolcsvread(text, &pos, &line, sep, &r, &why)) return broken(why);
    if (r.blank) {
        say(1, "the first line is empty; it must name the columns");
        return false;
    }
    // Row labels are told from a column without a name only by their rows.
    bool labels = r.fields.size() > 1 && r.fields[0].find_first_not_of(" \t") == std::string::npos;
    // skip turns a variable's index into its field's index. For the header ",x,y" it is 1, so
    // variable 0 is field 1. A lone unnamed column gets 0 and is reported as having an empty name.
    size_t skip = labels ? 1 : 0;
    // The possible label column is not counted against the limit. Testing here also bounds the
    // pairwise search for duplicate names below.
    if (r.fields.size() - skip > size_t(maxnv)) {
        say(1, std::to_string(r.fields.size()) + " columns; velmor takes at most " + std::to_string(maxnv));
        return false;
    }
    t->names = r.fields;
    // names and nv still include a label column at this point, so that k + 1 in the messages is
    // the column's number in the file.
    t->nv = int32_t(r.fields.size());
    for (int32_t k = int32_t(skip); k < t->nv; k++) {
        const std::string& a = t->names[size_t(k)];
        if (a.find_first_not_of(" \t") == std::string::npos)
            say(1, "column " + std::to_string(k + 1) + " has an empty name");
        else if (a.find_first_of("\r\n") != std::string::npos)
            say(1, "the name of column " + std::to_string(k + 1) + " holds a line break");
        // Each name is compared with those before it and the first match ends the search: three
        // columns all named x are reported as 1 and 2, then 1 and 3. Empty names already have a
        // message of their own.
        for (int32_t j = 0; j < k; j++)
            if (t->names[size_t(j)] == a && !a.empty()) {
                say(1, "duplicate column name " + csvshow(a) + " (columns " + std::to_string(j + 1) + " and " +
                           std::to_string(k + 1) + ")");
                break;
            }
    }
    // The header's problems are listed together, and no row is read under a header that cannot be
    // used.
    if (shown) return false;
    std::vector<std::string> rowname;  // the first column's fields while it may be row labels
    if (labels) {
        // From here on names and nv describe variables alone, and fields must be reached through
        // skip.
        t->names.erase(t->names.begin());
        t->nv--;
    }

    int64_t badrows = 0;   // rows with a missing or non-numeric value
    bool fatal = false;    // a row that --drop cannot mend
    int64_t rows = 0;
    std::vector<int64_t> blanks;  // empty lines not yet known to be trailing
    // One buffer serves every row. A bad row may leave it partly overwritten, which does no harm
    // because only a good row, with each value set anew, is copied out.
    std::vector<double> row(size_t(t->nv));
    std::vector<int64_t> colbad(size_t(t->nv), 0), collast(size_t(t->nv), 0);  // bad values, last line
    std::vector<std::pair<int64_t, std::string>> colfirst(size_t(t->nv));      // the first one's line and what
    int64_t datarows = 0;  // rows of the right width, bad values or not
    std::vector<std::pair<int64_t, std::string>> later;  // the rows' problems, said in the order of their lines
    while (pos < text.size()) {
        // A record that cannot be read ends the conversion with its message alone; problems still
        // waiting in later are not reported.
        if (!toolcsvread(text, &pos, &line, sep, &r, &why)) return broken(why);
        if (r.blank) {
            // Whether an empty line matters is known only once another row follows, so its line
            // number is held back.
            blanks.push_back(r.line);
            continue;
        }
        for (int64_t at : blanks) {
            badrows++;
            if (drop) t->dropped++;
            else later.push_back({at, "empty line"});
        }
        blanks.clear();
        // Both sides count the label column, so the numbers in the message match what the file
        // shows.
        if (r.fields.size() != size_t(t->nv) + skip) {
            later.push_back({r.line, std::to_string(r.fields.size()) + (r.fields.size() == 1 ? " field" : " fields") +
                                         " where the header has " + std::to_string(size_t(t->nv) + skip)});
            // Set whether or not drop is on, since a row of the wrong width cannot be matched to
            // the columns.
            fatal = true;
            continue;
        }
        // Labels are collected before the values are looked at, so a row that is later dropped
        // still takes part in the test for distinct labels.
        if (labels) rowname.push_back(r.fields[0]);
        datarows++;
        bool good = true;
        for (int32_t v = 0; v < t->nv; v++) {
            const std::string& f = r.fields[size_t(v) + skip];
            int32_t got = csvnumber(f, &row[size_t(v)]);
            if (got == 0) continue;
            good = false;
            // One bad value is enough to drop the row. The per-column counts stay at 0 under drop,
            // so the loop after the reading adds no messages for it.
            if (drop) break;
            // one message a column: a text column would give one a row
            colbad[size_t(v)]++;
            // Only the first bad value's text is kept; later ones just raise the count and move
            // the last line.
            if (colbad[size_t(v)] == 1) colfirst[size_t(v)] = {r.line, csvproblem(f, got)};
            collast[size_t(v)] = r.line;
        }
        if (!good) {
            badrows++;
            if (drop) t->dropped++;
            continue;
        }
        // Exactly INT32_MAX rows are still accepted. The limit is what makes the later cast of
        // rows to t->nc exact.
        if (++rows > INT32_MAX) {
            say(0, "more than " + std::to_string(INT32_MAX) + " rows");
            return false;
        }
        // Appending whole good rows only keeps the size of values at rows * nv, which the indexing
        // below and in csvdatatext depends on.
        t->values.insert(t->values.end(), row.begin(), row.end());
    }
    for (int32_t v = 0; v < t->nv; v++) {
        int64_t n = colbad[size_t(v)];
        if (n == 0) continue;
        std::string col = "column " + csvshow(t->names[size_t(v)]);
        // n is compared with the rows of the right width, so a malformed row does not hide that a
        // column is all text. With 5 such rows, 5 bad values give "holds no numbers", while 3 give
        // the first one "and 2 more". A single bad value in a single row is reported as a plain
        // bad value.
        if (n == datarows && n > 1)
            later.push_back({colfirst[size_t(v)].first,
                             col + " holds no numbers (" + colfirst[size_t(v)].second +
                                 ", and every later row alike); leave it out of the file"});
        else
            later.push_back({colfirst[size_t(v)].first,
                             col + ": " + colfirst[size_t(v)].second +
                                 (n == 1 ? std::string()
                                         : " (and " + std::to_string(n - 1) + " more in this column, the last on line " +
                                               std::to_string(collast[size_t(v)]) + ")")});
    }
    // Column messages were added after the row messages, so they must be merged by line. The
    // stable sort compares lines only and keeps columns that first fail on the same row in column
    // order.
    std::stable_sort(later.begin(), later.end(),
                     [](const std::pair<int64_t, std::string>& a, const std::pair<int64_t, std::string>& b) {
                         return a.first < b.first;
                     });
    // The limit in say() takes effect only now, after sorting, so the messages shown are those
    // with the lowest line numbers.
    for (const auto& [at, what] : later) say(at, what);
    // A row of the wrong width added no label, so after a fatal row the list is incomplete and no
    // verdict is given on it.
    if (labels && !fatal) {
        // Sorting puts equal labels side by side for adjacent_find and brings an empty one to the
        // front, where looking at the first element finds it.
        std::sort(rowname.begin(), rowname.end());  // not read after this
        if (std::adjacent_find(rowname.begin(), rowname.end()) != rowname.end() ||
            (!rowname.empty() && rowname[0].find_first_not_of(" \t") == std::string::npos)) {
            // not row labels after all: a column without a name
            say(1, "column 1 has an empty name (its values repeat, so they are no row labels)");
            return false;
        }
        t->rowlabels = true;
    }
    // Under drop, badrows alone does not stop the conversion: those rows were left out and counted
    // in t->dropped.
    if (fatal || (badrows && !drop)) {
        if (hidden) *err += fname + ": " + std::to_string(hidden) + " more problems not shown\n";
        // --drop is advice only where it leaves velmor enough rows
        if (badrows && !drop)
            *err += fname + ": " + std::to_string(badrows) + (badrows == 1 ? " row has" : " rows have") +
                    " missing or non-numeric values" +
                    (rows >= 2 ? "; --drop leaves such rows out\n" : "\n");
        return false;
    }
    t->nc = int32_t(rows);
    // Besides velmor's minimum, this guarantees the loop below a first value to read and a
    // non-zero nc to divide by.
    if (t->nc < 2) {
        std::string left = t->dropped ? " left after dropping " + std::to_string(t->dropped) : std::string();
        say(0, std::to_string(t->nc) + (t->nc == 1 ? " data row" : " data rows") + left +
                   "; velmor needs at least 2");
        return false;
    }

    // velmor's own test, with its sums in its order: what fails here it refuses.
    for (int32_t v = 0; v < t->nv; v++) {
        double s = 0, q = 0;
        bool same = true;
        double first = t->values[size_t(v)];
        for (int32_t k = 0; k < t->nc; k++) {
            // Values lie row by row: with 3 variables, variable 1 of case 2 is at 2 * 3 + 1 = 7.
            double x = t->values[size_t(k) * size_t(t->nv) + size_t(v)];
            s += x;
            q += x * x;
            // Rounding can leave the variance of a constant column slightly off 0, so equality is
            // followed separately and exactly.
            same = same && x == first;
        }
        double mean = s / t->nc;
        // Mean of the squares less the square of the mean: 1, 2 and 3 give 14/3 - 4, about 0.67.
        // For 1e9 and 1e9 + 1 the true 0.25 is lost, as doubles near 1e18 lie 128 apart. The test
        // below is written !(var > 0) so that a negative result or a NaN fails as well.
        double var = q / t->nc - mean * mean;
        std::string col = "column " + csvshow(t->names[size_t(v)]);
        if (same) say(0, col + " is constant (every value is " + csvreal(first) + "); velmor refuses zero variance");
        else if (!std::isfinite(q)) say(0, col + " has values too large for velmor (their squares overflow)");
        else if (!(var > 0)) say(0, col + " varies too little for velmor (its variance rounds to 0)");
    }
    if (hidden) *err += fname + ": " + std::to_string(hidden) + " more problems not shown\n";
    // Messages from the earlier stages have already led to a return, so shown can only come from
    // the variance test here.
    return shown == 0;
}

std::string csvdatatext(const csvtable& t) {
    // Variables come first, then cases: 2 variables with 3 cases start the file with "2 3".
    std::string s = std::to_string(t.nv) + " " + std::to_string(t.nc) + "\n";
    for (int32_t k = 0; k < t.nc; k++) {
        for (int32_t v = 0; v < t.nv; v++) {
            if (v) s.push_back(' ');
            // csvreal's text reads back as the same double, so the file carries exactly the values
            // whose variance csvconvert tested.
            s += csvreal(t.values[size_t(k) * size_t(t.nv) + size_t(v)]);
        }
        s.push_back('\n');
    }
    return s;
}

std::string csvnamestext(const csvtable& t) {
    std::string s;
    // Names go out bare, one a line. This works because csvconvert refuses a name with a line
    // break, which would shift the names after it.
    for (const std::string& a : t.names) s += a + "\n";
    return s;
}

std::string csvswapext(const std::string& path, const std::string& ext) {
    size_t slash = path.rfind('/');
    // The dot is compared with the start of the last component, so one in a folder's name does not
    // count: "a.b/c" becomes "a.b/c.txt".
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) return path + ext;  // ".csv" alone is a name
    // "data/x.csv" has its dot at 6, past base 5, and becomes "data/x.txt". An empty ext just
    // removes the extension, which velmor-graph uses for its default prefix.
    return path.substr(0, dot) + ext;
}

// The temporary file lies in path's own folder so that the caller's rename stays within one file
// system. The caller owns the returned file and must rename or unlink it.
std::string csvtemp(const std::string& path, const std::string& text, std::string* why) {
    for (int32_t k = 0; k < 100; k++) {
        std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(k);
        // O_EXCL makes open fail on a name that exists instead of overwriting it. Only that
        // failure leads to the next number; any other, such as a missing folder, is returned at
        // once.
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            *why = std::strerror(errno);
            return "";
        }
        size_t done = 0;
        while (done < text.size()) {
            // write may take only part of the text, so the loop goes on from done and repeats a
            // call interrupted by a signal. An empty text skips the loop and leaves an empty file.
            ssize_t w = write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
        // errno is saved before close, which could change it. A failing close counts as a failed
        // write too, because some file systems report a full disk only then.
        int bad = done < text.size() ? errno : 0;
        if (close(fd) != 0 && !bad) bad = errno;
        if (!bad) return tmp;
        *why = std::strerror(bad ? bad : EIO);
        // An incomplete file is removed here, so a caller that gets "" has nothing to clean up.
        unlink(tmp.c_str());
        return "";
    }
    *why = "no free temporary name";
    return "";
}

static void csvusage(FILE* f) {
    std::fprintf(f,
                 "usage: velmor-csv [--sep SEP] [--drop] [--force] INPUT.csv [OUTPUT]\n"
                 "Converts a CSV file whose first row names the variables into a velmor data\n"
                 "file OUTPUT (by default INPUT with its extension replaced by .txt) and a names\n"
                 "file beside it (OUTPUT with the extension .names: one name a line, in order).\n"
                 "\n"
                 "  --sep SEP   separator: comma, semicolon or tab (or the character itself);\n"
                 "              by default the one of them the header row holds most often\n"
                 "  --drop      leave out rows with a missing or non-numeric value, and say how\n"
                 "              many; without it such a row is an error\n"
                 "  --force     replace OUTPUT and its names file when they exist\n"
                 "  -h, --help  this text\n"
                 "  --version   print the version and exit\n"
                 "\n"
                 "Fields may be quoted (\"...\", a quote inside written \"\"), and so hold\n"
                 "separators and line breaks. Lines end in LF or CRLF; a UTF-8 byte order mark\n"
                 "and blank lines at the end are ignored. Values are decimal reals (1, -2.5,\n"
                 "3e-4); nan, inf and hexadecimal are refused. A row with the wrong number of\n"
                 "fields is always an error. Messages give the line the row starts on, one a\n"
                 "column. A first column without a name whose rows all differ holds row labels\n"
                 "(R's write.csv, pandas' to_csv) and is left out. velmor needs at least 2\n"
                 "rows, at most %d columns, and no constant column.\n"
                 "\n"
                 "velmor's prompt takes a data file name of at most %d characters without\n"
                 "spaces: choose an OUTPUT short enough to type there.\n"
                 "\n"
                 "Exit status: 0 written; 1 not converted, nothing written; 2 bad command line.\n",
                 maxnv, maxname);
}

// Prints each line of msgs to err after the program's name.
static void csvprint(FILE* err, const std::string& msgs) {
    for (size_t b = 0, e; b < msgs.size(); b = e + 1) {
        e = msgs.find('\n', b);
        // A last line without a line break is printed too; b then becomes size + 1 and ends the
        // loop.
        if (e == std::string::npos) e = msgs.size();
        std::fprintf(err, "velmor-csv: %s\n", msgs.substr(b, e - b).c_str());
    }
}

int32_t csvmain(int argc, char** argv, FILE* out, FILE* err) {
    // 0 leaves the choice to csvdetect.
    char sep = 0;
    bool drop = false, force = false;
    static const tooloption opts[] = {
        {"", "--drop", nullptr}, {"", "--force", nullptr}, {"", "--sep", "a separator (comma, semicolon or tab)", true}};
    toolargs args("velmor-csv", "velmor-csv --help", csvusage, true, opts, std::size(opts), argc, argv);
    while (args.next(out, err)) {
        if (args.name == "--drop") {
            drop = true;
        } else if (args.name == "--force") {
            force = true;
        } else {
            const std::string& v = args.v;
            if (v == "," || v == "comma") sep = ',';
            else if (v == ";" || v == "semicolon") sep = ';';
            else if (v == "\t" || v == "tab") sep = '\t';
            else {
                std::fprintf(err, "velmor-csv: unknown separator \"%s\" (comma, semicolon or tab)\n", v.c_str());
                return 2;
            }
        }
    }
    // A status of 0 or more means the argument reader has already settled the outcome, and the
    // program ends with it.
    if (args.status >= 0) return args.status;
    const std::vector<std::string>& files = args.files;
    if (files.empty() || files.size() > 2) {
        csvusage(err);
        return 2;
    }
    const std::string& input = files[0];
    std::string output = files.size() == 2 ? files[1] : csvswapext(input, ".txt");
    std::string names = csvswapext(output, ".names");
    // An OUTPUT such as "x.names" maps to itself, and the second file renamed would replace the
    // first.
    if (names == output) {
        std::fprintf(err, "velmor-csv: %s: the data file cannot have the extension .names\n", output.c_str());
        return 2;
    }

    std::string text, why;
    struct stat in;
    if (!toolread(input, &text, &why, &in)) {
        std::fprintf(err, "velmor-csv: %s\n", why.c_str());
        return 1;
    }
    for (const std::string* p : {&output, &names}) {
        struct stat o;
        // A path that stat cannot find is taken as free. If it cannot be written for another
        // reason, csvtemp or rename reports that later.
        if (stat(p->c_str(), &o) != 0) continue;
        // Comparing device and inode also catches a link to the input or another spelling of its
        // path, such as "./a.csv" for "a.csv". The test precedes the one for --force, so --force
        // cannot replace the input.
        if (*p == input || (in.st_ino != 0 && o.st_dev == in.st_dev && o.st_ino == in.st_ino)) {
            std::fprintf(err, "velmor-csv: %s is the input file; name another OUTPUT\n", p->c_str());
            return 1;
        }
        if (!force) {
            std::fprintf(err, "velmor-csv: %s exists; --force replaces it\n", p->c_str());
            return 1;
        }
    }

    csvtable t;
    std::string msgs;
    if (!csvconvert(text, input, sep, drop, &t, &msgs)) {
        csvprint(err, msgs);
        return 1;
    }

    // Both files are written in full under temporary names before either is renamed, so a full
    // disk leaves existing outputs as they were.
    std::string tmpnames = csvtemp(names, csvnamestext(t), &why);
    if (tmpnames.empty()) {
        std::fprintf(err, "velmor-csv: cannot write %s: %s\n", names.c_str(), why.c_str());
        return 1;
    }
    std::string tmpdata = csvtemp(output, csvdatatext(t), &why);
    if (tmpdata.empty()) {
        // The names file is already complete under its temporary name and has to go when its
        // partner fails.
        unlink(tmpnames.c_str());
        std::fprintf(err, "velmor-csv: cannot write %s: %s\n", output.c_str(), why.c_str());
        return 1;
    }
    // Names first: should the data file's rename fail, the names file goes again.
    if (std::rename(tmpnames.c_str(), names.c_str()) != 0) {
        std::fprintf(err, "velmor-csv: cannot write %s: %s\n", names.c_str(), std::strerror(errno));
        unlink(tmpnames.c_str());
        unlink(tmpdata.c_str());
        return 1;
    }
    if (std::rename(tmpdata.c_str(), output.c_str()) != 0) {
        std::fprintf(err, "velmor-csv: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        unlink(tmpdata.c_str());
        unlink(names.c_str());
        return 1;
    }

    // Notes wait until both files are in place, so they are not printed for a conversion that
    // failed.
    if (t.rowlabels)
        std::fprintf(err,
                     "velmor-csv: note: column 1 has no name and a different value in every row: taken as row "
                     "labels (as R's write.csv and pandas' to_csv write them) and left out\n");
    if (t.dropped)
        std::fprintf(err, "velmor-csv: dropped %lld %s with missing or non-numeric values\n", (long long)t.dropped,
                     t.dropped == 1 ? "row" : "rows");
    // From here on there are only warnings: the files are good and the status stays 0. A blank is
    // looked for first, and the length is tested only when there is none.
    size_t gap = output.find_first_of(" \t\n");
    if (gap != std::string::npos) {
        // The whole name, since the blank may lie past what csvshow shows.
        std::string shown;
        for (char c : output) shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
        const char* what = output[gap] == ' ' ? "a space" : output[gap] == '\t' ? "a tab" : "a line break";
        std::fprintf(err,
                     "velmor-csv: warning: velmor's prompt reads a file name only up to a blank, and \"%s\" "
                     "has %s: give an OUTPUT without one\n",
                     shown.c_str(), what);
    } else if (output.size() > size_t(maxname)) {
        std::fprintf(err,
                     "velmor-csv: warning: velmor's prompt takes a file name of at most %d characters "
                     "without spaces; %s has %zu, so reach it from a shorter path\n",
                     maxname, csvshow(output).c_str(), output.size());
    }
    std::fprintf(out, "wrote %s (%d variables, %d cases) and %s\n", output.c_str(), t.nv, t.nc, names.c_str());
    return 0;
}

}  // namespace velmor

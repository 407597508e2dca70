// Fuzz target: any bytes as a savefile, restored with < on a fixed data set,
// then reported, joined, sampled further and saved again (the harness checks
// that the new save restores).
//
// A savefile is over a megabyte, nearly all of it the four sample tables,
// and its size must be exact. So an input is read one of two ways: an input
// of the full size for this data set is the file itself; any other input is
// the file with the tables written sparsely (for each table a 32-bit count n,
// then n pairs of a 16-bit cell and a 32-bit value; every other cell 0), and
// is expanded before the restore. An input that cannot be expanded is given
// to the restore as it is.
//
// With VELMOR_FUZZ_MKSEEDS=FOLDER set, the target writes its seed corpus
// there instead: real savefiles, files saved by sessions of this build, and
// copies of them mutated in the kept-model records and lists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "harness.h"
#include "store/tally.h"

using namespace velmor;

static const char dataname[] = "data/sv_chain4.txt";
constexpr size_t nvars = 4;  // variables of that data set
constexpr size_t headlen = 21;
constexpr size_t ncells = 65536;
constexpr size_t tablesat = headlen + sizeof dataname + 4 * 20 + 8 * 5;  // the tables block
constexpr size_t tablesize = 4 * 4 * ncells;
constexpr size_t entrysize = 80 + nvars * 44;
constexpr size_t fullsize = tablesat + tablesize + 4 * nvars * nvars + 53 * entrysize + 4 * 51 +
                            4 * nvars * nvars + 1;

static uint32_t get32(const std::string& b, size_t at) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; i--) u = (u << 8) | uint8_t(b[at + size_t(i)]);
    return u;
}

static void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFFu);
}

static void add32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(char((v >> (8 * i)) & 0xFFu));
}

// The savefile an input stands for.
static std::string expand(const std::string& in) {
    if (in.size() == fullsize || in.size() < headlen) return in;
    size_t z = in.find('\0', headlen);
    if (z == std::string::npos) return in;
    size_t at = z + 1 + 4 * 20 + 8 * 5;
    if (in.size() < at) return in;
    std::string out = in.substr(0, at);
    std::string tables(tablesize, '\0');
    for (size_t t = 0; t < 4; t++) {
        if (in.size() < at + 4) return in;
        uint32_t n = get32(in, at);
        at += 4;
        if (n > (in.size() - at) / 6) return in;
        for (uint32_t k = 0; k < n; k++, at += 6) {
            size_t cell = uint8_t(in[at]) | size_t(uint8_t(in[at + 1])) << 8;
            put32(tables, 4 * (t * ncells + cell), get32(in, at + 2));
        }
    }
    return out + tables + in.substr(at);
}

// The sparse form of a full savefile of this data set.
static std::string compact(const std::string& full) {
    std::string out = full.substr(0, tablesat);
    for (size_t t = 0; t < 4; t++) {
        std::string cells;
        uint32_t n = 0;
        for (size_t c = 0; c < ncells; c++) {
            uint32_t v = get32(full, tablesat + 4 * (t * ncells + c));
            if (v == 0) continue;
            cells.push_back(char(c & 0xFF));
            cells.push_back(char(c >> 8));
            add32(cells, v);
            n++;
        }
        add32(out, n);
        out += cells;
    }
    return out + full.substr(tablesat + tablesize);
}

static std::string script() {
    std::string s = std::string(dataname) + "\n<\nv\nl\nh\nm 0\nm -1\nm 1f\nn 1f\npm\n";
    s += std::string(12, '\n') + "pn\n" + std::string(12, '\n');
    return s + "j5\nj2\ng\n>\nw\nq\n";
}

static void mkseeds(const char* dir);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({{dataname, sourcefile("tests/data/sv_chain4.txt")}});
    if (const char* dir = std::getenv("VELMOR_FUZZ_MKSEEDS")) {
        mkseeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string commands = script();
    std::string file = expand(std::string(reinterpret_cast<const char*>(data), size));
    putinput("v", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    runprogram(commands);
    return 0;
}

// ---------------------------------------------------------------------------
// Seeds.

// Offsets within a full savefile of this data set.
constexpr size_t countsat = headlen + sizeof dataname;
constexpr size_t realsat = countsat + 4 * 20;
constexpr size_t histat = tablesat + tablesize;
constexpr size_t entriesat = histat + 4 * nvars * nvars;
constexpr size_t orderat = entriesat + 53 * entrysize;
constexpr size_t linksat = orderat + 4 * 51;

static size_t field(int k, size_t off) { return entriesat + size_t(k) * entrysize + off; }
static size_t row(int k, int v) { return field(k, 80 + size_t(v) * 44); }

static void putreal(std::string& b, size_t at, double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    for (int i = 0; i < 8; i++) b[at + size_t(i)] = char((u >> (8 * i)) & 0xFFu);
}

static void writeseed(const char* dir, const std::string& name, const std::string& full) {
    if (full.size() != fullsize) {
        std::fprintf(stderr, "seed %s: %zu bytes, not a savefile of %s\n", name.c_str(), full.size(), dataname);
        std::exit(1);
    }
    std::string path = std::string(dir) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string c = compact(full);
    if (!f || std::fwrite(c.data(), 1, c.size(), f) != c.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A savefile saved by a session of this build after these commands.
static std::string session(const std::string& commands) {
    std::vector<std::pair<std::string, std::string>> files;
    runprogram(std::string(dataname) + "\n" + commands + ">\nz\nq\n", nullptr, &files);
    for (auto& [name, bytes] : files)
        if (name == "z") return bytes;
    std::fprintf(stderr, "the session after %s saved nothing\n", commands.c_str());
    std::exit(1);
}

static void mkseeds(const char* dir) {
    mkdir(dir, 0755);
    std::string sv = sourcefile("tests/data/sv_chain4.sav");
    writeseed(dir, "real-sv", sv);
    // The same layout from other data, under this data file's name.
    std::string cn = sourcefile("tests/data/cn_chain4.sav");
    cn.replace(headlen, sizeof dataname - 1, dataname);
    writeseed(dir, "real-cn", cn);

    std::string g = session("G\n");
    writeseed(dir, "session-G", g);
    writeseed(dir, "session-Gg", session("G\ng\n"));
    writeseed(dir, "session-k3", session("k3\nG\n"));
    writeseed(dir, "session-constraint", session("A 1 2\nA 3 4\nG\n"));
    writeseed(dir, "session-m3", session("G\nm -3\nG\nj7\n"));

    // Mutations in the kept-model records and lists, the counts and the link
    // block; some pass the restore's checks, most are refused.
    struct mutation {
        const char* name;
        void (*apply)(std::string&);
    };
    static const mutation mutations[] = {
        {"swap-better-worse", [](std::string& b) {
             uint32_t w = get32(b, field(0, 68));
             put32(b, field(0, 68), get32(b, field(0, 64)));
             put32(b, field(0, 64), w);
         }},
        {"nparents-11", [](std::string& b) { put32(b, row(0, 3), 11); }},
        {"parent-nv", [](std::string& b) {
             put32(b, row(0, 3), 1);
             put32(b, row(0, 3) + 4, uint32_t(nvars));
         }},
        {"parent-self", [](std::string& b) {
             put32(b, row(0, 2), 1);
             put32(b, row(0, 2) + 4, 2);
         }},
        {"parents-cycle", [](std::string& b) {
             for (int k : {0, 50, 51, 52}) {
                 put32(b, row(k, 0), 1);
                 put32(b, row(k, 0) + 4, 1);
                 put32(b, row(k, 1), 1);
                 put32(b, row(k, 1) + 4, 0);
             }
         }},
        {"parents-twice", [](std::string& b) {
             put32(b, row(0, 3), 2);
             put32(b, row(0, 3) + 4, 1);
             put32(b, row(0, 3) + 8, 1);
         }},
        {"parents-unsorted", [](std::string& b) {
             put32(b, row(52, 3), 3);
             put32(b, row(52, 3) + 4, 2);
             put32(b, row(52, 3) + 8, 0);
             put32(b, row(52, 3) + 12, 1);
         }},
        {"worst-none", [](std::string& b) { put32(b, countsat + 12, uint32_t(-1)); }},
        {"freekeep-50", [](std::string& b) { put32(b, countsat + 28, 50); }},
        {"numkept-more", [](std::string& b) {
             put32(b, countsat + 8, get32(b, countsat + 8) + 1);
             put32(b, countsat + 36, get32(b, countsat + 36) + 1);
         }},
        {"numinorder-all", [](std::string& b) { put32(b, countsat + 32, 50); }},
        {"keeporder-hole", [](std::string& b) { put32(b, orderat, uint32_t(-1)); }},
        {"hashslot-256", [](std::string& b) { put32(b, field(0, 72), 256); }},
        {"mmlcount-negative", [](std::string& b) { put32(b, field(0, 4), uint32_t(-5)); }},
        {"tomcount-huge", [](std::string& b) { put32(b, field(0, 0), 0x7FFFFFFFu); }},
        {"table-cell-max", [](std::string& b) {
             for (size_t t = 0; t < 4; t++)
                 for (size_t c = 0; c < ncells; c++) {
                     size_t at = tablesat + 4 * (t * ncells + c);
                     if (get32(b, at) != 0) put32(b, at, 0x7FFFFFFFu);
                 }
         }},
        {"linkhist-negative", [](std::string& b) { put32(b, histat + 4, uint32_t(-1)); }},
        {"steps-max", [](std::string& b) { put32(b, countsat + 24, 0x7FFFFFFFu); }},
        {"steps-1000", [](std::string& b) { put32(b, countsat + 24, 1000); }},
        {"cripple-3", [](std::string& b) { put32(b, countsat + 40, 3); }},
        {"avsnarcs-nan", [](std::string& b) { putreal(b, realsat, std::nan("")); }},
        {"parc-nan", [](std::string& b) { putreal(b, realsat + 16, std::nan("")); }},
        {"priorcons-inf", [](std::string& b) { putreal(b, realsat + 8, HUGE_VAL); }},
        {"relprior-nan", [](std::string& b) {
             for (int k = 0; k < 53; k++) putreal(b, field(k, 12), std::nan(""));
         }},
        {"costs-inf", [](std::string& b) {
             for (int k = 0; k < 53; k++) {
                 putreal(b, field(k, 20), HUGE_VAL);
                 putreal(b, field(k, 28), -HUGE_VAL);
                 putreal(b, field(k, 36), std::nan(""));
             }
         }},
        {"marks-high", [](std::string& b) {
             for (int k = 0; k < 53; k++)
                 for (size_t m = 76; m < 80; m++) b[field(k, m)] = char(0xFF);
         }},
        {"constraint", [](std::string& b) {
             put32(b, linksat + 4 * (0 * nvars + 1), 6);
         }},
        {"constraint-cycle", [](std::string& b) {
             put32(b, linksat + 4 * (0 * nvars + 1), 6);
             put32(b, linksat + 4 * (1 * nvars + 0), 6);
         }},
        {"trailer", [](std::string& b) { b[fullsize - 1] = ';'; }},
    };
    for (const mutation& m : mutations) {
        std::string b = g;
        m.apply(b);
        writeseed(dir, std::string("mut-") + m.name, b);
    }
}

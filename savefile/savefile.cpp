// savefile/savefile.cpp: the results of sampling written to a binary file and
// read back in a later run on the same data file.
//
// Layout, little-endian, no padding: the header text; infile and its zero;
// 20 counts; 5 reals; sigs1, sigs2, skigs1, skigs2; linkhist; all 53 kept
// entries, each an 80-byte record and nv rows of 11 ints; keeporder; link
// without its arc bits; a ','. nv is not stored: the reader uses its own.
//
// A run on a search space writes version 2: count 11 holds 2, counts 12 to
// 16 the space's kind, its partners a variable, its pairs, the run size and
// the length of its file's name; reals 3 and 4 the arc-prior floor and the
// prior the costs were last set from; and after link, before the ',', the
// ridge, the pairs and that name. Its reports then come back as the run
// printed them, to the cent: under the floor of a full run, or the prior
// re-estimated since the costs were set, they would not. Without a space
// the file is as it always was, and any count 11 other than 2 reads as that
// original layout.
//
// A save goes to a temporary file beside the target and is renamed over it
// only once complete, so a failed save never harms an older file. A restore
// reads and checks the whole file before it changes anything.
#include "savefile/savefile.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crmath.h"
#include "base/files.h"
#include "base/tokens.h"
#include "model/data.h"
#include "network/links.h"
#include "reduction/join.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

int32_t savedspace;
int32_t savedk;
std::string savedpath;
uint32_t savedrunsize;

static const char header[] = "Causal net savefile:\n";
constexpr size_t headlen = 21;
constexpr size_t ncounts = 20;
constexpr size_t nreals = 5;
constexpr size_t recsize = 80;  // a kept entry without its body
constexpr int32_t withspace = 2;  // count 11 of a file that holds a space
constexpr int32_t maxpath = 4096; // longest space file name, as --space takes it

static size_t rowbytes() { return 4 * size_t(maxpar + 1); }
static size_t entrybytes() { return recsize + size_t(nv) * rowbytes(); }

// Offsets of the blocks that follow the data-file name; a space's ridge,
// pairs and file name, when it has them, between links and the trailer.
struct layout {
    size_t counts, reals, tables, hist, entries, order, links, ridge, pairs, path, trailer, total;
};

static layout blocks(bool space = false, size_t pairs = 0, size_t pathlen = 0) {
    layout l;
    size_t n = size_t(nv);
    l.counts = headlen + std::strlen(infile) + 1;
    l.reals = l.counts + 4 * ncounts;
    l.tables = l.reals + 8 * nreals;
    l.hist = l.tables + 4 * 4 * size_t(tabsize);
    l.entries = l.hist + 4 * n * n;
    l.order = l.entries + size_t(nkeep) * entrybytes();
    l.links = l.order + 4 * 51;
    l.ridge = l.links + 4 * n * n;
    l.pairs = l.ridge + (space ? 8 : 0);
    l.path = l.pairs + 8 * pairs;
    l.trailer = l.path + pathlen;
    l.total = l.trailer + 1;
    return l;
}

static void put32(std::vector<uint8_t>& b, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int32_t s = 0; s < 32; s += 8) b.push_back(uint8_t((u >> s) & 0xFFu));
}

static void putreal(std::vector<uint8_t>& b, double v) {
    uint64_t u = std::bit_cast<uint64_t>(onenan(v));
    for (int32_t s = 0; s < 64; s += 8) b.push_back(uint8_t((u >> s) & 0xFFu));
}

static int32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t u = 0;
    for (int32_t i = 3; i >= 0; i--) u = (u << 8) | b[at + size_t(i)];
    return int32_t(u);
}

static double getreal(const std::vector<uint8_t>& b, size_t at) {
    uint64_t u = 0;
    for (int32_t i = 7; i >= 0; i--) u = (u << 8) | b[at + size_t(i)];
    return std::bit_cast<double>(u);
}

// Count i and real i of a file laid out as l.
static int32_t countof(const std::vector<uint8_t>& b, const layout& l, size_t i) { return get32(b, l.counts + 4 * i); }
static double realof(const std::vector<uint8_t>& b, const layout& l, size_t i) { return getreal(b, l.reals + 8 * i); }

// Asks for the savefile name; empty when none was given or it was refused.
static std::string askname() {
    std::fprintf(say, "Savefile name: ");
    std::string name;
    if (scanword(stdin, &name) == scaneof) {
        std::fprintf(say, "????");
        return "";
    }
    if (name.size() > size_t(maxname)) {
        std::fprintf(say, "File name too long\n");
        return "";
    }
    return name;
}

static void putentry(std::vector<uint8_t>& b, const keeprec& e) {
    put32(b, e.tomcount);
    put32(b, e.mmlcount);
    put32(b, e.acccount);
    putreal(b, e.relprior);
    putreal(b, e.totcost);
    putreal(b, e.totmlcost);
    putreal(b, e.cleanmlcost);
    put32(b, e.dagsig);
    put32(b, e.skelsig);
    put32(b, e.cleanskelsig);
    put32(b, e.nsigarcs);
    put32(b, e.hashnext);
    put32(b, e.better);
    put32(b, e.worse);
    put32(b, e.hashslot);
    b.push_back(e.modelnum);
    b.push_back(e.finalnum);
    b.push_back(e.scrubto);
    b.push_back(e.joinwith);
    for (int32_t v = 0; v < nv; v++) {
        const keptrow& r = e.body[v];
        put32(b, r.nparents);
        // Slots past the parent count hold leftovers of earlier lists: write
        // zeros so that the same session always gives the same bytes.
        for (int32_t j = 0; j < maxpar; j++) put32(b, j < r.nparents ? r.parents[j] : 0);
    }
}

void allocsave() {
    savedspace = 0;
    savedk = 0;
    savedpath.clear();
    savedrunsize = 0;
}

// How the space in use was made, as the file records it: 0 no space.
static int32_t spacekind() {
    if (!spaceon) return 0;
    if (savedspace) return savedspace;
    return spacewant == 2 ? 2 : spacewant == 1 ? 1 : 3;
}

// The whole file as it is to be written; link must hold no arc bits.
static std::vector<uint8_t> savebytes() {
    int32_t kind = spacekind();
    const std::string& path = savedspace ? savedpath : spacepath;
    size_t pathlen = kind == 2 ? path.size() : 0;
    std::vector<uint8_t> b(header, header + headlen);
    b.reserve(blocks(kind != 0, kind ? size_t(npairs) : 0, pathlen).total);
    b.insert(b.end(), infile, infile + std::strlen(infile) + 1);
    int32_t counts[ncounts] = {seed[0],     seed[1],  numkept,    worst,   bestkept,
                               worstkept,   samplesteps, freekeep, numinorder, numkept,
                               cripple};  // 11..19 reserved
    double reals[nreals] = {avsnarcs, priorcons, parc};  // 3, 4 reserved
    if (kind) {
        uint32_t given = runsizewant ? runsizewant : savedrunsize;
        counts[11] = withspace;
        counts[12] = kind;
        counts[13] = kind == 2 ? 0 : savedspace ? savedk : spacek;
        counts[14] = npairs;
        counts[15] = int32_t(given);
        counts[16] = int32_t(pathlen);
        reals[3] = parcmin;
        reals[4] = costparc;
    }
    for (int32_t c : counts) put32(b, c);
    for (double r : reals) putreal(b, r);
    for (const int32_t* t : {sigs1, sigs2, skigs1, skigs2})
        for (int32_t c = 0; c < tabsize; c++) put32(b, t[c]);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) put32(b, linkhist[i][j]);
    for (int32_t k = 0; k < nkeep; k++) putentry(b, keep[k]);
    for (int32_t r = 0; r < 51; r++) put32(b, keeporder[r]);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) put32(b, link[i][j]);
    if (kind) {
        putreal(b, spaceridge);
        for (int32_t k = 0; k < npairs; k++) {
            put32(b, pairlo[k]);
            put32(b, pairhi[k]);
        }
        b.insert(b.end(), path.begin(), path.begin() + std::ptrdiff_t(pathlen));
    }
    b.push_back(uint8_t(','));
    return b;
}

// Whether the file of that name exists with at least one byte in it.
static bool nonempty(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    bool some = std::fgetc(f) != EOF;
    std::fclose(f);
    return some;
}

void savesample() {
    tokeep(52);
    std::string name = askname();
    if (name.empty()) return;
    if (nonempty(name)) {
        std::fprintf(say, "File %s already exists. Overwrite? (y for yes) :", name.c_str());
        int32_t c = getch();
        if (c == '\n') c = getch();
        if (c != 'y') return;
    }
    std::fprintf(say, "::::::::: Save on file %s ::::::\n", name.c_str());
    clearit(1);  // link keeps only the constraints and their ancestry
    std::vector<uint8_t> bytes = savebytes();
    if (!replacefile(name, bytes.data(), bytes.size())) std::fprintf(say, "Write error on %s\n", name.c_str());
    fromkeep(52);
}

// Reads on until b holds limit bytes or the file ends; memory grows with
// what is there, not with what a damaged count claims.
static void readon(FILE* f, size_t limit, std::vector<uint8_t>& b) {
    uint8_t buf[65536];
    while (b.size() < limit) {
        size_t want = limit - b.size() < sizeof buf ? limit - b.size() : sizeof buf;
        size_t n = std::fread(buf, 1, want, f);
        if (n == 0) break;
        b.insert(b.end(), buf, buf + n);
    }
}

static bool inrange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The link block: constraint and ancestry bits only, 4 on the diagonal, the
// ancestry bits exactly the closure of acyclic constraints.
static bool linksound(const std::vector<uint8_t>& b, size_t at) {
    size_t n = size_t(nv);
    std::vector<uint8_t> reach(n * n);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            int32_t v = get32(b, at + 4 * (i * n + j));
            if (v & ~(conbit | ancbit)) return false;
            if (i == j && v != ancbit) return false;
            if ((v & conbit) && !(v & ancbit)) return false;
            reach[i * n + j] = i == j || (v & conbit);
        }
    for (size_t m = 0; m < n; m++)
        for (size_t i = 0; i < n; i++) {
            if (!reach[i * n + m]) continue;
            for (size_t j = 0; j < n; j++)
                if (reach[m * n + j]) reach[i * n + j] = 1;
        }
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            if (i != j && reach[i * n + j] && reach[j * n + i]) return false;
            bool anc = get32(b, at + 4 * (i * n + j)) & ancbit;
            if (anc != bool(reach[i * n + j])) return false;
        }
    return true;
}

// Whether the file's store, tables and link block can be put in place
// without breaking what the rest of the program relies on.
static bool sound(const std::vector<uint8_t>& b, const layout& l) {
    int32_t nkept = countof(b, l, 2), wst = countof(b, l, 3), steps = countof(b, l, 6), fre = countof(b, l, 7);
    int32_t ninorder = countof(b, l, 8), crip = countof(b, l, 10);
    if (countof(b, l, 9) != nkept) return false;
    if (!inrange(wst, -1, nordinary - 1) || !inrange(fre, -1, nordinary - 1)) return false;
    if (!inrange(ninorder, 0, nordinary) || !inrange(crip, 0, 3)) return false;
    if (steps <= 999) return false;  // only valid results are ever saved
    double avs = realof(b, l, 0);
    if (!std::isfinite(avs) || avs < 0 || avs > double(maxarc)) return false;

    // Every sampling step adds one to one cell of each table, so each table
    // sums to samplesteps; a larger cell would overflow as sampling goes on.
    for (size_t t = 0; t < 4; t++) {
        int64_t sum = 0;
        for (size_t c = 0; c < size_t(tabsize); c++) {
            int32_t v = get32(b, l.tables + 4 * (t * size_t(tabsize) + c));
            if (v < 0) return false;
            sum += v;
        }
        if (sum != steps) return false;
    }
    for (size_t c = 0; c < size_t(nv) * size_t(nv); c++)
        if (!inrange(get32(b, l.hist + 4 * c), 0, steps)) return false;

    auto field = [&](int32_t k, size_t off) { return get32(b, l.entries + size_t(k) * entrybytes() + off); };
    std::vector<int32_t> better(nordinary), worse(nordinary);
    for (int32_t k = 0; k < nordinary; k++) {
        better[size_t(k)] = field(k, 64);
        worse[size_t(k)] = field(k, 68);
        if (!inrange(better[size_t(k)], -1, nordinary - 1) || !inrange(worse[size_t(k)], -1, nordinary - 1))
            return false;
        if (!inrange(field(k, 72), 0, 255)) return false;
    }
    for (int32_t k = 0; k < nkeep; k++)
        for (int32_t v = 0; v < nv; v++) {
            size_t row = recsize + size_t(v) * rowbytes();
            int32_t np = field(k, row);
            if (!inrange(np, 0, maxpar)) return false;
            for (int32_t j = 0; j < np; j++)
                if (!inrange(field(k, row + 4 + 4 * size_t(j)), 0, nv - 1)) return false;
        }
    for (int32_t r = 0; r < 51; r++) {
        int32_t e = get32(b, l.order + 4 * size_t(r));
        if (!inrange(e, -1, nordinary - 1) || (r < ninorder && e < 0)) return false;
    }

    // The ranking list, as checkl will see it: from worst along better, each
    // better link answered by a worse link, as many entries as numkept.
    if (wst < 0 || worse[size_t(wst)] != -1) return false;
    std::vector<uint8_t> used(nordinary);
    int32_t found = 0;
    for (int32_t k = wst; k >= 0; k = better[size_t(k)]) {
        if (used[size_t(k)] || found == nordinary) return false;
        used[size_t(k)] = 1;
        found++;
        int32_t n = better[size_t(k)];
        if (n >= 0 && worse[size_t(n)] != k) return false;
    }
    if (found != nkept) return false;
    // Counts and thresholds as sampling leaves them: none passes the steps
    // taken (each run takes avcount off a count, so it can go below 0). A
    // count beyond that overflows as the next g counts on.
    if (!inrange(countof(b, l, 4), 0, steps) || !inrange(countof(b, l, 5), 0, steps)) return false;
    for (int32_t k = wst; k >= 0; k = better[size_t(k)])
        if (!inrange(field(k, 0), -steps - 1, steps) || !inrange(field(k, 4), -steps - 1, steps)) return false;
    // The free list holds exactly the other ordinary entries, each once:
    // new entries are taken from it.
    for (int32_t k = fre; k >= 0; k = better[size_t(k)]) {
        if (used[size_t(k)]) return false;
        used[size_t(k)] = 1;
        found++;
    }
    if (found != nordinary) return false;

    return linksound(b, l.links);
}

// The space block of a version 2 file: a kind, partners or a file name as
// that kind has them, a floor no higher than the full run's, priors that
// are probabilities, and pairs each lo < hi < nv in ascending order, once.
static bool searchsound(const std::vector<uint8_t>& b, const layout& l) {
    int32_t kind = countof(b, l, 12), k = countof(b, l, 13), np = countof(b, l, 14), len = countof(b, l, 16);
    if (!inrange(kind, 1, 3)) return false;
    if (kind == 2 ? k != 0 || len < 1 : !inrange(k, 1, 100000) || len != 0) return false;
    double going = realof(b, l, 2), floor = realof(b, l, 3), cost = realof(b, l, 4);
    double ridge = getreal(b, l.ridge);
    if (!(floor > 0 && floor <= 0.01) || !(ridge >= 0 && std::isfinite(ridge))) return false;
    if (!(going > 0 && going < 1) || !(cost >= floor && cost <= 0.99)) return false;
    int64_t last = -1;
    for (size_t p = 0; p < size_t(np); p++) {
        int32_t lo = get32(b, l.pairs + 8 * p), hi = get32(b, l.pairs + 8 * p + 4);
        if (lo < 0 || lo >= hi || hi >= nv) return false;
        int64_t key = int64_t(lo) * nv + hi;
        if (key <= last) return false;
        last = key;
    }
    for (size_t i = 0; i < size_t(len); i++)
        if (b[l.path + i] == 0) return false;
    return true;
}

static void getentry(const std::vector<uint8_t>& b, size_t at, keeprec& e) {
    e.tomcount = get32(b, at);
    e.mmlcount = get32(b, at + 4);
    e.acccount = get32(b, at + 8);
    e.relprior = getreal(b, at + 12);
    e.totcost = getreal(b, at + 20);
    e.totmlcost = getreal(b, at + 28);
    e.cleanmlcost = getreal(b, at + 36);
    e.dagsig = get32(b, at + 44);
    e.skelsig = get32(b, at + 48);
    e.cleanskelsig = get32(b, at + 52);
    e.nsigarcs = get32(b, at + 56);
    e.hashnext = get32(b, at + 60);
    e.better = get32(b, at + 64);
    e.worse = get32(b, at + 68);
    e.hashslot = get32(b, at + 72);
    e.modelnum = b[at + 76];
    e.finalnum = b[at + 77];
    e.scrubto = b[at + 78];
    e.joinwith = b[at + 79];
    for (int32_t v = 0; v < nv; v++) {
        size_t row = at + recsize + size_t(v) * rowbytes();
        e.body[v].nparents = get32(b, row);
        for (int32_t j = 0; j < maxpar; j++) e.body[v].parents[j] = get32(b, row + 4 + 4 * size_t(j));
    }
}

// Puts a checked file in place of the results of sampling.
static void putback(const std::vector<uint8_t>& b, const layout& l) {
    seed[0] = countof(b, l, 0);
    seed[1] = countof(b, l, 1);
    numkept = countof(b, l, 2);
    worst = countof(b, l, 3);
    bestkept = countof(b, l, 4);
    worstkept = countof(b, l, 5);
    samplesteps = countof(b, l, 6);
    freekeep = countof(b, l, 7);
    numinorder = countof(b, l, 8);
    numkept = countof(b, l, 9);
    cripple = countof(b, l, 10);
    avsnarcs = realof(b, l, 0);
    priorcons = realof(b, l, 1);
    parc = realof(b, l, 2);  // replaced below, as the re-estimate
    size_t at = l.tables;
    for (int32_t* t : {sigs1, sigs2, skigs1, skigs2})
        for (int32_t c = 0; c < tabsize; c++, at += 4) t[c] = get32(b, at);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++, at += 4) linkhist[i][j] = get32(b, at);
    for (int32_t k = 0; k < nkeep; k++, at += entrybytes()) getentry(b, at, keep[k]);
    for (int32_t r = 0; r < 51; r++, at += 4) keeporder[r] = get32(b, at);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++, at += 4) link[i][j] = get32(b, at);

    for (int32_t s = 0; s < 256; s++) keephash[s] = -1;
    for (int32_t e = worst; e >= 0; e = keep[e].better) {
        int32_t s = keep[e].hashslot;
        keep[e].hashnext = keephash[s];
        keephash[s] = e;
    }
}

// Puts a checked version 2 file's space in place, with its floor and how
// it was made.
static void putsearch(const std::vector<uint8_t>& b, const layout& l) {
    size_t np = size_t(countof(b, l, 14));
    std::vector<int32_t> lo(np), hi(np);
    for (size_t p = 0; p < np; p++) {
        lo[p] = get32(b, l.pairs + 8 * p);
        hi[p] = get32(b, l.pairs + 8 * p + 4);
    }
    spaceload(lo.data(), hi.data(), int32_t(np));
    parcmin = realof(b, l, 3);
    spaceridge = getreal(b, l.ridge);
    savedspace = countof(b, l, 12);
    savedk = countof(b, l, 13);
    savedrunsize = uint32_t(countof(b, l, 15));
    savedpath.assign(b.begin() + std::ptrdiff_t(l.path), b.begin() + std::ptrdiff_t(l.path) + countof(b, l, 16));
}

// Whether --space, if given, asked for the space the file's grew from.
static bool samespace(int32_t kind, int32_t k, const std::string& path) {
    if (spacewant == -1) return true;
    if (spacewant == 1) return kind != 2 && k == spacek;
    if (spacewant == 2) return kind == 2 && path == spacepath;
    return false;
}

int32_t restorefrom(const std::string& name) {
    std::fprintf(say, "::::::::: Restore from file %s ::::::\n", name.c_str());
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::fprintf(say, "No such file\n");
        return 0;
    }
    layout l = blocks();
    std::vector<uint8_t> b;
    readon(f, l.total + 1, b);  // one more byte shows a file too long

    for (size_t i = 0; i < headlen; i++)
        if (i >= b.size() || b[i] != uint8_t(header[i])) {
            std::fclose(f);
            std::fprintf(say, "%s not a savefile\n", name.c_str());
            return 0;
        }
    for (size_t i = 0; i + headlen < l.counts; i++)
        if (headlen + i >= b.size() || b[headlen + i] != uint8_t(infile[i])) {
            std::fclose(f);
            std::fprintf(say, "Savefile not for data %s\n", infile);
            return 0;
        }
    bool space = b.size() >= l.reals && countof(b, l, 11) == withspace;
    bool fits = true;
    if (space) {
        int64_t np = countof(b, l, 14), len = countof(b, l, 16);
        fits = np >= 0 && np <= int64_t(nv) * (nv - 1) / 2 && len >= 0 && len <= maxpath;
        if (fits) {
            l = blocks(true, size_t(np), size_t(len));
            readon(f, l.total + 1, b);
        }
    }
    std::fclose(f);
    if (!fits || b.size() != l.total || !sound(b, l) || (space && !searchsound(b, l))) {
        std::fprintf(say, "Savefile %s is damaged\n", name.c_str());
        return 0;
    }

    putback(b, l);
    bool same = true;
    if (space) {
        same = samespace(countof(b, l, 12), countof(b, l, 13),
                         std::string(b.begin() + std::ptrdiff_t(l.path), b.begin() + std::ptrdiff_t(l.trailer)));
        putsearch(b, l);
        // The costs as the run had them, and the prior it would go on with.
        parc = realof(b, l, 4);
        setarcprior();
        parc = realof(b, l, 2);
    } else {
        parc = (avsnarcs + 0.5) / (maxarc + 1);
        setarcprior();
    }
    checkl();
    fromkeep(52);
    std::fprintf(say, "Models restored from %s\n", name.c_str());
    std::fprintf(say, "%3d kept models, %3d final models, Sample size %d\n", numkept, numinorder, samplesteps);
    std::fprintf(say, "Clean and join %sabled,  P(arc) %sabled,  Parc %5.3lf\n", (cripple & 1) ? "Dis" : " En",
                      (cripple & 2) ? "Dis" : " En", onenan(parc));
    if (!same) {
        std::string asked = spacewant == 0 ? "none" : spacewant == 2 ? spacepath
                          : spacek == spacedefaultk ? "auto" : "auto:" + std::to_string(spacek);
        std::fprintf(say,
                     "Savefile %s holds a run on its own search space of %d pairs, restored in place of --space %s\n",
                     name.c_str(), npairs, asked.c_str());
    }
    return 1;
}

void restoresample() {
    std::string name = askname();
    if (!name.empty()) restorefrom(name);
}

}  // namespace velmor

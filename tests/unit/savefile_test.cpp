/*
 * Runs short sampling runs on a small data set, saves them, and checks that restoring brings back
 * the same state, down to the last bit of its reals. The fixtures feed prompt answers through
 * stdin and capture the printed text, while a snapshot of the shared globals as text lines lets
 * two states be compared and their first difference shown. Helper functions turn the savefile's
 * layout into byte offsets, so tests can inspect a written file or change one place in it and see
 * the restore refuse it untouched. The globals outlive a test, so a run must be started, sampled
 * and saved in that order before offsets or snapshots mean anything. The last tests repeat this
 * for runs on a restricted search space, whose file carries an extra block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "base/state.h"
#include "model/data.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reports/arcmodel.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Four variables, so an entry in the file takes 80 + 44 * 4 = 256 bytes and a variable-by-variable
// block 4 * 4 * 4 = 64.
const char* const datafile = "sv_chain4.txt";

// A short anneal and sampling run, as G makes it, with fewer steps.
void sample(int32_t steps) {
    // The first cook comes before resetkeep and before samplesteps is set, so its 5000 steps are
    // not part of the sample. This matters because a restore refuses a file whose tables do not
    // add up to samplesteps.
    captured([&] {
        buildorder();
        temp = 1.0;
        cook(5000, -1);
        resetkeep();
        samplesteps = steps;
        checkl();
        cook(steps, 0);
        checkl();
        arcmodel();
        rejoin(0);
    });
}

// One more sampling run on the same store, as g makes it; returns its output.
std::string more(int32_t steps) {
    // Unlike sample(), there is no annealing and no resetkeep: the store and the tables go on
    // growing. samplesteps is raised by the same amount as the run adds, so after sample(20000)
    // and more(20000) it stands at 40000 and still agrees with the tables.
    return captured([&] {
        buildorder();
        temp = 1.0;
        samplesteps += steps;
        checkl();
        cook(steps, 0);
        checkl();
        arcmodel();
        rejoin(0);
    });
}

// %a writes a double exactly, for instance 0.5 as 0x1p-1, so two finite values give the same text
// only when they have the same bits. A rounded decimal would hide a difference in the last place.
std::string hex(double x) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", x);
    return b;
}

// Everything a savefile carries, and the current model, one item a line.
// The hash chains are compared as membership: their order is rebuilt.
std::vector<std::string> state(bool withbest = true) {
    // Items carry their name in front, so a mismatch found by differ() tells which field went
    // wrong without further work.
    std::vector<std::string> s;
    auto add = [&](const std::string& name, const std::string& v) { s.push_back(name + " " + v); };
    auto num = [&](const std::string& name, long long v) { add(name, std::to_string(v)); };
    num("seed0", seed[0]);
    num("seed1", seed[1]);
    num("numkept", numkept);
    num("worst", worst);
    num("bestkept", bestkept);
    num("worstkept", worstkept);
    num("samplesteps", samplesteps);
    num("freekeep", freekeep);
    num("numinorder", numinorder);
    num("cripple", cripple);
    add("avsnarcs", hex(avsnarcs));
    add("priorcons", hex(priorcons));
    add("parc", hex(parc));
    const int32_t* tables[4] = {sigs1, sigs2, skigs1, skigs2};
    // Empty cells are left out to keep the list short. A cell that is filled in one state alone
    // still shows up, since its line is then missing from the other list.
    for (int32_t t = 0; t < 4; t++)
        for (int32_t c = 0; c < tabsize; c++)
            if (tables[t][c]) num("table" + std::to_string(t) + "[" + std::to_string(c) + "]", tables[t][c]);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) {
            num("linkhist " + std::to_string(i) + " " + std::to_string(j), linkhist[i][j]);
            num("link " + std::to_string(i) + " " + std::to_string(j), link[i][j]);
        }
    for (int32_t k = 0; k < nkeep; k++) {
        // Entry 50 can be left out for comparisons made after further sampling, where it may
        // rightly differ.
        if (k == 50 && !withbest) continue;
        const keeprec& e = keep[k];
        std::string n = "keep" + std::to_string(k) + ".";
        num(n + "tomcount", e.tomcount);
        num(n + "mmlcount", e.mmlcount);
        num(n + "acccount", e.acccount);
        add(n + "relprior", hex(e.relprior));
        add(n + "totcost", hex(e.totcost));
        add(n + "totmlcost", hex(e.totmlcost));
        add(n + "cleanmlcost", hex(e.cleanmlcost));
        num(n + "dagsig", e.dagsig);
        num(n + "skelsig", e.skelsig);
        num(n + "cleanskelsig", e.cleanskelsig);
        num(n + "nsigarcs", e.nsigarcs);
        // The list links and the hash slot are compared for ordinary entries alone. In the special
        // entries the restore takes no notice of them, as the case that fills them with 999 shows.
        if (k < nordinary) {
            num(n + "better", e.better);
            num(n + "worse", e.worse);
            num(n + "hashslot", e.hashslot);
        }
        // Four marks are packed into one number, a byte to each: 1, 2, 3, 4 gives 16777216 +
        // 131072 + 768 + 4 = 16909060. The LL is needed because a modelnum of 128 or more would
        // overflow a 32-bit int.
        num(n + "marks", e.modelnum * 16777216LL + e.finalnum * 65536 + e.scrubto * 256 + e.joinwith);
        for (int32_t v = 0; v < nv; v++) {
            std::string row;
            // Parents are listed in their stored order and up to nparents only. Slots past the
            // count may hold leftovers, which the file does not keep, so including them would
            // report false differences.
            for (int32_t j = 0; j < e.body[v].nparents; j++) { row += ' '; row += std::to_string(e.body[v].parents[j]); }
            add(n + "body" + std::to_string(v), row);
        }
    }
    for (int32_t r = 0; r < 51; r++) num("keeporder" + std::to_string(r), keeporder[r]);
    // Walks each hash chain and notes which entries it holds. The count n stops the walk after
    // nordinary steps, so a chain damaged into a loop ends as a failed comparison and not as a
    // hanging test.
    for (int32_t c = 0; c < 256; c++)
        for (int32_t e = keephash[c], n = 0; e >= 0 && n < nordinary; e = keep[e].hashnext, n++)
            num("chain" + std::to_string(c) + " has", e);
    // Sorting removes the order in which chain members were met, leaving membership alone to be
    // compared. The current model's lines are added after this, so they stay together at the end
    // of the list.
    std::sort(s.begin(), s.end());
    for (int32_t v = 0; v < nv; v++) {
        std::string row;
        for (int32_t j = 0; j < nodes[v]->nparents; j++) { row += ' '; row += std::to_string(nodes[v]->parents[j]); }
        add("node" + std::to_string(v), row);
    }
    add("tcost", hex(tcost));
    add("tmlcost", hex(tmlcost));
    num("sig1", sig1);
    num("skig1", skig1);
    return s;
}

// The first item in which two states differ, or "" when they agree.
std::string differ(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // An item missing from one list shows up here as the first line out of step. The length check
    // below matters only when one list is the beginning of the other.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return a[i] + "  vs  " + b[i];
    if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    return "";
}

// A file that cannot be opened and an empty file both give an empty vector, so a caller that must
// tell them apart needs listing() as well.
std::vector<uint8_t> readbytes(const fs::path& p) {
    std::vector<uint8_t> b;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

// Opening with "wb" empties an existing file first, so a shorter content leaves no tail of the old
// one. fwrite is skipped for an empty vector, whose data() may be null.
void writebytes(const fs::path& p, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Reads four bytes, lowest first, whatever the machine's own byte order: 01 02 00 00 is 1 + 2 *
// 256 = 513. Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
int32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// The counterpart of get32. Shifting the value as unsigned keeps negative numbers well defined: -1
// becomes four bytes of 0xFF. The four bytes must already exist, as the vector is not extended.
void set32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int32_t i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Starts at the highest byte, at offset 7, and shifts downwards, so the lowest byte comes first in
// the file. 0.5, with the bits 0x3FE0000000000000, is therefore six zero bytes, then E0, then 3F.
double getreal(const std::vector<uint8_t>& b, size_t at) {
    uint64_t u = 0;
    for (int32_t i = 7; i >= 0; i--) u = u << 8 | b[at + size_t(i)];
    return std::bit_cast<double>(u);
}

// Works on the bit pattern, so NaN, infinity and negative values reach the file unaltered. Several
// damage cases rely on this.
void setreal(std::vector<uint8_t>& b, size_t at, double v) {
    uint64_t u = std::bit_cast<uint64_t>(v);
    for (int32_t i = 0; i < 8; i++) b[at + size_t(i)] = uint8_t(u >> (8 * i));
}

// Offsets of the blocks, from the sizes the file format gives.
struct offsets {
    // A block's offset is the end of the block before it. total is the size of a file without a
    // search space, its trailing byte included.
    size_t counts, reals, tables, hist, entries, order, links, total;
};

// Adds up the block sizes: 21 bytes of header, the data name with its zero byte, 20 counts, 5
// reals, four tables of 65536 counts, the tallies, 53 entries, 51 ranks, the links and one
// trailer. For 4 variables and a name of L characters the total is 1062619 + L. It reads nv and
// infile when called, so the data must have been loaded.
offsets where() {
    size_t n = size_t(nv);
    offsets o;
    o.counts = 21 + std::strlen(infile) + 1;
    o.reals = o.counts + 80;
    o.tables = o.reals + 40;
    o.hist = o.tables + 4 * 262144;
    o.entries = o.hist + 4 * n * n;
    o.order = o.entries + 53 * (80 + 44 * n);
    o.links = o.order + 204;
    o.total = o.links + 4 * n * n + 1;
    return o;
}

// Start of entry k. The counts and reals take 80 bytes with the marks: better is at 64, worse at
// 68, hashslot at 72 and the marks at 76 to 79. From 80 on there are 44 bytes a variable, the
// parent count and then ten parent slots.
size_t entryat(int32_t k) { return where().entries + size_t(k) * (80 + 44 * size_t(nv)); }
// Offset of one of the 20 counts. The indices used most below are 2 numkept, 3 worst, 4 bestkept,
// 5 worstkept, 6 samplesteps, 7 freekeep, 8 numinorder, 9 numkept a second time and 10 cripple;
// from 11 on they belong to the search space.
size_t count(int32_t i) { return where().counts + 4 * size_t(i); }

// Gives each test a fresh folder and a finished sampling run of 20000 steps. Since the run lives
// in globals, SetUp starts the program state anew, and a test may change it freely.
class Savefile : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // This must be a writable array and not a pointer to a literal, because mkdtemp replaces
        // the X's in place.
        char t[] = "/tmp/velmorsvXXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        captured([] { starton(datafile); });
        addarc(0, 3, conbit);  // a constraint, so that the link block holds more than the diagonal
        sample(20000);
        // The restore sets the arc prior up from the saved avsnarcs; so do
        // the same here, so that costs computed before and after compare.
        setarcprior();
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove(inpath());
    }
    // The typed input lies beside the folder and not in it, so listing() shows just what the save
    // itself left there. TearDown has to remove it separately for the same reason.
    std::string inpath() { return dir.string() + ".in"; }
    std::string path(const std::string& name) { return (dir / name).string(); }
    // Makes stdin read the given text. The file is closed before it is reopened, so that the text
    // is really on disk, and freopen also clears an end of file left by the previous input. The
    // function returns void because ASSERT_NE needs that.
    void typein(const std::string& text) {
        FILE* f = std::fopen(inpath().c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ASSERT_NE(std::freopen(inpath().c_str(), "rb", stdin), nullptr);
    }
    // Returns the printed text, prompt included. The typed answers are not echoed, so in the
    // expected strings the reply follows the prompt on the same line.
    std::string save(const std::string& input) {
        typein(input);
        return captured(savesample);
    }
    std::string restore(const std::string& input) {
        typein(input);
        return captured(restoresample);
    }
    // What the folder holds, to see that no temporary file stays behind.
    std::vector<std::string> listing() {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to allow comparison with a fixed
        // list.
        std::sort(v.begin(), v.end());
        return v;
    }
};

std::string saveline(const std::string& f) { return "::::::::: Save on file " + f + " ::::::\n"; }

// The whole output of a successful restore. Bit 1 of crip disables clean and join, bit 2 disables
// P(arc), so crip 2 gives " Enabled" for the first and "Disabled" for the second. The blank in "
// En" pads it to the width of "Dis".
std::string restorelines(const std::string& f, int32_t kept, int32_t final, int32_t steps, int32_t crip, double p) {
    char b[400];
    std::snprintf(b, sizeof b,
                  "Savefile name: ::::::::: Restore from file %s ::::::\nModels restored from %s\n"
                  "%3d kept models, %3d final models, Sample size %d\n"
                  "Clean and join %sabled,  P(arc) %sabled,  Parc %5.3lf\n",
                  f.c_str(), f.c_str(), kept, final, steps, (crip & 1) ? "Dis" : " En", (crip & 2) ? "Dis" : " En", p);
    return b;
}

// The expected counts and p are taken before sampling goes on, since more() changes them. p is the
// arc prior that the restore derives from avsnarcs; the 0.5 and the 1 keep it strictly between 0
// and 1 even when avsnarcs is 0 or maxarc.
TEST_F(Savefile, RestoreInTheSameRunGivesBackWhatWasSaved) {
    std::string f = path("run.sav");
    ASSERT_GT(numkept, 1);
    ASSERT_GT(narcs, 0);
    EXPECT_EQ(save(f + "\n"), "Savefile name: " + saveline(f));
    std::vector<std::string> saved = state();
    int32_t kept = numkept, final = numinorder, steps = samplesteps;
    double p = (avsnarcs + 0.5) / (maxarc + 1);
    EXPECT_EQ(listing(), std::vector<std::string>{"run.sav"});

    // Sampling on changes every part of the state that the file holds.
    more(20000);
    // Without this check the comparison after the restore could pass although the restore did
    // nothing.
    ASSERT_NE(differ(saved, state()), "");
    EXPECT_EQ(restore(f + "\n"), restorelines(f, kept, final, steps, 0, p));
    EXPECT_EQ(differ(saved, state()), "");
}

// A restored run must continue exactly as the saved one did. The same 20000 further steps are made
// once directly and once after a fresh start and a restore, and both the output and the final
// state must agree. That works only if the seed words come back too, as the draws depend on them.
TEST_F(Savefile, SecondRunOnTheSameDataRestoresAndSamplesOnAlike) {
    std::string f = path("run.sav");
    save(f + "\n");
    std::vector<std::string> saved = state();
    std::string goon = more(20000);
    // bestcost is not saved, so entry 50 may go its own way afterwards.
    std::vector<std::string> after = state(false);

    captured([] { starton(datafile); });
    // Shows that the fresh start really lost the run, so the agreement below is the work of the
    // restore.
    EXPECT_NE(differ(saved, state()), "");
    restore(f + "\n");
    EXPECT_EQ(differ(saved, state()), "");
    EXPECT_EQ(more(20000), goon);
    EXPECT_EQ(differ(after, state(false)), "");
}

// Checks the written bytes block by block against the values in memory, independently of the
// restore. A mistake made alike in writing and reading would pass the round-trip tests but fail
// here.
TEST_F(Savefile, FileLayout) {
    std::string f = path("run.sav");
    // Leftovers past a row's parent count, in a kept body and in the current model.
    int32_t e = worst, v = 0;
    // The last slot must lie past the parent count, otherwise the planted 77 would be a real
    // parent.
    ASSERT_LT(keep[e].body[v].nparents, maxpar);
    keep[e].body[v].parents[maxpar - 1] = 77;
    // Looks for a variable that has a parent, so that the leftover is planted in a row that is
    // partly used. The 66 and the 77 must both come out as 0 in the file.
    int32_t u = 0;
    while (u < nv && nodes[u]->nparents == 0) u++;
    ASSERT_LT(u, nv);
    nodes[u]->parents[maxpar - 1] = 66;
    // The save rebuilds entry 52 from its body after writing; the file has the record as it was.
    std::vector<keeprec> recs(keep, keep + nkeep);
    save(f + "\n");
    std::vector<uint8_t> b = readbytes(f);
    size_t n = size_t(nv), name = std::strlen(infile);
    ASSERT_EQ(b.size(), 21 + (name + 1) + 80 + 40 + 4 * 262144 + 4 * n * n + 53 * (80 + 44 * n) + 204 + 4 * n * n + 1);
    offsets o = where();

    EXPECT_EQ(std::string(b.begin(), b.begin() + 21), "Causal net savefile:\n");
    EXPECT_EQ(std::string(b.begin() + 21, b.begin() + 21 + long(name) + 1), std::string(infile, name + 1));
    // The remaining elements of the array are zero, so the loop also demands zeros in counts 11 to
    // 19, which a run without a search space leaves unused.
    int32_t counts[20] = {seed[0], seed[1], numkept, worst, bestkept, worstkept, samplesteps, freekeep, numinorder, numkept, cripple};
    for (int32_t i = 0; i < 20; i++) EXPECT_EQ(get32(b, count(i)), counts[i]) << "count " << i;
    double reals[5] = {avsnarcs, priorcons, parc, 0, 0};
    for (int32_t i = 0; i < 5; i++) EXPECT_EQ(getreal(b, o.reals + 8 * size_t(i)), reals[i]) << "real " << i;
    const int32_t* tables[4] = {sigs1, sigs2, skigs1, skigs2};
    // Mismatches are counted and tested once. An expectation for each of the 262144 cells could
    // bury the log in messages when a block is shifted.
    int32_t wrong = 0;
    for (size_t t = 0; t < 4; t++)
        for (size_t c = 0; c < 65536; c++) wrong += get32(b, o.tables + 4 * (t * 65536 + c)) != tables[t][c];
    EXPECT_EQ(wrong, 0);
    int32_t narc = 0;
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            EXPECT_EQ(get32(b, o.hist + 4 * (i * n + j)), linkhist[i][j]);
            // the current model keeps its arcs; the file has the constraint alone
            int32_t want = i == j ? ancbit : i == 0 && j == 3 ? conbit | ancbit : 0;
            EXPECT_EQ(get32(b, o.links + 4 * (i * n + j)), want);
            narc += link[i][j] & arcbit;
        }
    // narc sums the arc bits still set in memory. It must be positive, or the check that arcs are
    // kept out of the file's link block would have nothing to prove.
    EXPECT_GT(narc, 0);
    for (int32_t k = 0; k < 53; k++) {
        SCOPED_TRACE(k);
        // Compares with the copy taken before the save, not with keep itself, which the save
        // alters afterwards in entry 52.
        const keeprec& r = recs[size_t(k)];
        size_t at = entryat(k);
        int32_t ints[3] = {r.tomcount, r.mmlcount, r.acccount};
        for (size_t i = 0; i < 3; i++) EXPECT_EQ(get32(b, at + 4 * i), ints[i]);
        double dbl[4] = {r.relprior, r.totcost, r.totmlcost, r.cleanmlcost};
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(getreal(b, at + 12 + 8 * i), dbl[i]);
        int32_t more8[8] = {r.dagsig, r.skelsig, r.cleanskelsig, r.nsigarcs, r.hashnext, r.better, r.worse, r.hashslot};
        for (size_t i = 0; i < 8; i++) EXPECT_EQ(get32(b, at + 44 + 4 * i), more8[i]);
        EXPECT_EQ(b[at + 76], r.modelnum);
        EXPECT_EQ(b[at + 77], r.finalnum);
        EXPECT_EQ(b[at + 78], r.scrubto);
        EXPECT_EQ(b[at + 79], r.joinwith);
        for (int32_t w = 0; w < nv; w++) {
            size_t row = at + 80 + 44 * size_t(w);
            EXPECT_EQ(get32(b, row), r.body[w].nparents);
            for (int32_t j = 0; j < maxpar; j++)
                EXPECT_EQ(get32(b, row + 4 + 4 * size_t(j)), j < r.body[w].nparents ? r.body[w].parents[j] : 0);
        }
    }
    // entry 52 holds the current model
    for (int32_t w = 0; w < nv; w++) {
        // Row w starts 80 + 44 * w into the entry with its count, and its parents follow 4 bytes
        // later, hence the 84 below.
        EXPECT_EQ(get32(b, entryat(52) + 80 + 44 * size_t(w)), nodes[w]->nparents);
        for (int32_t j = 0; j < nodes[w]->nparents; j++)
            EXPECT_EQ(get32(b, entryat(52) + 84 + 44 * size_t(w) + 4 * size_t(j)), nodes[w]->parents[j]);
    }
    for (int32_t r = 0; r < 51; r++) EXPECT_EQ(get32(b, o.order + 4 * size_t(r)), keeporder[r]);
    EXPECT_EQ(b.back(), ',');
}

// The sign of a NaN depends on the machine's arithmetic; the file must not.
TEST_F(Savefile, EveryNaNIsWrittenAsTheNegativeQuietNaN) {
    // Three kinds of NaN go in: a positive one, one with extra payload bits and, by negating the
    // first, one that already has the wanted pattern. They are compared as integers, because a NaN
    // is unequal even to itself.
    const double pos = std::bit_cast<double>(0x7FF8000000000000ull);
    const double payload = std::bit_cast<double>(0x7FF8000000000123ull);
    std::string f = path("nan.sav");
    priorcons = pos;
    keep[worst].relprior = payload;
    keep[worst].cleanmlcost = -pos;
    save(f + "\n");
    std::vector<uint8_t> b = readbytes(f);
    const uint64_t want = 0xFFF8000000000000ull;
    EXPECT_EQ(std::bit_cast<uint64_t>(getreal(b, where().reals + 8)), want);
    EXPECT_EQ(std::bit_cast<uint64_t>(getreal(b, entryat(worst) + 12)), want);
    EXPECT_EQ(std::bit_cast<uint64_t>(getreal(b, entryat(worst) + 36)), want);
}

// A file changed in one place, and what the restore says of it.
struct damage {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing. They work out their offsets
    // when they run, by which time nv and infile are set; the table itself is built before any
    // test has loaded data.
    void (*change)(std::vector<uint8_t>& b);
    int32_t refused;  // 0 accepted, 1 not a savefile, 2 not for the data, 3 damaged
};

// Follows the better links up from the worst entry. rank must be below numkept: past the best
// entry the link is -1, and the next step would read from a wrong place.
int32_t listed(const std::vector<uint8_t>& b, int32_t rank) {  // rank 0 is worst
    int32_t e = get32(b, count(3));
    for (; rank > 0; rank--) e = get32(b, entryat(e) + 64);
    return e;
}

// The head of the free list, an entry that the ranking list does not hold. It needs freekeep to be
// 0 or more, which the test asserts first.
int32_t unlisted(const std::vector<uint8_t>& b) { return get32(b, count(7)); }

// Each row changes one thing, so a refusal points to one rule. The codes follow the order of the
// file: the header is judged first, then the data name, then the contents. The rows with 0 at the
// end show which fields may hold anything, because the restore ignores them or works them out
// again.
const damage damages[] = {
    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, 1},
    {"first header byte", [](std::vector<uint8_t>& b) { b[0] ^= 1; }, 1},
    {"header line feed", [](std::vector<uint8_t>& b) { b[20] = ' '; }, 1},
    {"only part of the header", [](std::vector<uint8_t>& b) { b.resize(15); }, 1},
    {"data name byte", [](std::vector<uint8_t>& b) { b[22] ^= 0x80; }, 2},
    {"data name longer", [](std::vector<uint8_t>& b) { b.insert(b.begin() + long(21 + std::strlen(infile)), 'x'); }, 2},
    {"data name shorter", [](std::vector<uint8_t>& b) { b.erase(b.begin() + long(21 + std::strlen(infile) - 1)); }, 2},
    {"ends inside the name", [](std::vector<uint8_t>& b) { b.resize(24); }, 2},
    {"no trailer", [](std::vector<uint8_t>& b) { b.pop_back(); }, 3},
    {"ends inside the tables", [](std::vector<uint8_t>& b) { b.resize(where().tables + 1000); }, 3},
    {"ends after the counts", [](std::vector<uint8_t>& b) { b.resize(where().reals); }, 3},
    {"a byte too many", [](std::vector<uint8_t>& b) { b.push_back(','); }, 3},
    {"numkept one more", [](std::vector<uint8_t>& b) { set32(b, count(2), get32(b, count(2)) + 1); set32(b, count(9), get32(b, count(9)) + 1); }, 3},
    {"numkept twice differs", [](std::vector<uint8_t>& b) { set32(b, count(9), get32(b, count(9)) - 1); }, 3},
    {"worst 50", [](std::vector<uint8_t>& b) { set32(b, count(3), 50); }, 3},
    {"worst none", [](std::vector<uint8_t>& b) { set32(b, count(3), -1); }, 3},
    {"worst not at the bottom", [](std::vector<uint8_t>& b) { set32(b, count(3), listed(b, 1)); }, 3},
    {"worse of worst", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 0)) + 68, listed(b, 1)); }, 3},
    {"better link not answered", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 1)) + 68, unlisted(b)); }, 3},
    {"ranking list cut short", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 0)) + 64, -1); }, 3},
    {"better out of range", [](std::vector<uint8_t>& b) { set32(b, entryat(unlisted(b)) + 64, 50); }, 3},
    {"freekeep 50", [](std::vector<uint8_t>& b) { set32(b, count(7), 50); }, 3},
    {"free list into the ranking list", [](std::vector<uint8_t>& b) { set32(b, count(7), listed(b, 0)); }, 3},
    {"free list cut short", [](std::vector<uint8_t>& b) { set32(b, entryat(unlisted(b)) + 64, -1); }, 3},
    {"hashslot 256", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 1)) + 72, 256); }, 3},
    {"free hashslot -1", [](std::vector<uint8_t>& b) { set32(b, entryat(unlisted(b)) + 72, -1); }, 3},
    {"eleven parents", [](std::vector<uint8_t>& b) { set32(b, entryat(52) + 80, 11); }, 3},
    {"negative parent count", [](std::vector<uint8_t>& b) { set32(b, entryat(51) + 80 + 44, -1); }, 3},
    {"parent nv", [](std::vector<uint8_t>& b) { set32(b, entryat(7) + 80, 1); set32(b, entryat(7) + 84, nv); }, 3},
    {"parent -1", [](std::vector<uint8_t>& b) { set32(b, entryat(50) + 80, 1); set32(b, entryat(50) + 84, -1); }, 3},
    {"numinorder 51", [](std::vector<uint8_t>& b) { set32(b, count(8), 51); }, 3},
    {"numinorder -2", [](std::vector<uint8_t>& b) { set32(b, count(8), -2); }, 3},
    {"final model missing", [](std::vector<uint8_t>& b) { set32(b, where().order, -1); }, 3},
    {"keeporder 50", [](std::vector<uint8_t>& b) { set32(b, where().order + 4 * 50, 50); }, 3},
    {"cripple 4", [](std::vector<uint8_t>& b) { set32(b, count(10), 4); }, 3},
    {"samplesteps 999", [](std::vector<uint8_t>& b) {
         // A sample of fewer than 1000 steps is refused. The tallies are cleared as well, since
         // larger ones would break the rule that no tally exceeds samplesteps.
         set32(b, count(6), 999);
         for (size_t c = 0; c < size_t(nv) * size_t(nv); c++) set32(b, where().hist + 4 * c, 0);  // tallies within it
     }, 3},
    {"avsnarcs nan", [](std::vector<uint8_t>& b) { setreal(b, where().reals, std::nan("")); }, 3},
    {"avsnarcs above maxarc", [](std::vector<uint8_t>& b) { setreal(b, where().reals, maxarc + 0.5); }, 3},
    {"negative table cell", [](std::vector<uint8_t>& b) { set32(b, where().tables + 4 * 70000, -5); }, 3},
    // Each table counts every step once; a cell near INT32_MAX overflowed in the next g.
    {"table cell at INT32_MAX", [](std::vector<uint8_t>& b) { set32(b, where().tables + 4 * 65536 * 2 + 8, INT32_MAX); }, 3},
    {"table sum one short", [](std::vector<uint8_t>& b) {
         // Finds the first filled cell of the fourth table and takes one away. The cell was at
         // least 1, so it does not become negative; just the sum is wrong, 19999 for a sample of
         // 20000 steps.
         size_t at = where().tables + 4 * 65536 * 3;
         while (get32(b, at) == 0) at += 4;
         set32(b, at, get32(b, at) - 1);
     }, 3},
    // The thresholds and counts of the store: past samplesteps, the next g
    // overflowed a count.
    {"worstkept past samplesteps", [](std::vector<uint8_t>& b) { set32(b, count(5), get32(b, count(6)) + 1); }, 3},
    {"bestkept past samplesteps", [](std::vector<uint8_t>& b) { set32(b, count(4), get32(b, count(6)) + 1); }, 3},
    {"mmlcount at INT32_MAX", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 1)) + 4, INT32_MAX); }, 3},
    {"tomcount at INT32_MIN", [](std::vector<uint8_t>& b) { set32(b, entryat(listed(b, 1)), INT32_MIN); }, 3},
    {"steps one more than the tables count", [](std::vector<uint8_t>& b) { set32(b, count(6), get32(b, count(6)) + 1); }, 3},
    {"negative tally", [](std::vector<uint8_t>& b) { set32(b, where().hist + 4, INT32_MIN); }, 3},
    {"tally above samplesteps", [](std::vector<uint8_t>& b) { set32(b, where().hist + 4, get32(b, count(6)) + 1); }, 3},
    {"arc bit in link", [](std::vector<uint8_t>& b) { set32(b, where().links + 4 * 1, arcbit | ancbit); }, 3},
    {"diagonal 0", [](std::vector<uint8_t>& b) { set32(b, where().links, 0); }, 3},
    {"constraint without ancestry", [](std::vector<uint8_t>& b) { set32(b, where().links + 4 * 3, conbit); }, 3},
    {"ancestry without a path", [](std::vector<uint8_t>& b) { set32(b, where().links + 4 * 1, ancbit); }, 3},
    {"constraint cycle", [](std::vector<uint8_t>& b) { set32(b, where().links + 4 * (3 * size_t(nv)), conbit | ancbit); }, 3},
    // What the restore does not read or rebuilds itself.
    {"hash links", [](std::vector<uint8_t>& b) { for (int32_t k = 0; k < 53; k++) set32(b, entryat(k) + 60, 12345); }, 0},
    {"list fields of special entries", [](std::vector<uint8_t>& b) { for (int32_t k = 50; k < 53; k++) for (size_t f = 64; f < 76; f += 4) set32(b, entryat(k) + f, 999); }, 0},
    {"reserved words", [](std::vector<uint8_t>& b) { for (int32_t i = 11; i < 20; i++) set32(b, count(i), -7); setreal(b, where().reals + 24, 3.5); setreal(b, where().reals + 32, -1); }, 0},
    {"stored parc", [](std::vector<uint8_t>& b) { setreal(b, where().reals + 16, 0.77); }, 0},
    {"slots past the parent count", [](std::vector<uint8_t>& b) { set32(b, entryat(3) + 80 + 40, 1000); }, 0},
    {"trailer", [](std::vector<uint8_t>& b) { b.back() = ';'; }, 0},
};

// For every damage the store is first moved on by 3000 steps, so that it differs from the file. A
// refused file must leave that state as it was, while an accepted one must bring back the saved
// state in full.
TEST_F(Savefile, DamagedFilesAreRefusedAndChangeNothing) {
    std::string good = path("good.sav"), bad = path("bad.sav");
    save(good + "\n");
    std::vector<uint8_t> bytes = readbytes(good);
    // The damages reach for the second entry from the bottom and for a free entry. With fewer than
    // two kept models or an empty free list they would change bytes somewhere else.
    ASSERT_GE(numkept, 2);
    ASSERT_GE(freekeep, 0);
    std::vector<std::string> saved = state();
    int32_t kept = numkept, final = numinorder, steps = samplesteps;
    double p = (avsnarcs + 0.5) / (maxarc + 1);
    for (const damage& d : damages) {
        SCOPED_TRACE(d.what);
        more(3000);  // a state unlike the file's, to see whether a refusal touches it
        std::vector<std::string> before = state();
        // Every case starts from a new copy of the good file, so damages do not add up.
        std::vector<uint8_t> b = bytes;
        d.change(b);
        writebytes(bad, b);
        std::string head = "Savefile name: ::::::::: Restore from file " + bad + " ::::::\n";
        std::string out = restore(bad + "\n");
        switch (d.refused) {
        case 0:
            EXPECT_EQ(out, restorelines(bad, kept, final, steps, 0, p));
            EXPECT_EQ(differ(saved, state()), "");
            // An accepted file has replaced the state, so the comparison with the state before,
            // after the switch, must be skipped.
            continue;
        case 1: EXPECT_EQ(out, head + bad + " not a savefile\n"); break;
        case 2: EXPECT_EQ(out, head + "Savefile not for data " + infile + "\n"); break;
        case 3: EXPECT_EQ(out, head + "Savefile " + bad + " is damaged\n"); break;
        }
        EXPECT_EQ(differ(before, state()), "");
    }
}

// Puts all ordinary entries in slot 7 and wipes their hash links in the file. The restored chain
// can then come only from the slots and the ranking, and its order can be foretold.
TEST_F(Savefile, HashChainsAreRebuiltFromTheSlots) {
    std::string f = path("one.sav");
    save(f + "\n");
    std::vector<uint8_t> b = readbytes(f);
    for (int32_t k = 0; k < nordinary; k++) {
        set32(b, entryat(k) + 72, 7);
        set32(b, entryat(k) + 60, -1);
    }
    writebytes(f, b);
    restore(f + "\n");
    // Each listed entry goes to the head of its chain in turn, from worst up.
    std::vector<int32_t> want, chain;
    // Inserting at the front turns the walk from worst to best around. If the ranking were 7 then
    // 3, want would be 3, 7: the entry added last heads the chain.
    for (int32_t e = worst; e >= 0; e = keep[e].better) want.insert(want.begin(), e);
    // The limit allows one entry more than expected, so a chain that is too long or runs in a loop
    // shows as unequal and still ends.
    for (int32_t e = keephash[7]; e >= 0 && chain.size() <= want.size(); e = keep[e].hashnext) chain.push_back(e);
    EXPECT_EQ(chain, want);
    // With a single entry any order would pass.
    ASSERT_GE(want.size(), 2u);
    for (int32_t s = 0; s < 256; s++) {
        if (s != 7) {
            EXPECT_EQ(keephash[s], -1) << s;
        }
    }
}

// Tries all four settings of the two switches by patching the count in the file. Bit 2 turns the
// arc prior off, which makes parc 0.5 whatever avsnarcs says: c of 2 and 3 expect 0.5, while 0 and
// 1 expect p.
TEST_F(Savefile, SwitchesComeBackAndSetTheArcPrior) {
    std::string good = path("good.sav");
    save(good + "\n");
    std::vector<uint8_t> bytes = readbytes(good);
    int32_t kept = numkept, final = numinorder, steps = samplesteps;
    double p = (avsnarcs + 0.5) / (maxarc + 1);
    for (int32_t c = 0; c < 4; c++) {
        SCOPED_TRACE(c);
        set32(bytes, count(10), c);
        writebytes(good, bytes);
        double want = (c & 2) ? 0.5 : p;
        EXPECT_EQ(restore(good + "\n"), restorelines(good, kept, final, steps, c, want));
        EXPECT_EQ(cripple, c);
        EXPECT_EQ(parc, want);
    }
}

// Blank lines or no input at all count as no name, and a path may have 59 characters but not 60.
// None of the refused names may create a file, which the empty listing confirms.
TEST_F(Savefile, NamesThatAreMissingTooLongOrNotThere) {
    EXPECT_EQ(save(""), "Savefile name: ????");
    EXPECT_EQ(save("  \n \n"), "Savefile name: ????");
    EXPECT_EQ(restore("\n"), "Savefile name: ????");
    // Fills the path up to 60 characters, the slash counting as the 1. The folder name has 19, so
    // 40 letters are added; dropping one of them below gives the longest name that is accepted.
    std::string sixty(60 - dir.string().size() - 1, 'n');
    EXPECT_EQ(save(path(sixty) + "\ny\n"), "Savefile name: File name too long\n");
    EXPECT_EQ(restore(path(sixty) + "\n"), "Savefile name: File name too long\n");
    EXPECT_EQ(listing(), std::vector<std::string>{});
    std::string f = path(sixty.substr(1));
    ASSERT_EQ(f.size(), 59u);
    EXPECT_EQ(save(f + "\n"), "Savefile name: " + saveline(f));
    std::string nosuch = path("nosuch.sav");
    EXPECT_EQ(restore(nosuch + "\n"), "Savefile name: ::::::::: Restore from file " + nosuch + " ::::::\nNo such file\n");
}

// Only a lower-case y straight after the line end of the name permits overwriting. The old file is
// put back before each answer, so a refusal must leave its three bytes and a consent must give a
// file of full size.
TEST_F(Savefile, AnExistingFileIsOverwrittenOnlyAfterY) {
    std::string f = path("old.sav");
    struct answer {
        const char* after;  // input after the name
        bool written;
    };
    const answer answers[] = {
        {"\ny\n", true},    // the name's line end is passed over
        {"\nyes\n", true},
        {"\nn\n", false},
        {"\nY\n", false},
        {"\n\ny\n", false},  // only one line end is passed over
        {" y\n", false},
    };
    for (const answer& a : answers) {
        SCOPED_TRACE(a.after);
        writebytes(f, {'o', 'l', 'd'});
        std::string ask = "Savefile name: File " + f + " already exists. Overwrite? (y for yes) :";
        EXPECT_EQ(save(f + a.after), a.written ? ask + saveline(f) : ask);
        EXPECT_EQ(readbytes(f).size() == where().total, a.written);
        EXPECT_EQ(listing(), std::vector<std::string>{"old.sav"});
    }
    // An existing file of length zero has nothing to lose, so it is overwritten without the
    // question.
    writebytes(f, {});
    EXPECT_EQ(save(f + "\n"), "Savefile name: " + saveline(f));
    EXPECT_EQ(readbytes(f).size(), where().total);
}

// Three ways for a save to fail: a folder that does not exist, a name that is itself a folder, and
// a file that may not grow large enough. In all of them the error must be reported, the old file
// kept and no temporary file left.
TEST_F(Savefile, AFailedWriteSaysSoAndLeavesTheOldFile) {
    save(path("ref.sav") + "\n");
    // Taken after a successful save, because a save rebuilds entry 52 and the state before it
    // might differ for that reason alone.
    std::vector<std::string> good = state();
    fs::create_directory(dir / "adir");
    std::string old = path("old.sav");
    writebytes(old, {'o', 'l', 'd'});

    struct failure {
        std::string name, input;
        rlim_t limit;  // largest file that may be written
    };
    const failure failures[] = {
        {path("nosuch/x.sav"), "\n", RLIM_INFINITY},
        {path("adir"), "\n", RLIM_INFINITY},
        {old, "\ny\n", 100000},
    };
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    // By default the signal sent when the size limit is passed ends the process. Ignored, it lets
    // the write fail with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const failure& c : failures) {
        SCOPED_TRACE(c.name);
        struct rlimit lim = was;
        // Lowers the soft limit alone, so that the old value can be set again afterwards. 100000
        // bytes are used up inside the tables, which take 1048576, so the failure comes in the
        // middle of writing.
        if (c.limit != RLIM_INFINITY) lim.rlim_cur = c.limit;
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string out = save(c.name + c.input);
        setrlimit(RLIMIT_FSIZE, &was);
        EXPECT_NE(out.find(saveline(c.name) + "Write error on " + c.name + "\n"), std::string::npos) << out;
        // 16 is the length of "Write error on " plus the line feed. The message must be the very
        // end of the output, with nothing reported after it.
        EXPECT_EQ(out.substr(out.size() - 16 - c.name.size()), "Write error on " + c.name + "\n");
        EXPECT_EQ(listing(), (std::vector<std::string>{"adir", "old.sav", "ref.sav"}));
        EXPECT_TRUE(fs::is_empty(dir / "adir"));
        EXPECT_EQ(readbytes(old), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(differ(good, state()), "");
    }
}

// A run on a search space: on 4 variables its floor would be 0.01, so the
// test puts in one as many variables give it.
class SpaceSavefile : public Savefile {
protected:
    // The base SetUp first makes a run without a space; the second sample() starts the store again
    // on the new one. The run size of 777 is there to be found again in the file, and the floor of
    // 0.004 lies below the 0.01 that the restore accepts at most.
    void SetUp() override {
        Savefile::SetUp();
        spacewant = 1;
        spacek = 1;
        runsizewant = 777;
        spaceauto(1);
        parcmin = 0.004;
        sample(20000);  // the costs keep the prior they were set from; parc is re-estimated
    }
    // These requests are globals, so without the reset they would carry over into the next test.
    void TearDown() override {
        Savefile::TearDown();
        spacewant = -1;
        spacek = spacedefaultk;
        runsizewant = 0;
    }
    // A new start-up without --space or --runsize.
    void startagain() {
        captured([] { starton(datafile); });
        spacewant = -1;
        spacek = spacedefaultk;
        runsizewant = 0;
    }
};

// The ordinary state plus the space: its pairs, the priors and ridge in use, and how it was made.
// The "made" item must stay last, as a test replaces it through back().
std::vector<std::string> spacestate() {
    std::vector<std::string> s = state();
    s.push_back("spaceon " + std::to_string(spaceon));
    for (int32_t k = 0; k < npairs; k++) s.push_back("pair " + std::to_string(pairlo[k]) + " " + std::to_string(pairhi[k]));
    s.push_back("parcmin " + hex(parcmin));
    s.push_back("costparc " + hex(costparc));
    s.push_back("ridge " + hex(spaceridge));
    s.push_back("made " + std::to_string(savedspace) + " " + std::to_string(savedk) + " " + savedpath + " " +
                std::to_string(savedrunsize));
    return s;
}

TEST_F(SpaceSavefile, ComesBackWithItsSpaceAndPriors) {
    // The two priors must differ here, or a file that mixed them up would pass.
    ASSERT_NE(costparc, parc);
    ASSERT_GE(npairs, 2);
    std::string f = path("space.sav");
    save(f + "\n");
    std::vector<std::string> saved = spacestate();
    int32_t kept = numkept, final = numinorder, steps = samplesteps;
    double p = parc, floor = parcmin, cost = costparc, ridge = spaceridge;
    std::vector<int32_t> lo(pairlo, pairlo + npairs), hi(pairhi, pairhi + npairs);

    // After link: the ridge, the pairs, no file name; the old layout before.
    std::vector<uint8_t> b = readbytes(f);
    offsets o = where();
    // The extra block begins where the trailer stands in a file without a space. It takes 8 bytes
    // for the ridge and 8 for each pair, so two pairs make the file 24 bytes longer; the trailer
    // moves to the end.
    size_t at = o.links + 4 * size_t(nv) * size_t(nv);
    ASSERT_EQ(b.size(), o.total + 8 + 8 * lo.size());
    // Counts 11 to 16 of a space run. Count 12 tells how the space was made, 1 for auto, and 13
    // the partners asked for; then come the number of pairs, the run size and the length of the
    // pair file's name, 0 here.
    int32_t counts[6] = {2, 1, 1, int32_t(lo.size()), 777, 0};
    for (int32_t i = 0; i < 6; i++) EXPECT_EQ(get32(b, count(11 + i)), counts[i]) << "count " << 11 + i;
    EXPECT_EQ(getreal(b, o.reals + 16), p);
    EXPECT_EQ(getreal(b, o.reals + 24), floor);
    EXPECT_EQ(getreal(b, o.reals + 32), cost);
    EXPECT_EQ(getreal(b, at), ridge);
    for (size_t k = 0; k < lo.size(); k++) {
        EXPECT_EQ(get32(b, at + 8 + 8 * k), lo[k]);
        EXPECT_EQ(get32(b, at + 12 + 8 * k), hi[k]);
    }
    EXPECT_EQ(b.back(), ',');

    startagain();
    ASSERT_EQ(spaceon, 0);
    EXPECT_EQ(restore(f + "\n"), restorelines(f, kept, final, steps, 0, p));
    // Kind 1, 1 partner, an empty path, which leaves two blanks in a row, and run size 777. The
    // live run had not recorded this, so its own last item cannot be used for the comparison.
    saved.back() = "made 1 1  777";  // now known as restored
    EXPECT_EQ(differ(saved, spacestate()), "");

    // Saved again from the restore, the space and how it was made stay.
    std::string again = path("again.sav");
    save(again + "\n");
    std::vector<uint8_t> b2 = readbytes(again);
    ASSERT_EQ(b2.size(), b.size());
    // Compares the counts from 11 on together with the reals, and then everything from the links
    // to the trailer. These parts hold the space, so they must not change when a restored run is
    // saved again.
    EXPECT_TRUE(std::equal(b.begin() + long(count(11)), b.begin() + long(o.tables), b2.begin() + long(count(11))));
    EXPECT_TRUE(std::equal(b.begin() + long(o.links), b.end(), b2.begin() + long(o.links)));
}

// What --space said at the restore against how the run's space was made: a
// request the space grew from passes in silence, any other is said, and the
// file's space is restored all the same.
TEST_F(SpaceSavefile, AnotherSpaceOnTheCommandLineIsSaidAndSetAside) {
    // Makes two files, one with an automatic space and one with a space read from a pair file,
    // then restores them under various requests. The file's space must win each time.
    std::string autof = path("auto.sav"), filef = path("file.sav"), spacef = path("pairs.txt");
    save(autof + "\n");
    spill(spacef, "1 2\n");
    ASSERT_EQ(captured([&] { spaceread(spacef); }), "");
    spacewant = 2;
    spacepath = spacef;
    sample(20000);
    save(filef + "\n");
    int32_t filepairs = npairs;
    // Clears the requests before autof is restored, so that its number of pairs can be read
    // without a request in the way.
    startagain();
    captured([&] { restorefrom(autof); });
    int32_t autopairs = npairs;
    const struct {
        const std::string* file;
        int32_t want, k;
        std::string spacepath, said;  // said: "" none, else what --space asked for
    } cases[] = {
        {&autof, -1, 10, "", ""},
        {&autof, 1, 1, "", ""},
        {&autof, 1, 10, "", "auto"},
        {&autof, 1, 3, "", "auto:3"},
        {&autof, 0, 10, "", "none"},
        {&autof, 2, 10, spacef, spacef},
        {&filef, -1, 10, "", ""},
        {&filef, 2, 10, spacef, ""},
        {&filef, 2, 10, spacef + "x", spacef + "x"},
        {&filef, 1, 1, "", "auto:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.file + " --space " + std::to_string(c.want) + " " + std::to_string(c.k) + " " + c.spacepath);
        // Sets the globals as the command line would. The path ending in x is never created: the
        // restore must still succeed and report it as another space.
        spacewant = c.want;
        spacek = c.k;
        spacepath = c.spacepath;
        std::string out = captured([&] { EXPECT_EQ(restorefrom(*c.file), 1); });
        int32_t pairs = c.file == &filef ? filepairs : autopairs;
        std::string note = "Savefile " + *c.file + " holds a run on its own search space of " + std::to_string(pairs) +
                           " pairs, restored in place of --space " + c.said + "\n";
        // True if the output ends with the note. With an empty said the note must be absent, so
        // the two sides of the comparison are both false for the silent cases.
        EXPECT_EQ(out.size() > note.size() && out.compare(out.size() - note.size(), note.size(), note) == 0,
                  !c.said.empty())
            << out;
        EXPECT_EQ(npairs, pairs);
        EXPECT_EQ(savedspace, c.file == &filef ? 2 : 1);
        EXPECT_EQ(savedpath, c.file == &filef ? spacef : "");
    }
}

// A space block changed in one place is refused and changes nothing: the
// state, the space in use (not the file's) and how it was made stay as
// they were.
TEST_F(SpaceSavefile, DamagedSpaceBlocksAreRefused) {
    // Same method as for the plain damages, with one outcome for all: the file is called damaged.
    // Here a parc of 1 is refused, whereas a plain run accepts a changed parc because it is worked
    // out again from avsnarcs.
    std::string good = path("good.sav"), bad = path("bad.sav");
    save(good + "\n");
    std::vector<uint8_t> bytes = readbytes(good);
    // The offsets are worked out once from the good file and captured by the lambdas, which is why
    // change is a std::function and not a plain pointer.
    const size_t ridge = where().links + 4 * size_t(nv) * size_t(nv), pairs = ridge + 8, reals = where().reals;
    const int32_t np = npairs;
    // Two pairs are needed for the case that swaps them.
    ASSERT_GE(np, 2);
    using change = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* what;
        change damage;
    } cases[] = {
        {"kind 0", [](std::vector<uint8_t>& b) { set32(b, count(12), 0); }},
        {"kind 4", [](std::vector<uint8_t>& b) { set32(b, count(12), 4); }},
        {"auto with 0 partners", [](std::vector<uint8_t>& b) { set32(b, count(13), 0); }},
        {"a file space with partners", [](std::vector<uint8_t>& b) { set32(b, count(12), 2); }},
        {"a file name for auto", [](std::vector<uint8_t>& b) { set32(b, count(16), 1); b.insert(b.end() - 1, 'x'); }},
        {"pairs one more", [](std::vector<uint8_t>& b) { set32(b, count(14), get32(b, count(14)) + 1); }},
        {"pairs -1", [](std::vector<uint8_t>& b) { set32(b, count(14), -1); }},
        {"more pairs than there are", [](std::vector<uint8_t>& b) { set32(b, count(14), nv * (nv - 1) / 2 + 1); }},
        {"name length past 4096", [](std::vector<uint8_t>& b) { set32(b, count(16), 4097); }},
        {"pair lo = hi", [pairs](std::vector<uint8_t>& b) { set32(b, pairs, get32(b, pairs + 4)); }},
        {"pair hi = nv", [pairs, np](std::vector<uint8_t>& b) { set32(b, pairs + 8 * size_t(np) - 4, nv); }},
        {"pair lo -1", [pairs](std::vector<uint8_t>& b) { set32(b, pairs, -1); }},
        {"pairs out of order", [pairs](std::vector<uint8_t>& b) {
             // Exchanges the first two pairs whole, 8 bytes each. Both remain valid by themselves,
             // so the refusal can come only from their order.
             std::swap_ranges(b.begin() + long(pairs), b.begin() + long(pairs + 8), b.begin() + long(pairs + 8));
         }},
        {"floor 0", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 24, 0); }},
        {"floor above 0.01", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 24, 0.0101); }},
        {"floor nan", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 24, std::nan("")); }},
        {"costs' prior under the floor", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 32, 0.003); }},
        {"costs' prior above 0.99", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 32, 0.995); }},
        {"parc 1", [reals](std::vector<uint8_t>& b) { setreal(b, reals + 16, 1); }},
        {"ridge -1", [ridge](std::vector<uint8_t>& b) { setreal(b, ridge, -1); }},
        {"ridge infinite", [ridge](std::vector<uint8_t>& b) { setreal(b, ridge, INFINITY); }},
        {"ends inside the pairs", [pairs](std::vector<uint8_t>& b) { b.resize(pairs + 4); }},
        {"ends before the pairs", [](std::vector<uint8_t>& b) { b.resize(where().total); }},
        {"a byte too many", [](std::vector<uint8_t>& b) { b.push_back(','); }},
    };
    // With a different space in use, a refused file that had already replaced the space or its
    // pairs would be noticed in the comparison.
    spaceauto(2);  // another space in use than the file's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        more(3000);
        std::vector<std::string> before = spacestate();
        std::vector<uint8_t> b = bytes;
        c.damage(b);
        writebytes(bad, b);
        EXPECT_EQ(restore(bad + "\n"),
                  "Savefile name: ::::::::: Restore from file " + bad + " ::::::\nSavefile " + bad + " is damaged\n");
        EXPECT_EQ(differ(before, spacestate()), "");
    }
}

}  // namespace
}  // namespace velmor

// model/data.cpp: reads the data file and reduces the cases to their
// correlation matrix, the only summary the costs use.
#include "model/data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crmath.h"
#include "base/tokens.h"
#include "model/memo.h"
#include "base/state.h"
#include "base/shared.h"

namespace velmor {

char infile[maxname + 1];
double lognvfact;
double** zcol;
double* mean;
double* stddev;
double** cov;

// The one copy of the case values: calloc maps no page until it is written,
// so a header that claims more than the file holds costs only what is read.
static double* colstore;
static std::vector<double*> colrows;
static std::vector<double> meanstore, sdstore, covstore;
static std::vector<double*> covrows;

static void freecols() {
    std::free(colstore);
    colstore = nullptr;
    colrows.clear();
    zcol = nullptr;
}

double memoryneed(int32_t v, int32_t c) {
    double n = double(v);
    // per pair of variables: correlations and three work models (double), the
    // link matrix, arc tallies and two key tables (int), a bit for the
    // ancestry closure, and the scratch inverse of the automatic search space
    return double(c) * n * 8 + n * n * (8 + 3 * 8 + 4 * 4 + 8 + 0.125) + n * (nkeep * double(sizeof(keptrow)) + 64 * 8);
}

double memoryhave() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 1e300;  // unknown: the allocations will tell
    return double(pages) * double(size);
}

// Whether a file whose counts cannot be read starts as a CSV file does: its
// first line parted by commas, semicolons or tabs (a velmor file's counts
// read even with tabs between them).
static bool lookscsv(FILE* f) {
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    char line[4096];
    if (!std::fgets(line, sizeof line, f)) return false;
    return std::strpbrk(line, ",;\t") != nullptr;
}

// Checks and reads the values into zcol; prints the reason and returns 2 when
// the file cannot be used.
static int32_t readvalues(FILE* f, const char* name) {
    int32_t n = 0, m = 0;
    int32_t okn = scanint(f, &n) == scanok;
    int32_t okm = okn && scanint(f, &m) == scanok;
    if ((!okn || !okm) && lookscsv(f)) {
        std::fprintf(say, "Data file %s looks like a CSV file: convert it first with velmor-csv %s\n", name, name);
        return 2;
    }
    nv = okn ? n : 0;
    nc = okm ? m : 0;
    std::fprintf(say, "%4d variables,  %6d cases\n", nv, nc);
    if (!okn || !okm || nv < 1 || nc < 2) {
        std::fprintf(say, "Data file %s needs at least 1 variable and 2 cases\n", name);
        return 2;
    }
    double need = memoryneed(nv, nc);
    double have = memoryhave();
    if (nv > fitvars && need > have) {
        std::fprintf(say, "Data file %s needs %.0lf MB of memory, more than the %.0lf MB here\n", name, need / 1048576,
                          have / 1048576);
        return 2;
    }
    if (nv > maxnv) {
        std::fprintf(say, "Data file %s has more than %d variables\n", name, maxnv);
        return 2;
    }
    int64_t want = int64_t(nc) * nv;
    // Room is made only for values the file can hold: each takes at least a
    // character and a separator. A header claiming more is read and counted
    // for the message without it (some allocators stop the program on a
    // request far beyond the memory). Beyond 64 GB no machine here holds the
    // values, whatever the input.
    bool room = want <= (int64_t(1) << 33);
    struct stat st;
    long at = std::ftell(f);
    if (room && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && at >= 0)
        room = want <= (int64_t(st.st_size) - at + 1) / 2;
    if (room) colstore = static_cast<double*>(std::calloc(size_t(want), sizeof(double)));
    // Values come case by case and go to their columns; without the memory
    // they are still counted, for the message.
    std::vector<char> chunk(size_t(1) << 20);
    realreader rd;
    openreals(&rd, f, chunk.data(), chunk.size());
    double batch[4096];
    int64_t got = 0, k = 0;
    int32_t v = 0;
    while (got < want) {
        int64_t ask = want - got < 4096 ? want - got : 4096;
        int64_t m = readreals(&rd, batch, ask);
        if (colstore)
            for (int64_t j = 0; j < m; j++) {
                colstore[size_t(v) * size_t(nc) + size_t(k)] = batch[j];
                if (++v == nv) {
                    v = 0;
                    k++;
                }
            }
        got += m;
        if (m < ask) break;
    }
    if (got < want) {
        std::fprintf(say, "Data file %s holds only %lld of %lld values\n", name, (long long)got, (long long)want);
        return 2;
    }
    if (!colstore) {
        std::fprintf(say, "Data file %s is too large for the memory\n", name);
        return 2;
    }
    for (int64_t i = 0; i < want; i++)
        if (!std::isfinite(colstore[i])) {
            std::fprintf(say, "Data file %s has a value that is not a finite number\n", name);
            return 2;
        }
    colrows.assign(size_t(nv), nullptr);
    for (int32_t u = 0; u < nv; u++) colrows[size_t(u)] = colstore + size_t(u) * size_t(nc);
    zcol = colrows.data();
    return 0;
}

int32_t readcases(const std::string& name) {
    clearmemo();  // its regressions belong to the old cov
    freecols();
    nv = nc = 0;
    if (name.size() > size_t(maxname)) {
        std::fprintf(say, "File name too long\n");
        return 2;
    }
    std::memset(infile, 0, sizeof infile);
    std::memcpy(infile, name.data(), name.size());
    FILE* f = std::fopen(infile, "r");
    if (!f) {
        std::fprintf(say, "No file %s\n", infile);
        return 2;
    }
    int32_t bad = readvalues(f, infile);
    std::fclose(f);
    if (bad) freecols();
    return bad;
}

// Two lanes of doubles: each lane is its own sum, multiplied and added as
// IEEE 754 says (no contraction), so the bits are those of the scalar loop.
typedef double lanes2 __attribute__((vector_size(16)));

static inline lanes2 load2(const double* p) {
    lanes2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
static inline void store2(double* p, lanes2 v) { std::memcpy(p, &v, sizeof v); }

// The products of the cases k0 .. k1 - 1 in blocks that stay in the cache:
// kb cases by vb columns v, copied case by case into panel, against four
// columns u at a time, sixteen sums held in registers (a 4 by 4 tile of cov).
constexpr int64_t kb = 128;
constexpr int32_t vb = 128;  // a multiple of 4

// cov[u0 + i][v0 + j] for i, j < 4 plus the products of the panel's cases,
// each sum still running over the cases in ascending order.
static void tile(int32_t u0, int32_t v0, const double* pv, int64_t stride, int64_t k0, int64_t k1) {
    const double *z0 = zcol[u0] + k0, *z1 = zcol[u0 + 1] + k0, *z2 = zcol[u0 + 2] + k0, *z3 = zcol[u0 + 3] + k0;
    lanes2 a0 = load2(&cov[u0][v0]), b0 = load2(&cov[u0][v0 + 2]);
    lanes2 a1 = load2(&cov[u0 + 1][v0]), b1 = load2(&cov[u0 + 1][v0 + 2]);
    lanes2 a2 = load2(&cov[u0 + 2][v0]), b2 = load2(&cov[u0 + 2][v0 + 2]);
    lanes2 a3 = load2(&cov[u0 + 3][v0]), b3 = load2(&cov[u0 + 3][v0 + 2]);
    int64_t n = k1 - k0;
    for (int64_t k = 0; k < n; k++) {
        lanes2 p = load2(pv + k * stride), q = load2(pv + k * stride + 2);
        lanes2 w0 = {z0[k], z0[k]}, w1 = {z1[k], z1[k]}, w2 = {z2[k], z2[k]}, w3 = {z3[k], z3[k]};
        a0 += w0 * p;
        b0 += w0 * q;
        a1 += w1 * p;
        b1 += w1 * q;
        a2 += w2 * p;
        b2 += w2 * q;
        a3 += w3 * p;
        b3 += w3 * q;
    }
    store2(&cov[u0][v0], a0);
    store2(&cov[u0][v0 + 2], b0);
    store2(&cov[u0 + 1][v0], a1);
    store2(&cov[u0 + 1][v0 + 2], b1);
    store2(&cov[u0 + 2][v0], a2);
    store2(&cov[u0 + 2][v0 + 2], b2);
    store2(&cov[u0 + 3][v0], a3);
    store2(&cov[u0 + 3][v0 + 2], b3);
}

// Sums of the products of standardised columns u and v <= u into cov[u][v]
// (and some above the diagonal, which the caller overwrites), cases k0 ..
// k1 - 1 in ascending order.
static void addproducts(int64_t k0, int64_t k1, double* panel, int32_t width) {
    int64_t n = k1 - k0;
    int32_t ufull = nv - nv % 4;  // the last nv % 4 columns u go one by one
    for (int32_t v0 = 0; v0 < nv; v0 += vb) {
        int32_t v1 = v0 + vb < nv ? v0 + vb : nv;
        for (int32_t v = v0; v < v1; v++)
            for (int64_t k = 0; k < n; k++) panel[k * width + (v - v0)] = zcol[v][k0 + k];
        for (int32_t u0 = v0; u0 < ufull; u0 += 4) {
            int32_t vend = u0 + 4 < v1 ? u0 + 4 : v1;
            for (int32_t v = v0; v < vend; v += 4) tile(u0, v, panel + (v - v0), width, k0, k1);
        }
        for (int32_t u = ufull > v0 ? ufull : v0; u < nv; u++) {
            const double* zu = zcol[u] + k0;
            int32_t vend = u + 1 < v1 ? u + 1 : v1;
            for (int32_t v = v0; v < vend; v++) {
                double x = cov[u][v];
                for (int64_t k = 0; k < n; k++) x += zu[k] * panel[k * width + (v - v0)];
                cov[u][v] = x;
            }
        }
    }
}

int32_t readdata(const std::string& name) {
    int32_t bad = readcases(name);
    if (bad) return bad;

    lognvfact = 0;
    for (int32_t i = 1; i <= nv; i++) lognvfact += crlog(double(i));
    rnc = double(nc);
    double rrnc = 1 / rnc;
    mean = rvec(meanstore, nv);
    stddev = rvec(sdstore, nv);
    cov = rmat(covstore, covrows, nv, nv);

    // Each column standardised once, in place: the products below are those
    // of values standardised at the point of use.
    for (int32_t u = 0; u < nv; u++) {
        double* x = zcol[u];
        double s = 0, q = 0;
        bool same = true;
        for (int32_t k = 0; k < nc; k++) {
            s += x[k];
            q += x[k] * x[k];
            same = same && x[k] == x[0];
        }
        mean[u] = s / nc;
        double var = q / nc - mean[u] * mean[u];
        // Squares that overflow leave the variance inf or, less inf, NaN.
        if (!same && !std::isfinite(q)) {
            std::fprintf(say, "Variable %d has values too large to use\n", u + 1);
            return 2;
        }
        if (same || !(var > 0)) {
            std::fprintf(say, "Variable %d has zero variance\n", u + 1);
            return 2;
        }
        stddev[u] = std::sqrt(var);
        for (int32_t k = 0; k < nc; k++) x[k] = (x[k] - mean[u]) / stddev[u];
    }
    // The panel no larger than the data, and given back once the sums are made.
    int32_t width = nv < vb ? nv : vb;
    std::vector<double> panel(size_t(nc < kb ? nc : kb) * size_t(width));
    for (int64_t k0 = 0; k0 < nc; k0 += kb) addproducts(k0, k0 + kb < nc ? k0 + kb : nc, panel.data(), width);
    for (int32_t u = 0; u < nv; u++)
        for (int32_t v = 0; v < u; v++) cov[v][u] = cov[u][v];
    for (int32_t u = 0; u < nv; u++)
        for (int32_t v = 0; v < nv; v++) cov[u][v] *= rrnc;
    return 0;
}

void zindat() {
    std::fprintf(say, "Enter name of data file: ");
    std::string name;
    scanword(stdin, &name);  // the end of input gives an empty name
    int32_t bad = readdata(name);
    if (bad) stopprog(bad);
}

}  // namespace velmor

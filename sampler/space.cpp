// sampler/space.cpp: the search space, built from the partial correlations
// or read from a file, and grown from the best model after sampling.
#include "sampler/space.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/shared.h"
#include "model/arcprior.h"
#include "model/data.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"

namespace velmor {

int32_t spacewant = -1;
int32_t spacek = spacedefaultk;
std::string spacepath;
std::string spaceoutpath;
int32_t spacefixed;
std::string spacejoinpath;

int32_t spaceon;
int32_t npairs;
int32_t* pairlo;
int32_t* pairhi;
int32_t* partstart;
int32_t* partners;
int32_t* partpair;
int32_t* place;
double spaceridge;

static std::vector<int64_t> pairkeys;  // lo * nv + hi, sorted, unique
static std::vector<int64_t> grownkeys; // the pairs the last growth step added
static std::vector<int32_t> lostore, histore, startstore, partstore, partpairstore, placestore;

static int64_t pairkey(int32_t a, int32_t b) {
    return a < b ? int64_t(a) * nv + b : int64_t(b) * nv + a;
}

// The arrays of the sampler from pairkeys.
static void spacebuild() {
    npairs = int32_t(pairkeys.size());
    lostore.assign(pairkeys.size() + 1, 0);
    histore.assign(pairkeys.size() + 1, 0);
    startstore.assign(size_t(nv) + 1, 0);
    partstore.assign(2 * pairkeys.size() + 1, 0);
    placestore.assign(size_t(nv), 0);
    for (size_t k = 0; k < pairkeys.size(); k++) {
        int32_t a = int32_t(pairkeys[k] / nv), b = int32_t(pairkeys[k] % nv);
        lostore[k] = a;
        histore[k] = b;
        startstore[size_t(a) + 1]++;
        startstore[size_t(b) + 1]++;
    }
    for (int32_t v = 0; v < nv; v++) startstore[size_t(v) + 1] += startstore[size_t(v)];
    // each list sorted with the pair of each partner beside it
    std::vector<int32_t> fill(startstore.begin(), startstore.end() - 1);
    partpairstore.assign(2 * pairkeys.size() + 1, 0);
    for (size_t k = 0; k < pairkeys.size(); k++) {
        size_t a = size_t(fill[size_t(lostore[k])]++), b = size_t(fill[size_t(histore[k])]++);
        partstore[a] = histore[k];
        partpairstore[a] = int32_t(k);
        partstore[b] = lostore[k];
        partpairstore[b] = int32_t(k);
    }
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t v = 0; v < nv; v++) {
        size_t s = size_t(startstore[size_t(v)]), e = size_t(startstore[size_t(v) + 1]);
        list.clear();
        for (size_t q = s; q < e; q++) list.push_back({partstore[q], partpairstore[q]});
        std::sort(list.begin(), list.end());
        for (size_t q = s; q < e; q++) {
            partstore[q] = list[q - s].first;
            partpairstore[q] = list[q - s].second;
        }
    }
    pairlo = lostore.data();
    pairhi = histore.data();
    partstart = startstore.data();
    partners = partstore.data();
    partpair = partpairstore.data();
    place = placestore.data();
}

void allocspace() {
    pairkeys.clear();
    spacebuild();
    spaceon = 0;
    spaceridge = 0;
    parcmin = 0.01;
}

// The sampler goes on the space. A sparse graph of many variables has an arc
// prior far below 0.01 (1.5 parents a variable of 1000 give 0.003), and held
// at 0.01 it lets spurious arcs in; so on a space the prior is taken as it is
// down to one arc for every two variables.
static void switchon() {
    spaceon = 1;
    parcmin = std::min(0.01, 1.0 / (nv - 1));
}

// Unites keys with the space; returns how many were new.
static int32_t spaceunite(std::vector<int64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<int64_t> all;
    all.reserve(pairkeys.size() + keys.size());
    std::set_union(pairkeys.begin(), pairkeys.end(), keys.begin(), keys.end(), std::back_inserter(all));
    int32_t added = int32_t(all.size() - pairkeys.size());
    pairkeys.swap(all);
    spacebuild();
    return added;
}

// The space becomes keys and is switched on.
static void spaceset(std::vector<int64_t>& keys) {
    pairkeys.clear();
    spaceunite(keys);
    switchon();
}

void spaceload(const int32_t* lo, const int32_t* hi, int32_t n) {
    std::vector<int64_t> keys;
    keys.reserve(size_t(n));
    for (int32_t k = 0; k < n; k++) keys.push_back(pairkey(lo[k], hi[k]));
    spaceset(keys);
}

int32_t inspace(int32_t a, int32_t b) {
    return std::binary_search(pairkeys.begin(), pairkeys.end(), pairkey(a, b));
}

// In-place Gauss-Jordan inverse of the n x n matrix a (row-major), which must
// be positive definite, so no pivoting is needed. Returns 0 when a pivot is
// not clearly positive. n^3 multiply-adds.
//
// The plain loop divides pivot row k and then subtracts f = a[i][k] times it
// from every other row i (none where f is 0), k after k, each pass over the
// whole matrix. Here the pivots go in panels of invpanel, each pivot row kept
// as it stood right after its division, and a row takes a run of a panel's
// pivots at once: its panel columns pivot by pivot (which gives its f for
// each in turn), then the rest of its columns with the row's values in
// registers. A panel's own rows take the pivots before their own, are
// divided, then take the ones after; every other row takes the whole panel,
// in strips that keep the panel's pivot rows in cache, two rows of one zero
// pattern at a time. Every element gets the same subtractions, in the same
// order of k, as in the plain loop, so the same bits (space_test keeps the
// plain loop and holds the two to that).
namespace {

constexpr size_t invpanel = 64;   // pivots a panel
constexpr size_t invstrip = 256;  // columns a strip
constexpr size_t invrows = 2;     // rows taken together at most

// Two doubles operated on element by element: the same operations as on
// single doubles, two at a time where the machine has SIMD (SSE2 on x86-64).
typedef double two __attribute__((vector_size(16)));

two load2(const double* p) {
    two v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store2(double* p, two v) { std::memcpy(p, &v, sizeof v); }

// r[j] = r[j] - f * s[j] for j in [c0, c1)
void subtract(double* r, double f, const double* s, size_t c0, size_t c1) {
    const two fv = {f, f};
    size_t j = c0;
    for (; j + 2 <= c1; j += 2) store2(r + j, load2(r + j) - fv * load2(s + j));
    for (; j < c1; j++) r[j] = r[j] - f * s[j];
}

// Row r takes the panel's pivots t0..t1-1 on the panel's columns [k0, k1),
// one after the other, as the plain loop does; fv and src get the f (twice)
// and the pivot row of each it takes, the ones whose f is not 0. Returns how
// many it takes.
size_t panelcols(double* r, const double* piv, size_t m, size_t k0, size_t k1, size_t t0, size_t t1, two* fv,
                 const double** src) {
    size_t c = 0;
    for (size_t t = t0; t < t1; t++) {
        double f = r[k0 + t];
        if (f == 0) continue;
        r[k0 + t] = 0;
        subtract(r, f, piv + t * m, k0, k1);
        fv[c] = two{f, f};
        src[c++] = piv + t * m;
    }
    return c;
}

// The panel's pivots on the rows rows[0..R) outside it, columns [c0, c1): each
// row's element j goes through x = x - f[t] * src[t][j] for its t in order.
// The loops over r and q are unrolled so that x and p stay in registers at
// -O2 too.
template <size_t R, size_t Q>
void panelrows(double* const* rows, const two* const* fv, const double* const* src, size_t cnt, size_t c0,
               size_t c1) {
    size_t j = c0;
    for (; j + 2 * Q <= c1; j += 2 * Q) {
        two x[R][Q];
        #pragma GCC unroll 8
        for (size_t r = 0; r < R; r++)
            #pragma GCC unroll 8
            for (size_t q = 0; q < Q; q++) x[r][q] = load2(rows[r] + j + 2 * q);
        for (size_t t = 0; t < cnt; t++) {
            const double* s = src[t] + j;
            two p[Q];
            #pragma GCC unroll 8
            for (size_t q = 0; q < Q; q++) p[q] = load2(s + 2 * q);
            #pragma GCC unroll 8
            for (size_t r = 0; r < R; r++) {
                const two f = fv[r][t];
                #pragma GCC unroll 8
                for (size_t q = 0; q < Q; q++) x[r][q] = x[r][q] - f * p[q];
            }
        }
        #pragma GCC unroll 8
        for (size_t r = 0; r < R; r++)
            #pragma GCC unroll 8
            for (size_t q = 0; q < Q; q++) store2(rows[r] + j + 2 * q, x[r][q]);
    }
    for (; j < c1; j++)
        for (size_t r = 0; r < R; r++) {
            double x = rows[r][j];
            for (size_t t = 0; t < cnt; t++) x = x - fv[r][t][0] * src[t][j];
            rows[r][j] = x;
        }
}

}  // namespace

int32_t spaceinvert(double* a, int32_t n) {
    const size_t m = size_t(n);
    const size_t pw = std::min(m, invpanel);
    std::vector<double> piv(pw * m);            // the panel's pivot rows as divided
    std::vector<two> fall(m * pw);              // each row's f for the pivots it takes, twice
    std::vector<const double*> srcall(m * pw);  // their pivot rows
    std::vector<size_t> cnt(m);                 // how many it takes
    std::vector<size_t> group, groupsize;       // rows outside the panel, in groups
    for (size_t k0 = 0; k0 < m; k0 += pw) {
        const size_t k1 = std::min(m, k0 + pw), b = k1 - k0;
        // The panel's rows: each takes the pivots before its own, then is
        // divided, and once all are, the pivots after its own.
        for (size_t k = k0; k < k1; k++) {
            double* rk = a + k * m;
            two* fv = &fall[k * pw];
            const double** src = &srcall[k * pw];
            size_t c = panelcols(rk, piv.data(), m, k0, k1, 0, k - k0, fv, src);
            panelrows<1, 8>(&rk, &fv, src, c, 0, k0);
            panelrows<1, 8>(&rk, &fv, src, c, k1, m);
            double p = rk[k];
            if (!(p > 1e-12)) return 0;
            rk[k] = 1;
            for (size_t j = 0; j < m; j++) rk[j] = rk[j] / p;
            std::memcpy(&piv[(k - k0) * m], rk, m * sizeof(double));
        }
        for (size_t i = k0; i < k1; i++) {
            double* ri = a + i * m;
            two* fv = &fall[i * pw];
            const double** src = &srcall[i * pw];
            size_t c = panelcols(ri, piv.data(), m, k0, k1, i - k0 + 1, b, fv, src);
            panelrows<1, 8>(&ri, &fv, src, c, 0, k0);
            panelrows<1, 8>(&ri, &fv, src, c, k1, m);
        }
        // Every other row's panel columns, and the pivots it takes.
        group.clear();
        groupsize.clear();
        for (size_t i = 0; i < m; i++) {
            if (i == k0) i = k1;
            if (i >= m) break;
            const double** src = &srcall[i * pw];
            size_t c = panelcols(a + i * m, piv.data(), m, k0, k1, 0, b, &fall[i * pw], src);
            cnt[i] = c;
            if (c == 0) continue;
            // a row joins the group before it when it takes the same pivots
            if (!group.empty() && groupsize.back() < invrows) {
                size_t h = group.back();
                if (cnt[h] == c && std::equal(src, src + c, &srcall[h * pw])) {
                    group.push_back(i);
                    groupsize.back()++;
                    continue;
                }
            }
            group.push_back(i);
            groupsize.push_back(1);
        }
        // The rest of their columns, strip by strip.
        for (size_t s0 = 0; s0 < m; s0 += invstrip) {
            size_t s1 = std::min(m, s0 + invstrip);
            for (int32_t side = 0; side < 2; side++) {
                size_t c0 = side == 0 ? s0 : std::max(s0, k1), c1 = side == 0 ? std::min(s1, k0) : s1;
                if (c0 >= c1) continue;
                for (size_t g = 0, at = 0; g < groupsize.size(); at += groupsize[g++]) {
                    double* rows[invrows];
                    const two* fv[invrows];
                    for (size_t r = 0; r < groupsize[g]; r++) {
                        rows[r] = a + group[at + r] * m;
                        fv[r] = &fall[group[at + r] * pw];
                    }
                    const double* const* src = &srcall[group[at] * pw];
                    size_t c = cnt[group[at]];
                    switch (groupsize[g]) {
                    case 2: panelrows<2, 4>(rows, fv, src, c, c0, c1); break;
                    default: panelrows<1, 8>(rows, fv, src, c, c0, c1); break;
                    }
                }
            }
        }
    }
    return 1;
}

// The screening: partial correlations from one inverse of the correlation
// matrix. Where there are fewer than ten cases a variable the sample
// correlations are too noisy (singular from nc <= nv on), so a ridge of nv/nc
// is added to the diagonal first; a matrix that is singular all the same
// (collinear variables) gets the smallest ridge, from 1e-6 up, that inverts.
void spaceauto(int32_t k) {
    const size_t m = size_t(nv);
    std::vector<double> a(m * m);
    double ridge = int64_t(nc) < 10 * int64_t(nv) ? double(nv) / double(nc) : 0;
    for (;;) {
        for (size_t i = 0; i < m; i++)
            for (size_t j = 0; j < m; j++) a[i * m + j] = cov[i][j] + (i == j ? ridge : 0);
        if (spaceinvert(a.data(), nv)) break;
        ridge = ridge == 0 ? 1e-6 : ridge * 10;
    }
    spaceridge = ridge;
    std::vector<double> sd(m);
    for (size_t i = 0; i < m; i++) sd[i] = std::sqrt(a[i * m + i]);
    std::vector<int64_t> keys;
    std::vector<int32_t> cand;
    std::vector<double> r(m);
    size_t take = size_t(k) < m - 1 ? size_t(k) : m - 1;
    for (size_t i = 0; i < m; i++) {
        cand.clear();
        for (size_t j = 0; j < m; j++) {
            if (j == i) continue;
            r[j] = std::fabs(a[i * m + j]) / (sd[i] * sd[j]);
            cand.push_back(int32_t(j));
        }
        // largest first; ties to the smaller variable, so the space does not
        // depend on the sort
        std::partial_sort(cand.begin(), cand.begin() + std::ptrdiff_t(take), cand.end(),
                          [&](int32_t x, int32_t y) { return r[size_t(x)] != r[size_t(y)] ? r[size_t(x)] > r[size_t(y)] : x < y; });
        for (size_t t = 0; t < take; t++) keys.push_back(pairkey(int32_t(i), cand[t]));
    }
    spaceset(keys);
}

static int32_t blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A number of one to nine digits at *s; *s moves past it.
static int32_t readnum(const char** s, const char* end, int32_t* x) {
    const char* p = *s;
    int32_t n = 0, d = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        if (++d > 9) return 0;
        n = n * 10 + (*p - '0');
    }
    if (d == 0) return 0;
    *s = p;
    *x = n;
    return 1;
}

// One line, its newline taken off; *i and *j get a pair's numbers.
static int32_t scanline(const char* p, const char* end, int32_t nv, int32_t* i, int32_t* j, int32_t* var) {
    if (end - p > spacelinemax) return spacelong;
    while (p < end && blank(*p)) p++;
    if (p == end) return -1;  // blank
    if (!readnum(&p, end, i) || p == end || !blank(*p)) return spacenotpair;
    while (p < end && blank(*p)) p++;
    if (!readnum(&p, end, j)) return spacenotpair;
    while (p < end && blank(*p)) p++;
    if (p != end) return spacenotpair;
    *var = *i < 1 || *i > nv ? *i : *j;  // the first out of range, if any
    if (*var < 1 || *var > nv) return spacerange;
    *var = *i;
    return *i == *j ? spaceself : spacegood;
}

// Whole lines of text, the first of them line *line + 1; *line ends at the
// last line read.
static spacecheck scanlines(const char* text, size_t size, int64_t* line, int32_t nv, std::vector<int32_t>* ends) {
    const char* end = text + size;
    for (const char* p = text; p < end;) {
        const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!e) e = end;
        ++*line;
        int32_t i = 0, j = 0, var = 0;
        int32_t fault = scanline(p, e, nv, &i, &j, &var);
        if (fault > 0) return {fault, *line, var};
        if (fault == 0 && ends) {
            ends->push_back(i - 1);
            ends->push_back(j - 1);
        }
        p = e < end ? e + 1 : end;
    }
    return {spacegood, 0, 0};
}

spacecheck spacescan(const char* text, size_t size, int32_t nv, std::vector<int32_t>* ends) {
    int64_t line = 0;
    return scanlines(text, size, &line, nv, ends);
}

spacecheck spacescanfile(FILE* f, int32_t nv, std::vector<int32_t>* ends) {
    std::string held;  // a line begun and not yet ended
#ifdef VELMOR_FUZZ
    char buf[61];  // fuzzed files are short: lines still cross pieces
#else
    char buf[65536];
#endif
    int64_t line = 0;
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        held.append(buf, got);
        size_t cut = held.rfind('\n');
        if (cut != std::string::npos) {
            spacecheck c = scanlines(held.data(), cut + 1, &line, nv, ends);
            if (c.fault) return c;
            held.erase(0, cut + 1);
        }
        if (held.size() > size_t(spacelinemax)) return {spacelong, line + 1, 0};
    }
    if (std::ferror(f)) return {spaceunread, 0, 0};
    return scanlines(held.data(), held.size(), &line, nv, ends);
}

// The pairs of a space file into keys; 2 after a message when it cannot be used.
static int32_t readpairs(const std::string& name, std::vector<int64_t>& keys) {
    FILE* f = std::fopen(name.c_str(), "r");
    if (!f) {
        std::fprintf(say, "No space file %s\n", name.c_str());
        return 2;
    }
    std::vector<int32_t> ends;
    spacecheck c = spacescanfile(f, nv, &ends);
    std::fclose(f);
    if (c.fault != spacegood) {
        long long l = c.line;
        std::fprintf(say, "Space file %s ", name.c_str());
        switch (c.fault) {
        case spacelong: std::fprintf(say, "line %lld is too long\n", l); break;
        case spacenotpair: std::fprintf(say, "line %lld is not a pair of variable numbers\n", l); break;
        case spacerange: std::fprintf(say, "line %lld names variable %d, not in 1..%d\n", l, c.var, nv); break;
        case spaceself: std::fprintf(say, "line %lld pairs variable %d with itself\n", l, c.var); break;
        default: std::fprintf(say, "cannot be read\n");
        }
        return 2;
    }
    for (size_t k = 0; k < ends.size(); k += 2) keys.push_back(pairkey(ends[k], ends[k + 1]));
    return 0;
}

int32_t spaceread(const std::string& name) {
    std::vector<int64_t> keys;
    if (readpairs(name, keys)) return 2;
    spaceset(keys);
    return 0;
}

int32_t spacejoin(const std::string& name) {
    std::vector<int64_t> keys;
    if (readpairs(name, keys)) return -1;
    return spaceunite(keys);
}

int32_t spacewrite(const std::string& name) {
    std::string text;
    char l[32];
    for (int32_t k = 0; k < npairs; k++) {
        int n = std::snprintf(l, sizeof l, "%d %d\n", pairlo[k] + 1, pairhi[k] + 1);
        text.append(l, size_t(n));
    }
    if (replacefile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return 0;
    std::fprintf(say, "Cannot write space file %s\n", name.c_str());
    return 2;
}

int32_t spacecover() {
    std::vector<int64_t> keys;
    for (int32_t b = 0; b < nv; b++) {
        const noderec* nd = nodes[b];
        for (int32_t j = 0; j < nd->nparents; j++)
            if (!inspace(nd->parents[j], b)) keys.push_back(pairkey(nd->parents[j], b));
    }
    if (keys.empty()) return 0;
    return spaceunite(keys);
}

int32_t spacegrow(int32_t sampled) {
    floyd();  // ancestry of the model as it is now
    std::vector<int64_t> keys;
    std::vector<uint8_t> mark(size_t(nv), 0);
    for (int32_t v = 0; v < nv; v++) {
        noderec* old = nodes[v];
        int32_t full = old->nparents >= maxpar;
        for (int32_t t = partstart[v]; t < partstart[v + 1]; t++) mark[size_t(partners[t])] = 1;
        for (int32_t u = 0; u < nv; u++) {
            // u -> v unless a constraint puts v first. After sampling, also
            // where v reaches u through arcs: the arc of a pair the model
            // joins by a path the wrong way round (a parent standing in for
            // the true one, a collider turned round) pays only against that
            // path, and the sampler on the grown space can turn it.
            if (u == v || mark[size_t(u)] || (link[v][u] & conbit)) continue;
            if (!sampled && (link[v][u] & ancbit)) continue;
            // A node with all its parents asks for u in place of one of them.
            for (int32_t out = full ? 0 : -1; out < (full ? old->nparents : 0); out++) {
                withparentfor(try1, old, out, u);
                znodecost(try1, 0, bypass);
                if (nodefail) saysolvefail();
                if (!nodefail && try1->nodecost < old->nodecost) {
                    keys.push_back(pairkey(u, v));
                    break;
                }
            }
        }
        for (int32_t t = partstart[v]; t < partstart[v + 1]; t++) mark[size_t(partners[t])] = 0;
    }
    int32_t added = keys.empty() ? 0 : spaceunite(keys);
    grownkeys = std::move(keys);  // sorted and unique by spaceunite: the pairs added
    return added;
}

int32_t spacegrownarcs() {
    int32_t n = 0;
    for (int64_t k : grownkeys) {
        int32_t a = int32_t(k / nv), b = int32_t(k % nv);
        n += (link[a][b] & arcbit) || (link[b][a] & arcbit);
    }
    return n;
}

// 200 steps a pair: on the 200-variable bench cell (1234 pairs) 50 a pair
// ended 31 CPDAG-SHD from the truth, 200 and 800 both 2 with the same model.
int64_t spacerunsize() {
    int64_t n = int64_t(npairs) * 200;
    // From 53688 pairs on (about 9000 variables) 200 steps a pair would make
    // a sampling run too long for the tallies' counts, and G would refuse to
    // start: such a space samples the longest run that fits instead.
    return n > longestrunsize ? longestrunsize : n > 1000 ? n : 1000;
}

}  // namespace velmor

// model/nodecost.cpp: regression of a variable on its parents from the
// correlation matrix, the node's message cost, and the node-cost cache.
#include "model/nodecost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/crmath.h"
#include "base/state.h"
#include "model/data.h"
#include "model/memo.h"
#include "model/arcprior.h"

namespace velmor {

noderec** nodes;
noderec* nodebank;
noderec* try1;
noderec* try2;
int32_t** key;
int32_t** kkey;
cacherec* vcache;
int32_t ncached;
static int32_t cacheshift = 19;  // a key's bucket: its top 32 - cacheshift bits
int32_t mix = int32_t(0xA5A5A5A5u);
int32_t bypass;
int32_t hits;
int32_t misses;
double mlcost;
double mmlcost;
double sigmasq;
double logsig;
double determ;
double resid;
int32_t nodefail;

static std::vector<noderec> bankstore;
static std::vector<noderec*> nodestore;
static std::vector<int32_t> keystore, kkeystore;
static std::vector<int32_t*> keyrows, kkeyrows;

void allocnodes() {
    nodestore.assign(size_t(nv), nullptr);
    bankstore.assign(size_t(nv) + 2, noderec{});
    nodes = nodestore.data();
    nodebank = bankstore.data();
    for (int32_t i = 0; i < nv; i++) nodes[i] = &nodebank[i];
    try1 = &nodebank[nv];
    try2 = &nodebank[nv + 1];
}

void allockeys() {
    key = imat(keystore, keyrows, nv, nv);
    kkey = imat(kkeystore, kkeyrows, nv, nv);
}

// 0.5 ln(pie (k + 1)) for k = 0 .. 10, the eighth term of a node's cost,
// and the pie they were taken with.
static double halflnpie[maxpar + 1];
static double lnpieof = std::numeric_limits<double>::quiet_NaN();

static inline double halflnpiek(int32_t k) {
    if (pie != lnpieof) {
        for (int32_t j = 0; j <= maxpar; j++) halflnpie[j] = 0.5 * crlog(pie * (j + 1));
        lnpieof = pie;
    }
    return halflnpie[k];
}

void znullcost() {
    nullmlcost = (hlg2pi + 0.5) * rnc;
    nullmmlcost = nullmlcost + hlg2nc - hlg2;
}

// A 16-bit digest of each cache entry's key, kept beside the cache so that
// most misses are known without reading the entries themselves. Entries that
// are empty (var -1) match no node whatever their digest.
static uint16_t* vtag;
static std::vector<cacherec> cachestore;
static std::vector<uint16_t> tagstore;

static inline uint16_t cachetag(int32_t v, uint32_t parkey, uint32_t parcheck) {
    uint32_t h = (parcheck ^ (parkey << 7) ^ (uint32_t(v) * 0x9E3779B1u)) * 0x85EBCA6Bu;
    return uint16_t(h >> 16);
}

void fitcache(int32_t want) {
    int32_t entries = ncache, shift = 19;
    while (entries < want && shift > 3) {
        entries *= 2;
        shift--;
    }
    if (int32_t(cachestore.size()) != entries) {
        cachestore.assign(size_t(entries), cacherec{});
        tagstore.assign(size_t(entries), 0);
        vcache = cachestore.data();
        vtag = tagstore.data();
        ncached = entries;
        cacheshift = shift;
    }
    clearcache();
}

void clearcache() {
    if (cachestore.empty()) {
        fitcache(ncache);
        return;
    }
    for (int32_t i = 0; i < ncached; i++) vcache[i].var = -1;
    std::memset(vtag, 0, sizeof(uint16_t) * size_t(ncached));
}

// A failed solve has no result: the caller's node is refused.
int64_t solvefails;

void saysolvefail() { std::fprintf(say, "Solve failure\n"); }

void saysolvefails(int32_t n) {
    for (int32_t k = 0; k < n; k++) saysolvefail();
}

static void solvefailure() {
    solvefails++;
    determ = 0;
    nodefail = 1;
}

// The regression on N >= 2 regressors, N fixed so that every loop unrolls;
// the operations and their order are those of the general case. Writes b and
// resid and sets determ. Returns 0, or memofailed when the pivots vanish (b
// and resid untouched) and memofailed | memodone when the residual is unusable.
template <int32_t N>
static int32_t eliminate(int32_t v, const int32_t* list, double* b) {
    // The right-hand side rides along as column N, so that each row's update
    // is one loop; the loops have fixed lengths and unroll into registers.
    double a[N][N + 1], rhs1[N];
    const double* cv = cov[v];
#pragma GCC unroll 16
    for (int32_t i = 0; i < N; i++) {
        const double* ci = cov[list[i]];
#pragma GCC unroll 16
        for (int32_t j = i; j < N; j++) a[i][j] = a[j][i] = ci[list[j]];
        a[i][N] = rhs1[i] = cv[list[i]];
    }
    double d = 1;
#pragma GCC unroll 16
    for (int32_t i = 0; i < N; i++) {
        d = d * a[i][i];
        if (std::fabs(d) < 1e-9) return memofailed;
#pragma GCC unroll 16
        for (int32_t j = i + 1; j < N; j++) {
            double f = a[j][i] / a[i][i];
#pragma GCC unroll 16
            for (int32_t k = i + 1; k <= N; k++) a[j][k] = a[j][k] - a[i][k] * f;
        }
    }
    determ = d;
    double x[N];  // b is written only once the solve has got this far
#pragma GCC unroll 16
    for (int32_t i = N - 1; i >= 0; i--) {
        double s = a[i][N];
#pragma GCC unroll 16
        for (int32_t j = i + 1; j < N; j++) s = s - x[j] * a[i][j];
        x[i] = s / a[i][i];
    }
    double r = cv[v];
    for (int32_t i = 0; i < N; i++) r = r - x[i] * rhs1[i];
    for (int32_t i = 0; i < N; i++) b[i] = x[i];
    resid = r;
    // An exact linear copy leaves no residual to take the logarithm of.
    if (!(r > 0) || !std::isfinite(r)) return memofailed | memodone;
    return 0;
}

// The regression on n >= 1 regressors, as eliminate.
static int32_t regress(int32_t v, int32_t n, const int32_t* list, double* b) {
    switch (n) {
        case 1: {
            // One regressor: no determinant test.
            int32_t u = list[0];
            determ = cov[u][u];
            b[0] = cov[v][u] / determ;
            resid = cov[v][v] - cov[v][u] * b[0];
            if (!(resid > 0) || !std::isfinite(resid)) return memofailed | memodone;
            return 0;
        }
        case 2: return eliminate<2>(v, list, b);
        case 3: return eliminate<3>(v, list, b);
        case 4: return eliminate<4>(v, list, b);
        case 5: return eliminate<5>(v, list, b);
        case 6: return eliminate<6>(v, list, b);
        case 7: return eliminate<7>(v, list, b);
        case 8: return eliminate<8>(v, list, b);
        case 9: return eliminate<9>(v, list, b);
        default: return eliminate<10>(v, list, b);
    }
}

// The memo record of the latest zsolve, null when it has none.
static memorec* lastrec;

void zsolve(int32_t v, int32_t n, const int32_t* list, double* b) {
    lastrec = nullptr;
    if (n == 0) {
        determ = 1;
        mlcost = nullmlcost;
        logsig = 0;
        sigmasq = 1;
        return;
    }
    memorec* m = n >= memofrom ? memofind(v, n, list) : nullptr;
    if (m) {
        if (m->key[0] & memodone) {
            for (int32_t j = 0; j < n; j++) b[j] = m->coef[j];
            resid = m->resid;
        }
        if (m->key[0] & memofailed) {
            solvefailure();
            return;
        }
        determ = m->determ;
        sigmasq = resid;
        logsig = m->logsig;
        mlcost = rnc * (hlg2pi + logsig + 0.5);
        lastrec = m;
        return;
    }
    m = n >= memofrom ? memoslot() : nullptr;
    int32_t r = regress(v, n, list, b);
    if (r & memofailed) {
        if (m) memoput(m, uint64_t(r), n, b, 0, resid, 0);
        solvefailure();
        return;
    }
    sigmasq = resid;
    logsig = 0.5 * crlog(sigmasq);
    mlcost = rnc * (hlg2pi + logsig + 0.5);
    if (m) {
        memoput(m, memodone, n, b, determ, resid, logsig);
        lastrec = m;
    }
}

// 0.5 ln determ after a successful solve, from its memo record when there.
static inline double halflogdet() {
    memorec* m = lastrec;
    if (m && (m->key[0] & memohalf)) return m->halfdet;
    double h = 0.5 * crlog(determ);
    if (m) {
        m->halfdet = h;
        m->key[0] |= memohalf;
    }
    return h;
}

// The costing of a node with k >= 1 parents once the cache has missed or is
// not used: the regressions, the significant parents and the message cost.
// entry, when not null, is the claimed cache entry to complete.
static void costparents(noderec* node, int32_t mode, cacherec* entry) {
    int32_t v = node->var;
    int32_t k = node->nparents;
    zsolve(v, k, node->parents, node->coef);
    if (nodefail) {
        if (entry) entry->var = -1;  // never a hit for a set that cannot be costed
        return;
    }

    double t = mincosq * sigmasq;
    double s = 0;
    int32_t n = 0;
    uint32_t sigterm = 0, skigterm = 0;
    for (int32_t j = 0; j < k; j++) {
        double c = node->coef[j] * node->coef[j];
        s = s + c;
        if (c > t) {
            if (mode >= 0) {
                int32_t p = node->parents[j];
                node->sigparents[n] = p;
                sigterm += uint32_t(key[v][p]);
                skigterm += uint32_t(kkey[v][p]);
            }
            n++;
        }
    }
    node->sigterm = int32_t(sigterm);
    node->skigterm = int32_t(skigterm);
    node->nsig = n;
    node->resvar = sigmasq;

    double x = 0.5 * ralfsq * s / sigmasq;
    x = x + k * (hlg2pi + logsig + logalf);
    x = x + halflogdet();
    x = x - k * logsig;
    x = x + k * hlgnc;
    x = x + hlg2nc;
    x = x - (k + 1) * hlg2pi;
    x = x + halflnpiek(k);
    x = x + k * darccost;
    x = x + mlcost;
    mmlcost = node->nodecost = x;

    if (mode < 0) {
        mlcost = -1;
        node->nodemlcost = -1;
        if (entry) {
            entry->nodecost = x;
            entry->nodemlcost = -1;
            entry->nsig = n;
        }
        return;
    }
    if (n == 0) {
        mlcost = nullmlcost;
        node->nodemlcost = nullmlcost;
        node->sigresvar = 1;
        determ = 1;
    } else {
        if (n < k) {
            zsolve(v, n, node->sigparents, node->sigcoef);
            if (nodefail) {
                if (entry) entry->var = -1;
                return;
            }
        }
        node->nodemlcost = mlcost;
        node->sigresvar = sigmasq;
    }
    if (entry) {
        entry->nodecost = mmlcost;
        entry->nodemlcost = mlcost;
        entry->sigterm = node->sigterm;
        entry->skigterm = node->skigterm;
        entry->nsig = n;
    }
}

void znodecost(noderec* node, int32_t mode, int32_t nocache) {
    uint32_t parkey = 0, parcheck = 0;
    const int32_t* row = key[node->var];
    for (int32_t j = 0; j < node->nparents; j++) {
        uint32_t w = uint32_t(row[node->parents[j]]);
        parkey += w;
        parcheck += w ^ uint32_t(mix);
    }
    node->parkey = parkey;
    node->parcheck = parcheck;
    znodecostkeyed(node, mode, nocache);
}

void znodecostkeyed(noderec* node, int32_t mode, int32_t nocache) {
    int32_t v = node->var;
    int32_t k = node->nparents;
    nodefail = 0;
    node->sigterm = 0;
    node->skigterm = 0;
    if (k == 0) {
        node->resvar = 1;
        sigmasq = 1;
        node->sigresvar = 1;
        node->nsig = 0;
        determ = 1;
        mlcost = node->nodemlcost = mode < 0 ? -1 : nullmlcost;
        mmlcost = node->nodecost = nullmmlcost;
        return;
    }
    uint32_t parkey = node->parkey, parcheck = node->parcheck;
    cacherec* entry = nullptr;
    if (nocache == 0) {
        uint32_t b = 2 * (parkey >> cacheshift);
        cacherec* pair = &vcache[b];
        uint16_t tag = cachetag(v, parkey, parcheck);
        for (int32_t e = 0; e < 2; e++) {
            cacherec* c = &pair[e];
            if (vtag[b + uint32_t(e)] == tag && c->var == v && c->parkey == int32_t(parkey) &&
                c->parcheck == int32_t(parcheck)) {
                hits = int32_t(uint32_t(hits) + 1);
                node->resvar = 0;
                node->nodemlcost = mlcost = c->nodemlcost;
                node->nodecost = mmlcost = c->nodecost;
                node->sigterm = c->sigterm;
                node->skigterm = c->skigterm;
                node->nsig = c->nsig;
                return;
            }
        }
        misses = int32_t(uint32_t(misses) + 1);
        uint32_t e = (uint32_t(misses) & 1) ? 0 : 1;
        entry = &pair[e];
        vtag[b + e] = tag;
        entry->var = v;
        entry->parkey = int32_t(parkey);
        entry->parcheck = int32_t(parcheck);
    }
    costparents(node, mode, entry);
}

void zprintnode(const noderec* node) {
    int32_t k = node->nparents;
    std::fprintf(say, " SD%5.2lf", onenan(std::sqrt(node->resvar)));
    if (k > 0) {
        std::fprintf(say, " C+-%4.2lf", onenan(1 / std::sqrt(rnc * crexp(crlog(determ) / k))));
        for (int32_t j = 0; j < k; j++) std::fprintf(say, " %5.2lf", onenan(node->coef[j]));
    }
    std::fprintf(say, "\n");
}

}  // namespace velmor

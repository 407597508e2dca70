// console/state.cpp: the program-wide scalars, the allocation helpers and
// start-up. Every run starts from the same generator state and draws the
// same keys, so the same data and commands print the same bytes.
#include "console/state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/data.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/links.h"
#include "sampler/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "store/keep.h"

namespace velmor {

// The data reader sets nv and nc; initialize derives most of the others from them, so it must run
// after the data is read.
int32_t nv;
int32_t nc;
double rnc;
double pie;
double hlg2pi;
double hlg2;
double hlgnc;
double hlg2nc;
double nullmlcost;
double nullmmlcost;
double tmlscale;
double tmltol;
double alfa;
double ralfsq;
double logalf;
int32_t maxarc;
int32_t samplesteps;
char source;
int32_t sourcek;
int32_t truemod;
int32_t cripple;

// The vector owns the memory: the pointer holds until the store is next resized, and a repeated
// call zeroes the contents.
double* rvec(std::vector<double>& store, int32_t n) {
    store.assign(size_t(n), 0.0);
    return store.data();
}

int32_t* ivec(std::vector<int32_t>& store, int32_t n) {
    store.assign(size_t(n), 0);
    return store.data();
}

// One block in row order plus a table of row starts: with r = 2 and c = 3, rows[1] is data + 3 and
// element [1][2] is item 5. The store is sized first because the row pointers point into it.
template <class T>
static T** matrix(std::vector<T>& store, std::vector<T*>& rows, int32_t r, int32_t c) {
    store.assign(size_t(r) * size_t(c), T{});
    rows.assign(size_t(r), nullptr);
    for (int32_t i = 0; i < r; i++) rows[size_t(i)] = store.data() + size_t(i) * size_t(c);
    return rows.data();
}

double** rmat(std::vector<double>& store, std::vector<double*>& rows, int32_t r, int32_t c) {
    return matrix(store, rows, r, c);
}

int32_t** imat(std::vector<int32_t>& store, std::vector<int32_t*>& rows, int32_t r, int32_t c) {
    return matrix(store, rows, r, c);
}

static std::vector<double> fullstore[3];
static std::vector<double*> fullrows[3];

void zmakefull(int32_t slot) { work[slot].full = rmat(fullstore[slot], fullrows[slot], nv, nv); }

// Each standardised column has squares summing to nc, hence the 0.5 a case. For nc = 100 the costs
// are about 141.89 and, with 0.5 ln 100 added, 144.20.
void znullcost() {
    nullmlcost = (hlg2pi + 0.5) * rnc;
    nullmmlcost = nullmlcost + hlg2nc - hlg2;
}

void initialize() {
    pie = 3.141592653589793;
    rnc = double(nc);
    hlg2pi = 0.5 * std::log(2 * pie);
    hlg2 = 0.5 * std::log(2.0);
    hlgnc = 0.5 * std::log(rnc);
    hlg2nc = hlgnc + hlg2;
    znullcost();
    tmlscale = 128.0;
    tmltol = 1 / tmlscale;
    alloclinks();
    alfa = 1.0;
    maxarc = nv * (nv - 1) / 2;
    cripple = 0;
    parc = 0.5;
    avsnarcs = maxarc * parc;
    // Needs maxarc, cripple, rnc and alfa set above. At parc = 0.5 darccost is 0.
    setarcprior();
    allockeys();
    alloccook();
    allockeep();
    allocwork();
    allocnodes();
    ralfsq = 1 / (alfa * alfa);
    logalf = std::log(alfa);
    skig1 = 0;
    sig1 = 0;
    bypass = 0;
    // The count of discarded draws is part of the fixed sequence: changing it changes every key
    // below.
    for (int32_t i = 0; i < 1000; i++) irandm(seed);
    for (int32_t i = 0; i < nv; i++) {
        // Each pass draws twice, 2 nv^2 draws in all. A pair i, j is met twice and the later kkey
        // draw replaces both entries, which keeps kkey symmetric.
        for (int32_t j = 0; j < nv; j++) {
            link[i][j] = 0;
            key[i][j] = irandm(seed);
            int32_t t = irandm(seed);
            kkey[j][i] = t;
            kkey[i][j] = t;
        }
        link[i][i] = ancbit;
    }
    clearit(1);
    clearcache();
    bestcost = 1e40;
    keep[50].tomcount = 0;
    numkept = -2;
    std::printf("Initial cost with no arcs = %15.2lf\n", tcost);
}

void startup() {
    seed[0] = 377777;
    seed[1] = -888;
    zindat();
    initialize();
    truemod = 0;
    samplesteps = -1;
    std::printf("For menu, type ?\n");
}

[[noreturn]] void stopprog(int32_t status) {
    // Needed for the throw below, which unlike exit does not flush the message.
    std::fflush(stdout);
#ifdef VELMOR_FUZZ
    throw fuzzstop{status};
#else
    std::exit(status);
#endif
}

}  // namespace velmor

// startup/start.cpp: start-up of the engine, which allocates the tables of every
// subsystem below it. Every run starts from the same
// generator state and draws the same keys, so the same data and commands
// print the same bytes.
#include "startup/start.h"

#include <cmath>
#include <cstdio>

#include "base/crmath.h"
#include "base/shared.h"
#include "model/data.h"
#include "model/memo.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "store/tally.h"

namespace velmor {

void initialize() {
    pie = 3.141592653589793;
    rnc = double(nc);
    hlg2pi = 0.5 * crlog(2 * pie);
    hlg2 = 0.5 * crlog(2.0);
    hlgnc = 0.5 * crlog(rnc);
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
    setarcprior();
    allockeys();
    alloccook();
    allocspace();
    allocsave();
    alloctally();
    allockeep();
    allocwork();
    allocnodes();
    ralfsq = 1 / (alfa * alfa);
    logalf = crlog(alfa);
    skig1 = 0;
    sig1 = 0;
    bypass = 0;
    for (int32_t i = 0; i < 1000; i++) irandm(seed);
    for (int32_t i = 0; i < nv; i++) {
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
    allocmemo();
    bestcost = 1e40;
    keep[50].tomcount = 0;
    numkept = -2;
    truemod = 0;
    std::fprintf(say, "Initial cost with no arcs = %15.2lf\n", onenan(tcost));
}

void fixedseed() {
    seed[0] = 377777;
    seed[1] = -888;
}

int32_t startdata(const std::string& name) {
    fixedseed();
    int32_t bad = readdata(name);
    if (bad) return bad;
    initialize();
    return 0;
}

}  // namespace velmor

// search/schedule.cpp: the search's schedule. Run lengths, the annealing
// schedule, one sampling run with its reduction, and the rounds that grow
// the search space; the console's commands put them together.
//
// All run lengths are multiples of N = n^3 with n = max(nv, 10), so even small
// problems get a thorough search.
#include "search/schedule.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/crmath.h"
#include "base/shared.h"
#include "model/arcprior.h"
#include "model/data.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "reports/arcmodel.h"
#include "sampler/cook.h"
#include "sampler/space.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "store/tally.h"

namespace velmor {

// N in 64 bits: it overflows an int from nv = 1291 on.
int64_t runsize() {
#ifdef VELMOR_FUZZ
    // The fuzz build samples just past the 999 steps of a valid sample, so
    // that one input can reach everything that comes after sampling; a
    // shorter --runsize is taken as asked.
    return runsizewant && runsizewant < 8 ? runsizewant : 8;
#else
    if (runsizewant) return runsizewant;
    if (savedrunsize) return savedrunsize;
    if (spaceon) return spacerunsize();
    int64_t n = nv > 10 ? nv : 10;
    return n * n * n;
#endif
}

// The sample tables count in ints, so neither one run nor the running total
// of sampling steps may pass INT32_MAX.
int32_t fits(int64_t total) {
    if (total <= INT32_MAX) return 1;
    std::fprintf(say, "Too many steps for one sample\n");
    return 0;
}

static int32_t spaceby = 0;  // 1: the space was switched on because the full run would not fit

// Without --space, a problem whose full run would not fit in the counts
// samples on the automatic space instead.
void spaceneeded() {
    if (spaceon || spacewant != -1) return;
    if (200 * runsize() <= INT32_MAX) return;
    spaceauto(spacedefaultk);
    spaceby = 1;
}

// A restored space is told as the run that made it was started.
void spaceline() {
    if (!spaceon) return;
    int32_t file = savedspace ? savedspace == 2 : spacewant == 2;
    int32_t k = savedspace ? savedk : spacek;
    std::fprintf(say, "Search space: %d pairs", npairs);
    if (file)
        std::fprintf(say, " from %s", (savedspace ? savedpath : spacepath).c_str());
    else
        std::fprintf(say, ", %d partner%s a variable by partial correlation%s", k, k == 1 ? "" : "s",
                          spaceridge > 0 ? " (ridge)" : "");
    if (savedspace ? savedspace == 3 : spaceby)
        std::fprintf(say, "; on by itself, since the full search of %d variables would not fit", nv);
    if (spacefixed) std::fprintf(say, "; not grown");
    std::fprintf(say, "\n");
}

void anneal(int32_t steps) {
    buildorder();
    // On a space annealing starts hotter: from 3, a quarter of the chains on
    // the 500-variable bench cell froze a collider turned round (56 nits
    // above the best), from 6 none of twelve, and four chains on 1000
    // variables agreed within 8.6 points (24.8 from 12).
    const double hot = spaceon ? 6.0 : 3.0;
    temp = hot;
    std::fprintf(say, "Cooking\n");
    cook(20 * steps, -1);
    std::fprintf(say, "\nCooling\n");
    for (int32_t k = 0; k < 19; k++) {
        temp = temp - (hot - 1) / 20;
        cook(2 * steps, -1);
    }
    temp = 1.0;
    cook(40 * steps, -1);
    // The annealed model asks for most of the pairs the sampled one would:
    // adding them now spares a sampling run.
    if (spaceon && !spacefixed) {
        double cost = tcost;
        int32_t added = spacegrow(0);
        std::fprintf(say, "\nSpace round 0: %d pairs added, %d in all; annealed model cost %.2lf", added, npairs,
                     onenan(cost));
    }
}

void samplerun(int32_t n) {
    buildorder();
    temp = 1.0;
    int32_t s = 200 * n;
    std::fprintf(say, "\nSampling for %d thousand steps, Parc = %6.3lf\n", s / 1000, onenan(parc));
    // the store's end-of-run bookkeeping reads the new total
    samplesteps = samplesteps + s;
    checkl();
    cook(s, 0);
    checkl();
    arcmodel();
    rejoin(0);
    source = 'n';
}

int32_t joinspace() {
    if (spacejoinpath.empty() || !spaceon) return 1;
    int32_t added = spacejoin(spacejoinpath);
    if (added < 0) return 0;
    if (added > 0) {
        std::fprintf(say, "Space joined with %s: %d pairs added, %d in all; sampling starts afresh\n",
                          spacejoinpath.c_str(), added, npairs);
        samplesteps = 0;
        resetkeep();
    }
    return 1;
}

// After growth: a short walk from the best final model on the grown space,
// looked at 20 times. It leaves the arc prior as it was. Where at most one
// look finds an arc on a new pair (their share of the posterior about 5 %,
// half the 10 points chains are held to), the sample stands: the model and
// the last run's entry are put back too and 0 returned. Otherwise the chain
// goes on from where the walk left it (1).
static int32_t burnin(int64_t n) {
    // the costs in force now are setarcprior's of costparc, as sampling left
    // them, not of parc: they are set from it again afterwards
    double keptparc = parc, keptav = avsnarcs, keptcostparc = costparc;
    keeprec last = keep[52];
    std::vector<keptrow> lastbody(keep[52].body, keep[52].body + nv);
    int32_t steps = int32_t(n);
    std::fprintf(say, "Burn-in for %d thousand steps on the grown space\n", 20 * steps / 1000);
    buildorder();
    temp = 1.0;
    int32_t found = 0;
    for (int32_t k = 0; k < 20; k++) {
        cook(steps, -1);
        found += spacegrownarcs() > 0;
    }
    std::fprintf(say, "\nArcs on the new pairs in %d of 20 looks: %s\n", found,
                      found > 1 ? "sampling again" : "the sample stands");
    parc = keptcostparc;
    setarcprior();
    parc = keptparc;
    avsnarcs = keptav;
    if (found > 1) return 1;
    keptrow* body = keep[52].body;
    keep[52] = last;
    keep[52].body = body;
    std::copy(lastbody.begin(), lastbody.end(), body);
    fromkeep(keeporder[0]);
    simplified quiet;  // as the run reported the model, which said it then
    simplifymodel(&quiet);
    floyd();
    return 0;
}

void growrounds(int32_t first, void (*report)()) {
    if (!spaceon) return;
    for (int32_t r = spacefixed ? spacerounds + 1 : first; r <= spacerounds; r++) {
        double cost = tcost;
        int32_t added = spacegrow(1);
        std::fprintf(say, "Space round %d: %d pairs added, %d in all; best final model cost %.2lf\n", r, added, npairs,
                          onenan(cost));
        if (added == 0) break;
        int64_t n = runsize();
        if (!fits(200 * n)) break;
        if (!burnin(n)) break;
        samplesteps = 0;
        resetkeep();
        samplerun(int32_t(n));
        report();
    }
    if (!spaceoutpath.empty()) spacewrite(spaceoutpath);
}

}  // namespace velmor

// console/search.cpp: anneal and sample (G, g), the kept and final models
// (m, n, p m, p n), the arc tallies (h), the posterior summaries (l) and
// clean and join (j).
//
// All run lengths are multiples of N = n^3 with n = max(nv, 10), so even small
// problems get a thorough search.
#include "console/search.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/crmath.h"
#include "base/tokens.h"
#include "model/data.h"
#include "model/spec.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "reports/arcmodel.h"
#include "reports/posterior.h"
#include "reports/printit.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/space.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

// N in 64 bits: it overflows an int from nv = 1291 on.
static int64_t runsize() {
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
static int32_t fits(int64_t total) {
    if (total <= INT32_MAX) return 1;
    std::printf("Too many steps for one sample\n");
    return 0;
}

static int32_t enoughvars() {
    if (nv >= 3) return 1;
    std::printf("Need at least 3 variables to sample\n");
    return 0;
}

// Makes store entry s current and reports it as rank k; source is already set.
// The report option is the character right after the command's arguments.
static void showkept(int32_t s, int32_t k, int32_t opt) {
    sourcek = k;
    fromkeep(s);
    if (source == 'n') simplify(1);
    printit(opt);
}

// One sampling run of 200 N steps on the present store, then the reduction
// and the report of the best final model, with the report option read after
// the command, or again the last one read.
static void sample(int32_t n, int32_t again) {
    static int32_t lastopt = '\n';
    buildorder();
    temp = 1.0;
    int32_t s = 200 * n;
    std::printf("\nSampling for %d thousand steps, Parc = %6.3lf\n", s / 1000, onenan(parc));
    // the store's end-of-run bookkeeping reads the new total
    samplesteps = samplesteps + s;
    checkl();
    cook(s, 0);
    checkl();
    arcmodel();
    rejoin(0);
    source = 'n';
    if (!again) lastopt = getch();
    showkept(keeporder[0], 1, lastopt);
}

static int32_t spaceby = 0;  // 1: the space was switched on because the full run would not fit

// Without --space, a problem whose full run would not fit in the counts
// samples on the automatic space instead.
static void spaceneeded() {
    if (spaceon || spacewant != -1) return;
    if (200 * runsize() <= INT32_MAX) return;
    spaceauto(spacedefaultk);
    spaceby = 1;
}

// A restored space is told as the run that made it was started.
static void spaceline() {
    if (!spaceon) return;
    int32_t file = savedspace ? savedspace == 2 : spacewant == 2;
    int32_t k = savedspace ? savedk : spacek;
    std::printf("Search space: %d pairs", npairs);
    if (file)
        std::printf(" from %s", (savedspace ? savedpath : spacepath).c_str());
    else
        std::printf(", %d partner%s a variable by partial correlation%s", k, k == 1 ? "" : "s",
                    spaceridge > 0 ? " (ridge)" : "");
    if (savedspace ? savedspace == 3 : spaceby)
        std::printf("; on by itself, since the full search of %d variables would not fit", nv);
    if (spacefixed) std::printf("; not grown");
    std::printf("\n");
}

// After growth: a short walk from the best final model on the grown space,
// looked at 20 times. It leaves the arc prior as it was. Where at most one
// look finds an arc on a new pair (their share of the posterior about 5 %,
// half the 10 points chains are held to), the sample stands: the model and
// the last run's entry are put back too and 0 returned. Otherwise the chain
// goes on from where the walk left it (1).
static int32_t burnin(int64_t n) {
    // the costs in force now, as sampling left them (not setarcprior's of parc)
    double keptparc = parc, keptav = avsnarcs, keptno = noarccost, keptd = darccost, keptmin = mincosq;
    double keptcostparc = costparc;  // the savefile's record of what the costs were set from
    keeprec last = keep[52];
    std::vector<keptrow> lastbody(keep[52].body, keep[52].body + nv);
    int32_t steps = int32_t(n);
    std::printf("Burn-in for %d thousand steps on the grown space\n", 20 * steps / 1000);
    buildorder();
    temp = 1.0;
    int32_t found = 0;
    for (int32_t k = 0; k < 20; k++) {
        cook(steps, -1);
        found += spacegrownarcs() > 0;
    }
    std::printf("\nArcs on the new pairs in %d of 20 looks: %s\n", found,
                found > 1 ? "sampling again" : "the sample stands");
    parc = keptparc;
    avsnarcs = keptav;
    noarccost = keptno;
    darccost = keptd;
    mincosq = keptmin;
    costparc = keptcostparc;
    if (found > 1) return 1;
    keptrow* body = keep[52].body;
    keep[52] = last;
    keep[52].body = body;
    std::copy(lastbody.begin(), lastbody.end(), body);
    fromkeep(keeporder[0]);
    simplifyquiet();
    floyd();
    return 0;
}

// After sampling on the space: the pairs the best final model asks for are
// added and, where a short walk on the grown space uses them, sampling
// starts again there, until none is asked for or used, spacerounds rounds
// are done, or the run would not fit.
static void growrounds(int32_t first) {
    if (!spaceon) return;
    for (int32_t r = spacefixed ? spacerounds + 1 : first; r <= spacerounds; r++) {
        double cost = tcost;
        int32_t added = spacegrow(1);
        std::printf("Space round %d: %d pairs added, %d in all; best final model cost %.2lf\n", r, added, npairs,
                    onenan(cost));
        if (added == 0) break;
        int64_t n = runsize();
        if (!fits(200 * n)) break;
        if (!burnin(n)) break;
        samplesteps = 0;
        resetkeep();
        sample(int32_t(n), 1);
    }
    if (!spaceoutpath.empty()) spacewrite(spaceoutpath);
}

void annealcmd() {
    if (!enoughvars()) return;
    spaceneeded();
    int64_t n = runsize();
    if (!fits(200 * n)) return;
    spaceline();
    std::printf("Anneal then sample\n");
    samplesteps = 0;
    buildorder();
    int32_t steps = int32_t(n);
    // On a space annealing starts hotter: from 3, a quarter of the chains on
    // the 500-variable bench cell froze a collider turned round (56 nits
    // above the best), from 6 none of twelve, and four chains on 1000
    // variables agreed within 8.6 points (24.8 from 12).
    const double hot = spaceon ? 6.0 : 3.0;
    temp = hot;
    std::printf("Cooking\n");
    cook(20 * steps, -1);
    std::printf("\nCooling\n");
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
        std::printf("\nSpace round 0: %d pairs added, %d in all; annealed model cost %.2lf", added, npairs, onenan(cost));
    }
    resetkeep();
    sample(steps, 0);
    growrounds(1);
}

void samplecmd() {
    if (!enoughvars()) return;
    if (samplesteps <= 999) {
        std::printf("Must do anneal (fun G) first.\n");
        return;
    }
    spaceneeded();
    // Chains that grew spaces of their own sample the union of them: a
    // sample of the smaller space is no sample of the union.
    if (!spacejoinpath.empty() && spaceon) {
        int32_t added = spacejoin(spacejoinpath);
        if (added < 0) return;
        if (added > 0) {
            std::printf("Space joined with %s: %d pairs added, %d in all; sampling starts afresh\n",
                        spacejoinpath.c_str(), added, npairs);
            samplesteps = 0;
            resetkeep();
        }
    }
    int64_t n = runsize();
    if (!fits(200 * n) || !fits(samplesteps + 200 * n)) return;
    spaceline();
    sample(int32_t(n), 0);
    growrounds(1);
}

// The entry of the k-th best kept model, 1 <= k <= numkept.
static int32_t rankedentry(int32_t k) {
    int32_t e = worst;
    for (int32_t m = numkept - k; m > 0; m--) e = keep[e].better;
    return e;
}

void keptcmd(int32_t cmd) {
    int32_t k;
    if (!getint(&k)) {
        refuse(cmd);
        return;
    }
    if (k == -3) {
        // forget every sampling result; the true model and the constraints stay
        bestcost = 1e40;
        keep[50].tomcount = 0;
        numkept = -2;
        numinorder = -2;
        samplesteps = -1;
        parc = 0.5;
        avsnarcs = 0;
        setarcprior();
        std::printf("Remove all kept models\n");
        clearit(arcbit);
        source = 'x';
    } else if (k < -3) {
        std::printf("Illegal keep index\n");
    } else if (k == -2) {
        int32_t opt = getch();
        if (!truemod) {
            std::printf("True model unknown\n");
            return;
        }
        fromwork(0, 1);
        source = 't';
        printit(opt);
    } else if (numkept < 0) {
        std::printf("No kept models\n");
    } else if (k > numkept) {
        std::printf("Only %d kept models\n", numkept);
    } else if (k == -1) {
        source = 'a';
        showkept(51, k, getch());
    } else if (k == 0) {
        source = 'p';
        showkept(50, k, getch());
    } else {
        source = 'm';
        showkept(rankedentry(k), k, getch());
    }
}

void finalcmd(int32_t cmd) {
    int32_t k;
    if (!getint(&k)) {
        refuse(cmd);
        return;
    }
    if (k < 1 || k > numinorder) {
        std::printf("Only %3d final models\n", numinorder);
        return;
    }
    source = 'n';
    showkept(keeporder[k - 1], k, getch());
}

// p m (which = 'm') lists every kept model, p n every final model: first the
// most probable single and the arc-frequency models, then the ranked ones,
// pausing before every fifth report.
void listcmd(int32_t which) {
    int32_t count = which == 'm' ? numkept : numinorder;
    std::printf("\n::::::: Summary of %3d %s models ::::::: \n", count, which == 'm' ? "kept" : "final");
    int32_t opt = getch();
    if (samplesteps <= 999) {
        std::printf("No kept models\n");
        return;
    }
    std::printf("After %8d thousand steps:", samplesteps / 1000);
    std::printf("  with Prob(arc) = %5.3lf\n", onenan(parc));
    source = 'p';
    fromkeep(50);
    if (which == 'n') simplify(0);
    printit(opt);
    source = 'a';
    fromkeep(51);
    if (which == 'n') simplify(0);
    printit(opt);
    source = char(which);
    // the paging prompts must wait for new input
    if (opt != '\n') skipline();
    int32_t page = 2;  // the two reports above and three more fill the first page
    int32_t e = worst;
    if (which == 'm')
        while (e >= 0 && keep[e].better != -1) e = keep[e].better;
    for (sourcek = 1; sourcek <= count; sourcek++) {
        if (page == 5) {
            std::printf(which == 'm' ? "More? (x for no) :" : "More? (n for no) :");
            int32_t c = getch();
            if (c == (which == 'm' ? 'x' : 'n')) break;
            page = 0;
            if (c != '\n') std::printf("\n");
        }
        page++;
        if (which == 'm') {
            fromkeep(e);
            printit(opt);
            e = keep[e].worse;
        } else {
            fromkeep(keeporder[sourcek - 1]);
            simplify(0);
            printit(opt);
        }
    }
    floyd();
}

void arctable() {
    if (samplesteps <= 999) {
        std::printf("Arc frequency table not valid yet\n");
        return;
    }
    std::printf("Table of percent frequency of arcs from Vrow to Vcol\n");
    std::printf("\tbased on %13d sample steps.\n", samplesteps);
    if (nv > listvars) {
        // the arcs seen, row by row
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) {
                double f = linkhist[i][j] * 100.0 / samplesteps;
                if (j != i && f >= 0.05) std::printf("%5d ->%5d %6.1lf\n", i + 1, j + 1, f);
            }
        return;
    }
    for (int32_t i = 0; i < nv; i++) {
        std::printf("%3d\t", i + 1);
        int32_t col = 0;
        for (int32_t j = 0; j < nv; j++) {
            if (col == 10) {
                std::printf("\n\t");
                col = 0;
            }
            col++;
            if (j == i)
                std::printf("    * ");
            else
                std::printf("%6.1lf", linkhist[i][j] * 100.0 / samplesteps);
        }
        std::printf("\n");
    }
}

void posteriors() {
    std::printf("::::: Distribution of model posteriors ");
    if (samplesteps <= 999) {
        std::printf("not yet sampled\n");
        return;
    }
    std::printf("based on %8d thousand steps\n", samplesteps / 1000);
    logpost(sigs1, "  models ");
    logpost(skigs1, "skeletons");
}

void joincmd() {
    if (samplesteps <= 999) {
        std::printf("No kept models\n");
        return;
    }
    int32_t c = getch();
    if (c < '0' || c > '7') {
        refuse(c);
        return;
    }
    rejoin(c - '0');
}

}  // namespace velmor

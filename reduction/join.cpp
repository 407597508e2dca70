// reduction/join.cpp: cleaning and joining the kept models into final models.
//
// A reduction starts from buildkeeporder, which lists every kept model in
// ranking order. Cleaning merges models that simplify to the same MML model;
// joining merges a model into another when pooling their weight saves more
// than describing the absorbed model's data with the absorber costs. Both
// keep keeporder sorted by acccount, non-increasing. While the reduction runs
// a merged entry's scrubto or joinwith holds its absorber's index + 1; the
// final numbering turns it into the absorber's model number.
#include "reduction/join.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/crmath.h"
#include "base/state.h"
#include "model/expect.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/links.h"
#include "reduction/simplify.h"
#include "model/arcprior.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

double priorcons = 0.0;

// pen[x][y], by entry index: nc times the expected minus log likelihood of
// y's structure on data following x, less that of x itself.
static double pen[nordinary][nordinary];

// Removes position pos from keeporder; later entries move up one place.
static void dropat(int32_t pos) {
    for (int32_t i = pos; i < numinorder - 1; i++) keeporder[i] = keeporder[i + 1];
    numinorder--;
    keeporder[numinorder] = -1;
}

// Moves the model at pos forward past every model whose acccount is not
// above its own; returns its new position.
static int32_t moveup(int32_t pos) {
    while (pos > 0 && keep[keeporder[pos - 1]].acccount <= keep[keeporder[pos]].acccount) {
        int32_t t = keeporder[pos - 1];
        keeporder[pos - 1] = keeporder[pos];
        keeporder[pos] = t;
        pos--;
    }
    return pos;
}

void scrubup() {
    std::printf("Clean up kept models\n");
    for (int32_t i = 0; i < numinorder; i++) {
        int32_t e = keeporder[i];
        fromkeep(e);
        simplify(0);
        keep[e].cleanskelsig = skig1;
        keep[e].cleanmlcost = cmlcost;
        keep[e].nsigarcs = snarcs;
    }
    int32_t i = 1;
    while (i < numinorder) {
        int32_t a = keeporder[i];
        int32_t j = 0;
        for (; j < i; j++) {
            int32_t b = keeporder[j];
            if (keep[a].cleanskelsig == keep[b].cleanskelsig &&
                std::fabs(keep[a].cleanmlcost - keep[b].cleanmlcost) < tmltol)
                break;
        }
        if (j == i) {
            i++;
            continue;
        }
        int32_t b = keeporder[j];
        std::printf("M%d scrubs up like M%d\n", keep[a].modelnum, keep[b].modelnum);
        keep[a].scrubto = uint8_t(b + 1);
        keep[b].acccount += keep[a].acccount;
        keep[a].acccount = 0;
        dropat(i);
        moveup(j);  // b sits before i, so position i now holds the next model
    }
}

void setpriorcons() {
    double tot = 0.0;
    for (int32_t i = 0; i < numinorder; i++)
        tot = tot + double(keep[keeporder[i]].acccount) / double(samplesteps);
    std::printf(" total posterior %6.2lf percent\n", onenan(100.0 * tot));
    if (numinorder <= 0) return;  // nothing to scale by: keep the last constants

    int32_t t = keeporder[0];
    double post = double(keep[t].acccount) / double(samplesteps);
    priorcons = crlog(post) + keep[t].cleanmlcost;
    for (int32_t e = worst; e >= 0; e = keep[e].better) {
        post = double(keep[e].acccount) / double(samplesteps);
        keep[e].relprior = crexp(keep[e].cleanmlcost - priorcons) * post;
    }
}

// Fills the rows of pen for the final models; 0 if a model cannot be
// resolved into a reference model. Each model is put in place and
// simplified once a row, as the reference of the row and once for each
// other row as the model fitted to it.
static int32_t buildpenslow() {
    for (int32_t x = 0; x < nordinary; x++)
        for (int32_t y = 0; y < nordinary; y++) pen[x][y] = -1.0;
    for (int32_t ix = 0; ix < numinorder; ix++) {
        int32_t x = keeporder[ix];
        fromkeep(x);
        simplify(0);
        for (int32_t v = 0; v < nv; v++) {
            work[2].wnodes[v] = *nodes[v];
            work[2].wnodes[v].resvar = 0.0;
        }
        if (!zfred(2, 1)) {
            std::printf("Failure in Fred in Joinmods\n");
            return 0;
        }
        for (int32_t iy = 0; iy < numinorder; iy++) {
            int32_t y = keeporder[iy];
            fromkeep(y);
            simplify(0);
            double ell, eres, escaled;
            zexpectll(2, &ell, &eres, &escaled);
            pen[x][y] = ell;
        }
        // X's own figure is taken before the row is rescaled, so that the
        // cells after X's own subtract it too.
        double pxx = pen[x][x];
        for (int32_t iy = 0; iy < numinorder; iy++) {
            int32_t y = keeporder[iy];
            pen[x][y] = (pen[x][y] - pxx) * rnc;
        }
    }
    return 1;
}

static std::vector<noderec> penmodels;  // the simplified final models, nv nodes each
static std::vector<int64_t> pensays;    // for each: solve failures, then arcs and significant arcs where simplify speaks, else -1

// buildpenslow with each final model simplified once: what a model comes to
// does not depend on the row. Putting a model in place and simplifying it
// can speak (a set that cannot be solved, a node that cannot be cut down);
// what it says is printed again where, and as often as, the slow form says
// it. A model that cannot be put in place quietly sends the joining the slow
// way.
static int32_t buildpen() {
    if (solvemute != 0) return buildpenslow();  // failures said once a run are not said again
    const std::size_t n = std::size_t(nv);
    const std::size_t count = std::size_t(numinorder > 0 ? numinorder : 0);
    penmodels.resize(count * n);
    pensays.assign(3 * count, -1);
    solvemute = 2;  // counted here, said below
    for (int32_t iy = 0; iy < numinorder; iy++) {
        int64_t failed = solvefails;
        if (!fromkeepquiet(keeporder[iy])) {
            solvemute = 0;
            return buildpenslow();
        }
        int32_t quiet = simplifyquiet();
        int64_t* says = &pensays[3 * std::size_t(iy)];
        says[0] = solvefails - failed;
        if (!quiet) {
            says[1] = narcs;
            says[2] = snarcs;
        }
        for (int32_t v = 0; v < nv; v++) penmodels[std::size_t(iy) * n + std::size_t(v)] = *nodes[v];
    }
    solvemute = 0;
    auto says = [](int32_t i) {
        const int64_t* s = &pensays[3 * std::size_t(i)];
        for (int64_t k = 0; k < s[0]; k++) solvesays();
        if (s[1] >= 0) simplifysays(int32_t(s[1]), int32_t(s[2]));
    };
    for (int32_t x = 0; x < nordinary; x++)
        for (int32_t y = 0; y < nordinary; y++) pen[x][y] = -1.0;
    // The last model simplified is the last final model, which leaves the
    // current model as the slow form leaves it.
    for (int32_t ix = 0; ix < numinorder; ix++) {
        int32_t x = keeporder[ix];
        says(ix);
        for (int32_t v = 0; v < nv; v++) {
            work[2].wnodes[v] = penmodels[std::size_t(ix) * n + std::size_t(v)];
            work[2].wnodes[v].resvar = 0.0;
        }
        if (!zfred(2, 1)) {
            std::printf("Failure in Fred in Joinmods\n");
            // The slow form stops on x put in place, its messages said above.
            solvemute = 2;
            fromkeepquiet(x);
            simplifyquiet();
            solvemute = 0;
            return 0;
        }
        zexpectlist(2);
        for (int32_t iy = 0; iy < numinorder; iy++) {
            says(iy);
            double ell, eres, escaled;
            zexpectat(2, &penmodels[std::size_t(iy) * n], &ell, &eres, &escaled);
            pen[x][keeporder[iy]] = ell;
        }
        double pxx = pen[x][x];
        for (int32_t iy = 0; iy < numinorder; iy++) {
            int32_t y = keeporder[iy];
            pen[x][y] = (pen[x][y] - pxx) * rnc;
        }
    }
    return 1;
}

void joinmods(int32_t bits) {
    std::printf("Join kept models by %s gain", (bits & 2) ? "relative" : "absolute");
    std::printf(" %s\n", (bits & 4) ? "Lowpri to Hipri only" : "");
    if (!buildpen()) return;

    for (;;) {
        double best = -1.0;
        int32_t bsta = -1, bstb = -1;
        for (int32_t ia = 0; ia < numinorder; ia++) {
            int32_t a = keeporder[ia];
            double pa = keep[a].relprior;
            for (int32_t ib = 0; ib < numinorder; ib++) {
                if (ib == ia) continue;
                int32_t b = keeporder[ib];
                double pb = keep[b].relprior;
                if ((bits & 4) && pb > pa) continue;
                double gain = (-pa * crlog(pa) - pb * crlog(pb)) -
                              (-(pa + pb) * crlog(pa + pb) + pb * pen[b][a]);
                if (bits & 2) gain = gain / (pa + pb);
                if (gain > best) {
                    best = gain;
                    bsta = ia;
                    bstb = ib;
                }
            }
        }
        if (best <= 0) return;

        int32_t a = keeporder[bsta];
        int32_t b = keeporder[bstb];
        keep[a].acccount += keep[b].acccount;
        keep[b].acccount = 0;
        keep[a].relprior += keep[b].relprior;
        std::printf("Join M%d to M%d\n", keep[b].modelnum, keep[a].modelnum);
        keep[b].joinwith = uint8_t(a + 1);
        dropat(bstb);
        if (bsta > bstb) bsta--;
        moveup(bsta);
    }
}

void finalnumber() {
    for (int32_t k = 0; k < numinorder; k++) keep[keeporder[k]].finalnum = uint8_t(k + 1);
    for (;;) {
        int32_t left = 0, done = 0;
        for (int32_t e = worst; e >= 0; e = keep[e].better) {
            if (keep[e].finalnum != 0) continue;
            int32_t t = int32_t(keep[e].scrubto) + int32_t(keep[e].joinwith);
            if (t == 0 || t > nordinary) {
                std::printf("Lacks npos, scrub or join\n");
                stopprog(3);
            }
            const keeprec& ab = keep[t - 1];
            if (ab.finalnum == 0) {
                left++;  // its absorber was absorbed too: settle it first
                continue;
            }
            keep[e].finalnum = ab.finalnum;
            if (keep[e].scrubto != 0)
                keep[e].scrubto = ab.modelnum;
            else
                keep[e].joinwith = ab.modelnum;
            done++;
        }
        if (left == 0) return;
        if (done == 0) {
            // A chain of absorbers that never reaches a final model.
            std::printf("Lacks npos, scrub or join\n");
            stopprog(3);
        }
    }
}

void rejoin(int32_t bits) {
    buildkeeporder();
    if (cripple & 1) {
        std::printf("Clean and join disabled.\n");
    } else {
        if ((bits & 1) == 0) {
            scrubup();
            setpriorcons();
            joinmods(bits);
        } else {
            setpriorcons();
            joinmods(bits);
            scrubup();
        }
        finalnumber();
    }
    if (cripple & 2)
        parc = 0.5;
    else
        parc = (avsnarcs + 0.5) / double(maxarc + 1);
    std::printf("Av number of arcs = %6.2lf,  Prob(arc) = %6.3lf\n", onenan(avsnarcs), onenan(parc));
}

}  // namespace velmor

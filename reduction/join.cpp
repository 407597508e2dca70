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

// Puts entry e in place and simplifies it, as fromkeep and simplify(0) do,
// saying nothing.
static void meet(int32_t e, metmodel* m) {
    placekept(e, &m->placed);
    simplifymodel(&m->simp);
}

static void saymet(const metmodel& m) {
    sayplacement(m.placed);
    saysimplified(m.simp);
}

static void saymerges(const std::vector<merge>& ms, const char* format) {
    for (const merge& m : ms) std::fprintf(say, format, m.from, m.to);
}

void cleanmodels(cleaning* c) {
    c->met.assign(std::size_t(numinorder > 0 ? numinorder : 0), metmodel{});
    c->merged.clear();
    for (int32_t i = 0; i < numinorder; i++) {
        int32_t e = keeporder[i];
        meet(e, &c->met[std::size_t(i)]);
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
        c->merged.push_back({keep[a].modelnum, keep[b].modelnum});
        keep[a].scrubto = uint8_t(b + 1);
        keep[b].acccount += keep[a].acccount;
        keep[a].acccount = 0;
        dropat(i);
        moveup(j);  // b sits before i, so position i now holds the next model
    }
}

void saycleaning(const cleaning& c) {
    std::fprintf(say, "Clean up kept models\n");
    for (const metmodel& m : c.met) saymet(m);
    saymerges(c.merged, "M%d scrubs up like M%d\n");
}

void scrubup() {
    cleaning c;
    cleanmodels(&c);
    saycleaning(c);
}

void setpriorcons() {
    double tot = 0.0;
    for (int32_t i = 0; i < numinorder; i++)
        tot = tot + double(keep[keeporder[i]].acccount) / double(samplesteps);
    std::fprintf(say, " total posterior %6.2lf percent\n", onenan(100.0 * tot));
    if (numinorder <= 0) return;  // nothing to scale by: keep the last constants

    int32_t t = keeporder[0];
    double post = double(keep[t].acccount) / double(samplesteps);
    priorcons = crlog(post) + keep[t].cleanmlcost;
    for (int32_t e = worst; e >= 0; e = keep[e].better) {
        post = double(keep[e].acccount) / double(samplesteps);
        keep[e].relprior = crexp(keep[e].cleanmlcost - priorcons) * post;
    }
}

static std::vector<noderec> penmodels;  // the final models simplified, nv nodes each

// Fills the rows of pen for the final models; 0 if a model cannot be
// resolved into a reference model. What a model simplifies to does not
// depend on the row, so each is simplified once; the current model is left
// as the last model met: the last final model, or the reference that
// cannot be resolved.
static int32_t buildpen(joining* j) {
    const std::size_t n = std::size_t(nv);
    const std::size_t count = std::size_t(numinorder > 0 ? numinorder : 0);
    penmodels.resize(count * n);
    j->models.assign(count, metmodel{});
    j->unresolved = -1;
    for (int32_t iy = 0; iy < numinorder; iy++) {
        meet(keeporder[iy], &j->models[std::size_t(iy)]);
        for (int32_t v = 0; v < nv; v++) penmodels[std::size_t(iy) * n + std::size_t(v)] = *nodes[v];
    }
    for (int32_t x = 0; x < nordinary; x++)
        for (int32_t y = 0; y < nordinary; y++) pen[x][y] = -1.0;
    effectrows rows;
    for (int32_t ix = 0; ix < numinorder; ix++) {
        int32_t x = keeporder[ix];
        for (int32_t v = 0; v < nv; v++) {
            work[2].wnodes[v] = penmodels[std::size_t(ix) * n + std::size_t(v)];
            work[2].wnodes[v].resvar = 0.0;
        }
        if (!zfredat(&work[2], 1, &j->why)) {
            j->unresolved = ix;
            meet(x, &j->models[std::size_t(ix)]);
            return 0;
        }
        listeffects(2, &rows);
        for (int32_t iy = 0; iy < numinorder; iy++) {
            double ell, eres, escaled;
            zexpectat(2, &penmodels[std::size_t(iy) * n], &rows, &ell, &eres, &escaled);
            pen[x][keeporder[iy]] = ell;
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

void joinkept(int32_t bits, joining* j) {
    j->bits = bits;
    j->joined.clear();
    if (!buildpen(j)) return;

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
        j->joined.push_back({keep[b].modelnum, keep[a].modelnum});
        keep[b].joinwith = uint8_t(a + 1);
        dropat(bstb);
        if (bsta > bstb) bsta--;
        moveup(bsta);
    }
}

// Each final model says what putting it in place and simplifying it found
// wherever the joining meets it: as the reference of its row, and in every
// row the reference could be resolved for.
void sayjoining(const joining& j) {
    std::fprintf(say, "Join kept models by %s gain", (j.bits & 2) ? "relative" : "absolute");
    std::fprintf(say, " %s\n", (j.bits & 4) ? "Lowpri to Hipri only" : "");
    const int32_t n = int32_t(j.models.size());
    for (int32_t ix = 0; ix < n; ix++) {
        saymet(j.models[std::size_t(ix)]);
        if (ix == j.unresolved) {
            sayresolution(j.why);
            std::fprintf(say, "Failure in Fred in Joinmods\n");
            return;
        }
        for (const metmodel& m : j.models) saymet(m);
    }
    saymerges(j.joined, "Join M%d to M%d\n");
}

void joinmods(int32_t bits) {
    joining j;
    joinkept(bits, &j);
    sayjoining(j);
}

void finalnumber() {
    for (int32_t k = 0; k < numinorder; k++) keep[keeporder[k]].finalnum = uint8_t(k + 1);
    for (;;) {
        int32_t left = 0, done = 0;
        for (int32_t e = worst; e >= 0; e = keep[e].better) {
            if (keep[e].finalnum != 0) continue;
            int32_t t = int32_t(keep[e].scrubto) + int32_t(keep[e].joinwith);
            if (t == 0 || t > nordinary) {
                std::fprintf(say, "Lacks npos, scrub or join\n");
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
            std::fprintf(say, "Lacks npos, scrub or join\n");
            stopprog(3);
        }
    }
}

void rejoin(int32_t bits) {
    buildkeeporder();
    if (cripple & 1) {
        std::fprintf(say, "Clean and join disabled.\n");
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
    std::fprintf(say, "Av number of arcs = %6.2lf,  Prob(arc) = %6.3lf\n", onenan(avsnarcs), onenan(parc));
}

}  // namespace velmor

// reports/printit.cpp: the report of the current model.
#include "reports/printit.h"

#include <cmath>
#include <cstdio>

#include "base/crmath.h"
#include "model/expect.h"
#include "model/nodecost.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "reports/perms.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

// Marks figures as unset by making them negative, which is what postsof tests before it fills each
// one in. A model of source 'm' keeps its three visit counts and loses only scaledprior. This has
// to run before postsof, or figures left by the model reported earlier would be taken as this
// one's.
void resetfor() {
    if (source == 'n') return;  // the final model's figures came with it from the store
    if (source != 'm') {
        tompost = -1;
        mmlpost = -1;
        accpost = -1;
    }
    scaledprior = -1.0;
}

// The kept entry of the current model (-1 none), its place among the kept
// models and whether it is the same graph (1) or only the same MML model (0).
static int32_t findentry(int32_t* place, int32_t* same) {
    *same = 1;
    // Ranks count down from numkept at worst, so the walk takes numkept - sourcek steps along
    // better: with 5 kept and sourcek 3, two steps. A chain that ends early gives -1.
    if (source == 'm') {
        int32_t e = worst;
        int32_t n = numkept;
        while (e >= 0 && n > sourcek) {
            e = keep[e].better;
            n--;
        }
        *place = n;
        return e;
    }
    if (source == 'n') {
        if (sourcek < 1 || sourcek > 51) return -1;
        int32_t e = keeporder[sourcek - 1];
        if (e >= 0) *place = keep[e].modelnum;
        return e;
    }
    // The first pass looks for the same graph through the whole list, and only then does the
    // second accept an equal skelsig. One merged pass could stop at a like model before reaching
    // the identical one. In both, the cost must also agree within tmltol.
    for (int32_t pass = 0; pass < 2; pass++) {
        int32_t n = numkept;
        for (int32_t e = worst; e >= 0 && n >= 1; e = keep[e].better, n--) {
            if (std::fabs(tmlcost - keep[e].totmlcost) > tmltol) continue;
            if (pass == 0 ? keep[e].dagsig == sig1 : keep[e].skelsig == skig1) {
                *place = n;
                *same = pass == 0;
                return e;
            }
        }
    }
    return -1;
}

// Each global is filled only while it is negative, so a figure already held wins over the entry's,
// and the entry's over one worked out from the tables.
void postsof(reportposts* r) {
    r->place = 0;
    r->same = 1;
    r->entry = findentry(&r->place, &r->same);
    r->scrubto = r->joinwith = r->finalnum = 0;
    if (r->entry >= 0) {
        const keeprec& k = keep[r->entry];
        // The entry's tomcount belongs to its own graph, so a match on the MML model alone must
        // not supply it; the sigs tables do so below.
        if (r->same && tompost < 0) tompost = k.tomcount;
        if (mmlpost < 0) mmlpost = k.mmlcount;
        if (accpost < 0) accpost = k.acccount;
        if (scaledprior < 0) scaledprior = k.relprior;
        r->scrubto = k.scrubto;
        r->joinwith = k.joinwith;
        r->finalnum = k.finalnum;
    }
    // Two tables are read under separate keys and the smaller cell is taken. accpost has no such
    // fallback and can stay -1.
    if (mmlpost < 0) mmlpost = skigs1[skig1k] < skigs2[skig2k] ? skigs1[skig1k] : skigs2[skig2k];
    if (tompost < 0) tompost = sigs1[sig1k] < sigs2[sig2k] ? sigs1[sig1k] : sigs2[sig2k];
    r->prior = 0;
    if (scaledprior < 0) {
        // Example: d = 2, mmlpost = 50 and samplesteps = 1000 give 7.389 * 50 / 1000, about 0.369.
        // When prior becomes 1 or 2, scaledprior stays negative, so relprior means something only
        // while prior is 0.
        double d = tmlcost - priorcons;
        if (d > 15) {
            r->prior = 1;
        } else {
            double v = crexp(d) * mmlpost / samplesteps;
            if (v > 99) r->prior = 2;
            else scaledprior = v;
        }
    }
    r->relprior = scaledprior;
    r->tom = tompost;
    r->mml = mmlpost;
    r->acc = accpost;
}

// The lines shown once results of sampling exist.
static void printposts() {
    reportposts r;
    postsof(&r);
    if (r.entry >= 0) {
        std::fprintf(say, "%s", r.same ? "Same" : "Like");
        std::fprintf(say, " M%3d ", r.place);
        if (r.scrubto) std::fprintf(say, " Scrubs to  M%3d  Part of", r.scrubto);
        else if (r.joinwith) std::fprintf(say, " Joins with M%3d  Part of", r.joinwith);
        else std::fprintf(say, "  Becomes");
        std::fprintf(say, " N%3d\n", r.finalnum);
    }
    std::fprintf(say, "Rel Prior ");
    if (r.prior == 1) std::fprintf(say, "unknown");
    else if (r.prior == 2) std::fprintf(say, "> 99 ??");
    else std::fprintf(say, "%7.3lf", onenan(r.relprior));
    std::fprintf(say, "  Posteriors: DAM:%6.2lf  SEQ:%6.2lf  MML:", onenan(100.0 * r.tom / samplesteps),
                      onenan(100.0 * r.mml / samplesteps));
    // No kept entry gave the count accumulated by clean and join.
    if (r.acc < 0) std::fprintf(say, "   n/a\n");
    else std::fprintf(say, "%6.2lf\n", onenan(100.0 * r.acc / samplesteps));
}

// '?' an insignificant parent; '~' an arc present about as often either way.
static char marker(const noderec* node, int32_t i, int32_t p) {
    int32_t sig = 0;
    for (int32_t m = 0; m < node->nsig; m++)
        if (node->sigparents[m] == p) sig = 1;
    if (!sig) return '?';
    double a = linkhist[i][p];
    double b = linkhist[p][i];
    // Without this test two zero tallies would divide 0 by 0.
    if (a == 0 && b == 0) return ' ';
    // Tallies of 60 and 40 give 20 / 100 = 0.2 and are marked; 70 and 30 give 0.4 and are not.
    if (std::fabs(a - b) / (b + a) < 0.333) return '~';
    return ' ';
}

void printit(int32_t mode) {
    saysolvefails(recalcnodes());
    std::fprintf(say, "::::::::::::  ");
    switch (source) {
    case 't': std::fprintf(say, "True"); break;
    case 'a': std::fprintf(say, "Arc-frequency-based"); break;
    case 'p': std::fprintf(say, "Most probable single"); break;
    case 'i': std::fprintf(say, "File"); break;
    case 'm': std::fprintf(say, "%3d-th kept", sourcek); break;
    case 'n': std::fprintf(say, "%3d-th final", sourcek); break;
    default: std::fprintf(say, "Current"); break;
    }
    resetfor();
    std::fprintf(say, " model.\n%4d arcs,  -LogLike %8.2lf,  RawCost %8.2lf\n", narcs,
                      onenan(source == 'n' ? cmlcost : tmlcost), onenan(tcost));
    if (samplesteps > 999) printposts();
    // lperms is called for nperms, not for its result. The count can reach nv factorial, by
    // enumeration: 3628800 at 10 variables, which an int32_t holds, whereas 13 factorial would not
    // fit.
    if (nv > 10) {
        std::fprintf(say, "Perms too big.\n");
    } else {
        lperms();
        std::fprintf(say, "Perms %12d\n", nperms);
    }
    if (mode != 'f') return;
    for (int32_t i = 0; i < nv; i++) {
        noderec* node = nodes[i];
        znodecost(node, 1, 1);
        // A failed costing is reported, but the node's parents and details are still printed.
        if (nodefail) saysolvefail();
        std::fprintf(say, "V %3d      <- ", i + 1);
        for (int32_t m = 0; m < node->nparents; m++) {
            int32_t p = node->parents[m];
            std::fprintf(say, "%5d%c", p + 1, marker(node, i, p));
        }
        std::fprintf(say, "\n");
        zprintnode(node);
    }
    if (truemod) zexpect();
}

}  // namespace velmor

// console/search.cpp: anneal and sample (G, g), the kept and final models
// (m, n, p m, p n), the arc tallies (h), the posterior summaries (l) and
// clean and join (j): the dialogue; the schedule they follow is search/'s.
#include "console/search.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/crmath.h"
#include "base/tokens.h"
#include "model/data.h"
#include "model/spec.h"
#include "network/arcs.h"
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
#include "search/schedule.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

static int32_t enoughvars() {
    if (nv >= 3) return 1;
    std::fprintf(say, "Need at least 3 variables to sample\n");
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

// One sampling run, then the report of the best final model with the report
// option read after the command, or again the last one read.
static int32_t lastopt = '\n';
static void sample(int32_t n, int32_t again) {
    samplerun(n);
    if (!again) lastopt = getch();
    showkept(keeporder[0], 1, lastopt);
}

static void reportagain() { showkept(keeporder[0], 1, lastopt); }

void annealcmd() {
    if (!enoughvars()) return;
    spaceneeded();
    int64_t n = runsize();
    if (!fits(200 * n)) return;
    spaceline();
    std::fprintf(say, "Anneal then sample\n");
    samplesteps = 0;
    anneal(int32_t(n));
    resetkeep();
    sample(int32_t(n), 0);
    growrounds(1, reportagain);
}

void samplecmd() {
    if (!enoughvars()) return;
    if (samplesteps <= 999) {
        std::fprintf(say, "Must do anneal (fun G) first.\n");
        return;
    }
    spaceneeded();
    // Chains that grew spaces of their own sample the union of them: a
    // sample of the smaller space is no sample of the union.
    if (!joinspace()) return;
    int64_t n = runsize();
    if (!fits(200 * n) || !fits(samplesteps + 200 * n)) return;
    spaceline();
    sample(int32_t(n), 0);
    growrounds(1, reportagain);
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
        std::fprintf(say, "Remove all kept models\n");
        clearit(arcbit);
        source = 'x';
    } else if (k < -3) {
        std::fprintf(say, "Illegal keep index\n");
    } else if (k == -2) {
        int32_t opt = getch();
        if (!truemod) {
            std::fprintf(say, "True model unknown\n");
            return;
        }
        fromwork(0, 1);
        source = 't';
        printit(opt);
    } else if (numkept < 0) {
        std::fprintf(say, "No kept models\n");
    } else if (k > numkept) {
        std::fprintf(say, "Only %d kept models\n", numkept);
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
        std::fprintf(say, "Only %3d final models\n", numinorder);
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
    std::fprintf(say, "\n::::::: Summary of %3d %s models ::::::: \n", count, which == 'm' ? "kept" : "final");
    int32_t opt = getch();
    if (samplesteps <= 999) {
        std::fprintf(say, "No kept models\n");
        return;
    }
    std::fprintf(say, "After %8d thousand steps:", samplesteps / 1000);
    std::fprintf(say, "  with Prob(arc) = %5.3lf\n", onenan(parc));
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
            std::fprintf(say, which == 'm' ? "More? (x for no) :" : "More? (n for no) :");
            int32_t c = getch();
            if (c == (which == 'm' ? 'x' : 'n')) break;
            page = 0;
            if (c != '\n') std::fprintf(say, "\n");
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
        std::fprintf(say, "Arc frequency table not valid yet\n");
        return;
    }
    std::fprintf(say, "Table of percent frequency of arcs from Vrow to Vcol\n");
    std::fprintf(say, "\tbased on %13d sample steps.\n", samplesteps);
    if (nv > listvars) {
        // the arcs seen, row by row
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) {
                double f = linkhist[i][j] * 100.0 / samplesteps;
                if (j != i && f >= 0.05) std::fprintf(say, "%5d ->%5d %6.1lf\n", i + 1, j + 1, f);
            }
        return;
    }
    for (int32_t i = 0; i < nv; i++) {
        std::fprintf(say, "%3d\t", i + 1);
        int32_t col = 0;
        for (int32_t j = 0; j < nv; j++) {
            if (col == 10) {
                std::fprintf(say, "\n\t");
                col = 0;
            }
            col++;
            if (j == i)
                std::fprintf(say, "    * ");
            else
                std::fprintf(say, "%6.1lf", linkhist[i][j] * 100.0 / samplesteps);
        }
        std::fprintf(say, "\n");
    }
}

void posteriors() {
    std::fprintf(say, "::::: Distribution of model posteriors ");
    if (samplesteps <= 999) {
        std::fprintf(say, "not yet sampled\n");
        return;
    }
    std::fprintf(say, "based on %8d thousand steps\n", samplesteps / 1000);
    logpost(sigs1, "  models ");
    logpost(skigs1, "skeletons");
}

void joincmd() {
    if (samplesteps <= 999) {
        std::fprintf(say, "No kept models\n");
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

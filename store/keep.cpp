// store/keep.cpp: the kept-model store.
//
// Entries 0..49 are either in the ranking list (doubly linked through better
// and worse, ascending mmlcount from worst) and in exactly one hash chain
// (keephash[hashslot] along hashnext), or in the free list (freekeep along
// better) and in no chain. Entries 50..52 are single slots outside all lists.
// An MML model is identified by skig1 together with tmlcost to within tmltol;
// counts come from the sample tables and are then counted exactly while the
// model is current.
#include "store/keep.h"
#include "store/tally.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/state.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "model/arcprior.h"

namespace velmor {

keeprec keep[nkeep];    // 0..49 ordinary, 50 most probable, 51 arc-frequency, 52 last run
int32_t keephash[256];  // first entry of each chain, -1 empty
int32_t keeporder[51];  // entries best first; -1 ends the list
int32_t numkept;        // entries in the ranking list; -2 before the first reset
int32_t numinorder;     // valid slots of keeporder
int32_t worst;          // lowest-ranked entry, -1 none
int32_t freekeep;       // first free ordinary entry, -1 when full
int32_t bestkept;       // highest MML count read from the tables since the reset
int32_t worstkept;      // models counted below this are not kept
int32_t avcount;        // samplesteps / 65536: mean excess of a table cell
double bestcost;        // lowest tcost recorded in entry 50
int32_t tompost;        // visits of the exact graph, -1 unknown
int32_t mmlpost;        // visits of the MML model, -1 unknown
int32_t accpost;        // count accumulated by clean and join, -1 unknown
double scaledprior;     // relative prior, -1 unknown

static std::vector<keptrow> bodystore;  // nkeep x nv rows behind the bodies

void allockeep() {
    bodystore.assign(std::size_t(nkeep) * std::size_t(nv > 0 ? nv : 0), keptrow{});
    for (int32_t k = 0; k < nkeep; k++) {
        keep[k] = keeprec{};
        keep[k].body = bodystore.data() + std::size_t(k) * std::size_t(nv > 0 ? nv : 0);
    }
    std::memset(keephash, 0, sizeof keephash);
    std::memset(keeporder, 0, sizeof keeporder);
    numkept = numinorder = worst = freekeep = 0;
    bestkept = worstkept = avcount = 0;
    bestcost = 0;
}

void setkeys() {
    uint32_t s = uint32_t(sig1);
    sig1k = int32_t(s & 0xFFFFu);
    sig2k = int32_t(s >> 16);
    double p = tmlcost * tmlscale;
    // Truncation toward zero must land in 32 bits; NaN fails both tests.
    if (p > -2147483649.0 && p < 2147483648.0)
        itml = int32_t(p);
    else
        itml = INT32_MIN;
    uint32_t k = uint32_t(skig1);
    skig1k = int32_t((k + uint32_t(itml)) & 0xFFFFu);
    skig2k = int32_t(((k >> 16) ^ uint32_t(itml)) & 0xFFFFu);
}

int32_t recalcnodes() {
    int32_t failed = 0;
    tcost = noarccost;
    tmlcost = 0;
    snarcs = narcs = 0;
    uint32_t s1 = 0, k1 = 0;
    for (int32_t i = 0; i < nv; i++) {
        noderec* nd = nodes[i];
        znodecost(nd, 1, 1);
        failed += nodefail;
        narcs += nd->nparents;
        snarcs += nd->nsig;
        s1 += uint32_t(nd->sigterm);
        k1 += uint32_t(nd->skigterm);
        tcost += nd->nodecost;
        tmlcost += nd->nodemlcost;
    }
    sig1 = int32_t(s1);
    skig1 = int32_t(k1);
    setkeys();
    return failed;
}

void tokeep(int32_t k) {
    keptrow* body = keep[k].body;
    for (int32_t v = 0; v < nv; v++) {
        body[v].nparents = nodes[v]->nparents;
        for (int32_t j = 0; j < maxpar; j++) body[v].parents[j] = nodes[v]->parents[j];
    }
}

// Installs a body whose arcs, with the constraints, make no cycle, as adding
// its arcs one by one would (the same costings and node exchanges), with one
// closure at the end instead of an ancestry update an arc; 0 when the body
// is not of that kind, and the link bits are then to be cleared.
static int32_t placebody(const keptrow* body, placement* p) {
    for (int32_t i = 0; i < nv; i++) {
        if (body[i].nparents < 0 || body[i].nparents > maxpar) return 0;
        for (int32_t j = 0; j < body[i].nparents; j++) {
            int32_t p = body[i].parents[j];
            if (p < 0 || p >= nv || p == i) return 0;
            for (int32_t m = 0; m < j; m++)
                if (body[i].parents[m] == p) return 0;
        }
    }
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) link[i][j] &= ~arcbit;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < body[i].nparents; j++) link[body[i].parents[j]][i] |= arcbit;
    floyd();
    // Only a cycle lets a child reach its parent; one arc by one, the first
    // arc to close it would have been refused.
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < body[i].nparents; j++)
            if (link[i][body[i].parents[j]] != 0) return 0;
    clearnodes();
    int32_t dropped = 0;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < body[i].nparents; j++) {
            int32_t from = body[i].parents[j];
            if (!costwith(from, i)) {
                p->said.push_back({-1, -1});
                link[from][i] &= ~arcbit;  // not added, as addarc refuses it
                dropped = 1;
                continue;
            }
            accept(&try1, i);
        }
    if (dropped) floyd();
    return 1;
}

// The model of entry k made current, its totals and posteriors loaded.
static void loadkept(int32_t k, placement* p) {
    for (int32_t n = recalcnodes(); n > 0; n--) p->said.push_back({-1, -1});
    keeprec& e = keep[k];
    e.totcost = tcost;
    e.totmlcost = tmlcost;
    tompost = e.tomcount;
    mmlpost = e.mmlcount;
    accpost = e.acccount;
    scaledprior = e.relprior;
    cmlcost = e.cleanmlcost;
}

void placekept(int32_t k, placement* p) {
    const keptrow* body = keep[k].body;
    p->said.clear();
    p->quiet = placebody(body, p);
    if (!p->quiet) {
        clearit(1);
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < body[i].nparents; j++) {
                int32_t from = body[i].parents[j];
                int32_t outcome = putarc(from, i, 1);
                if (outcome == arcforbidden) p->said.push_back({from, i});
                if (outcome == arcunsolved) p->said.push_back({-1, -1});
            }
    }
    loadkept(k, p);
}

void sayplacement(const placement& p) {
    for (const placesaid& s : p.said) sayarc(s.from < 0 ? arcunsolved : arcforbidden, s.from, s.to);
}

void fromkeep(int32_t k) {
    placement p;
    placekept(k, &p);
    sayplacement(p);
}

void resetkeep() {
    numkept = 1;
    bestkept = 0;
    worstkept = 0;
    for (int32_t i = 1; i < nordinary - 1; i++) keep[i].better = i + 1;
    keep[nordinary - 1].better = -1;
    freekeep = 1;
    for (int32_t i = 1; i < 51; i++) keeporder[i] = -1;
    keeporder[0] = 0;
    worst = 0;
    for (int32_t s = 0; s < 256; s++) keephash[s] = -1;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) linkhist[i][j] = 0;
    std::memset(sigs1, 0, sizeof sigs1);
    std::memset(sigs2, 0, sizeof sigs2);
    std::memset(skigs1, 0, sizeof skigs1);
    std::memset(skigs2, 0, sizeof skigs2);
    tokeep(0);
    fromkeep(0);
    keeprec& e = keep[0];
    e.skelsig = skig1;
    e.mmlcount = 1;
    e.tomcount = -1;
    e.dagsig = int32_t(uint32_t(sig1) - 1u);  // the first findkeep here copies the body afresh
    e.worse = -1;
    e.better = -1;
    e.hashnext = -1;
    int32_t s = skig1k & 0xFF;
    keephash[s] = 0;
    e.hashslot = s;
}

void stampkeep(int32_t k) {
    keeprec& e = keep[k];
    e.totcost = tcost;
    e.totmlcost = tmlcost;
    e.mmlcount = 0;
    e.tomcount = 0;
    e.dagsig = sig1;
    e.skelsig = skig1;
    tokeep(k);
}

void keepbest() {
    if (!(tcost < bestcost)) return;
    bestcost = tcost;
    keep[50].nsigarcs = snarcs;
    stampkeep(50);
}

void findkeep(int32_t* entry, int32_t* flag, int32_t* created) {
    *entry = -1;
    *flag = 0;
    *created = 0;
    int32_t m = skigs1[skig1k] < skigs2[skig2k] ? skigs1[skig1k] : skigs2[skig2k];
    if (m < worstkept) return;
    if (m > bestkept) {
        bestkept = m;
        if (m / 200 > worstkept) worstkept = m / 200;
    }
    int32_t s = skig1k & 0xFF;
    int32_t e = keephash[s];
    while (e >= 0 && !(keep[e].skelsig == skig1 && std::fabs(keep[e].totmlcost - tmlcost) < tmltol))
        e = keep[e].hashnext;
    if (e < 0) {
        if (freekeep < 0) {
            int32_t w = keep[worst].mmlcount;
            if (w > worstkept) {
                worstkept = w;
                if (m <= w) return;
            }
            delink(worst);
        }
        e = freekeep;
        freekeep = keep[e].better;
        if (worst >= 0) keep[worst].worse = e;
        keep[e].better = worst;
        keep[e].worse = -1;
        worst = e;
        keeprec& n = keep[e];
        n.skelsig = skig1;
        n.tomcount = -1;
        n.dagsig = int32_t(uint32_t(sig1) + 1u);  // anything but sig1: the body is copied below
        n.totmlcost = tmlcost;
        n.hashnext = keephash[s];
        keephash[s] = e;
        n.hashslot = s;
        numkept++;
        *created = 1;
    }
    *entry = e;
    keeprec& c = keep[e];
    c.mmlcount = m;
    int32_t t = sigs1[sig1k] < sigs2[sig2k] ? sigs1[sig1k] : sigs2[sig2k];
    if (c.tomcount > t) return;
    *flag = 1;  // ties go to the current DAG
    c.tomcount = t;
    if (c.dagsig != sig1) {
        c.dagsig = sig1;
        tokeep(e);
        c.totcost = tcost;
        c.nsigarcs = snarcs;
    }
}

void raisekeep(int32_t entry) {
    keeprec& e = keep[entry];
    while (e.better >= 0 && keep[e.better].mmlcount < worstkept) delink(e.better);
    // One step up per exchange; among equal counts the entry stays below.
    while (e.better >= 0 && keep[e.better].mmlcount < e.mmlcount) {
        int32_t b = e.better;
        if (e.worse >= 0)
            keep[e.worse].better = b;
        else
            worst = b;
        keep[b].worse = e.worse;
        e.worse = b;
        e.better = keep[b].better;
        if (e.better >= 0) keep[e.better].worse = entry;
        keep[b].better = entry;
    }
}

void trimkeep() {
    avcount = samplesteps / 65536;
    if (bestkept / 200 > worstkept) worstkept = bestkept / 200;
    numkept = 0;
    for (int32_t e = worst; e >= 0; e = keep[e].better) {
        keep[e].mmlcount -= avcount;
        keep[e].tomcount -= avcount;
        numkept++;
    }
    // The top entry stays even below the threshold: taking the average
    // excess off every count can leave all of them under it (weak data, a
    // spread posterior), and an empty store has nothing to report, reduce or
    // sample on from.
    int32_t e = worst;
    while (e >= 0 && keep[e].better >= 0 && keep[e].mmlcount < worstkept) {
        int32_t b = keep[e].better;
        delink(e);
        e = b;
    }
}

void delink(int32_t i) {
    if (i < 0 || i > nordinary - 1) {
        std::fprintf(say, "silly delink %d\n", i);
        stopprog(3);
    }
    keeprec& e = keep[i];
    int32_t s = e.hashslot;
    int32_t prev = -1;
    int32_t c = (s >= 0 && s < 256) ? keephash[s] : -1;
    // A chain can hold every ordinary entry once, so a longer walk is a loop.
    for (int32_t steps = 0; c != i; steps++) {
        if (c < 0 || c >= nordinary || steps >= nordinary) {
            std::fprintf(say, "Broken keephash chain at %d\n", s);
            stopprog(3);
        }
        prev = c;
        c = keep[c].hashnext;
    }
    e.mmlcount = -1;
    if (prev < 0)
        keephash[s] = e.hashnext;
    else
        keep[prev].hashnext = e.hashnext;
    if (e.worse >= 0)
        keep[e.worse].better = e.better;
    else
        worst = e.better;
    if (e.better >= 0) keep[e.better].worse = e.worse;
    e.better = freekeep;
    freekeep = i;
    numkept--;
}

// Whether entry k can be reached along its own hash chain.
static bool inchain(int32_t k) {
    int32_t s = keep[k].hashslot;
    if (s < 0 || s > 255) return false;
    int32_t c = keephash[s];
    for (int32_t steps = 0; c >= 0 && c < nordinary && steps < nordinary; steps++) {
        if (c == k) return true;
        c = keep[c].hashnext;
    }
    return false;
}

void checkl() {
    if (worst < 0) {
        std::fprintf(say, "\n@@@ Keep empty, numkept %d\n", numkept);
        stopprog(3);
    }
    if (worst > nordinary - 1) {
        std::fprintf(say, "\n@@@ Silly %d in better chain\n", worst);
        stopprog(3);
    }
    if (keep[worst].worse != -1) {
        std::fprintf(say, "\n@@@ Worst worse =%d\n", keep[worst].worse);
        stopprog(3);
    }
    // Each entry's worse names its predecessor, so the walk cannot loop.
    int32_t count = 0;
    for (int32_t k = worst;;) {
        if (!inchain(k)) {
            std::fprintf(say, "\n@@@ Broken chain from keep[%d]\n", k);
            stopprog(3);
        }
        count++;
        int32_t n = keep[k].better;
        if (n < 0) break;
        if (n > nordinary - 1) {
            std::fprintf(say, "\n@@@ Silly %d in better chain\n", n);
            stopprog(3);
        }
        if (keep[n].worse != k) {
            std::fprintf(say, "\n@@@ %d better %d worse %d\n", k, n, keep[n].worse);
            stopprog(3);
        }
        k = n;
    }
    if (count != numkept) {
        std::fprintf(say, "\n@@@ Found %d  numkept %d\n", count, numkept);
        stopprog(3);
    }
}

void buildkeeporder() {
    for (int32_t r = 0; r < 51; r++) keeporder[r] = -1;
    numinorder = 0;
    if (!(samplesteps > 999 && numkept > 0)) return;
    int32_t r = numkept - 1;
    for (int32_t e = worst; e >= 0 && r >= 0; e = keep[e].better, r--) {
        keeporder[r] = e;
        keeprec& k = keep[e];
        k.modelnum = uint8_t(r + 1);
        k.finalnum = k.scrubto = k.joinwith = 0;
        k.acccount = k.mmlcount;
        k.relprior = 0;
        k.cleanmlcost = k.totmlcost;
    }
    numinorder = numkept;
}

}  // namespace velmor

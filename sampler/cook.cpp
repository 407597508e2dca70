// sampler/cook.cpp: the Metropolis walk over totally ordered graphs.
//
// During a run only the arc and constraint bits of link are kept; order
// carries acyclicity, since every arc points from an earlier to a later
// position. A step rescores one or two nodes in the scratch records try1 and
// try2 (a shift on the space up to maxpar + 1, in a bank of its own) and
// installs them with accept. On the space a step reads what is sized to the
// space: each pair's arc bits and key words (pairarcs, pairwords), kept with
// link, which it reads only for precedence constraints. Nothing in a step
// allocates.
#include "sampler/cook.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/crmath.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "sampler/proposals.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "store/keep.h"
#include "store/tally.h"

namespace velmor {

double temp;                  // temperature of the current run
int32_t swaps, adds, dels, revs, subs, add2s, del2s;  // accepted moves of the last run
int32_t fadds, fdels, frevs, fsubs, fadd2s, fdel2s;   // refused proposals of the last run
uint32_t runsizewant = 0;

void alloccook() {
    temp = 0;
    swaps = adds = dels = revs = subs = add2s = del2s = 0;
    fadds = fdels = frevs = fsubs = fadd2s = fdel2s = 0;
}

// ln(1 + i/256) for i = 0 .. 256: bounds on ln u from the exponent and the
// first eight bits of the fraction of u.
static const std::array<double, 257> lnfrac = [] {
    std::array<double, 257> t{};
    for (int32_t i = 0; i <= 256; i++) t[std::size_t(i)] = crlog(1 + i / 256.0);
    return t;
}();

int32_t metropolis(double d) {
    if (d <= 0) return 1;
    double u = myrandom(seed);
    double x = -d / temp;
    // Most draws are decided by bounds on ln u that are wider than any rounding
    // of the logarithm by far; the others take the logarithm.
    uint64_t bits = std::bit_cast<uint64_t>(u);
    int32_t e = int32_t((bits >> 52) & 0x7FF) - 1023;
    std::size_t i = std::size_t((bits >> 44) & 0xFF);
    double base = e * 0.6931471805599453;
    const double slack = 1e-9;
    if (x > base + lnfrac[i + 1] + slack) return 1;
    if (x < base + lnfrac[i] - slack) return 0;
    return x > crlog(u);
}

void twoarcpos(int32_t a, int32_t l, int32_t m, int32_t* lo, int32_t* mid, int32_t* hi) {
    int32_t x, y;
    if (l >= a) {
        x = a;
        y = l + 1;
    } else {
        x = l;
        y = a;
    }
    if (m >= x) {
        m++;
        if (m >= y) {
            int32_t h = y;
            y = m + 1;
            m = h;
        }
    }
    *lo = x;
    *mid = m;
    *hi = y;
}

// The draws of a step of the full walk.
static inline void draws(int32_t* gen, int32_t n, movedraw* mv) {
    double u = myrandom(gen);
    if (u < 0.333333) {
        int32_t p, q;
        do {
            p = randpick(gen, n);
            q = randpick(gen, n);
        } while (p == q);
        *mv = {movearc, p, q, 0};
    } else if (u < 0.666666) {
        int32_t a = randpick(gen, n);
        int32_t l = randpick(gen, n - 1);
        int32_t m = randpick(gen, n - 2);
        int32_t lo, hi;
        twoarcpos(a, l, m, &lo, &m, &hi);
        *mv = {movetwoarcs, lo, m, hi};
    } else {
        *mv = {moveadjacent, randpick(gen, n - 1), 0, 0};
    }
}

// 1: the model has precedence constraints (a move across the order checks
// every variable it passes)
static int32_t spacecons;

// A run tells of its first failed solve only: one set that cannot be costed
// is met again and again.
static int32_t runsaidfail;

static void runfailed() {
    if (runsaidfail) return;
    saysolvefail();
    runsaidfail = 1;
}

static inline void runcost(noderec* node, int32_t mode) {
    znodecostkeyed(node, mode, bypass);
    if (nodefail) runfailed();
}

// The step's parent sets: buildparents, the cache keys carried over from old
// with only the changed parents' key words (inw, outw) added or taken off:
// the same wrapping sums as a count over every parent.
[[gnu::always_inline]] static inline void stepparents(noderec* nw, const noderec* old, const int32_t* in,
                                                     const uint32_t* inw, int32_t nin, const int32_t* out,
                                                     const uint32_t* outw, int32_t nout) {
    buildparents(nw, old, in, nin, out, nout);
    uint32_t k = old->parkey, c = old->parcheck;
    for (int32_t i = 0; i < nin; i++) {
        k += inw[i];
        c += inw[i] ^ uint32_t(mix);
    }
    for (int32_t i = 0; i < nout; i++) {
        k -= outw[i];
        c -= outw[i] ^ uint32_t(mix);
    }
    nw->parkey = k;
    nw->parcheck = c;
}
static inline void stepwith(noderec* nw, const noderec* old, int32_t c, uint32_t w) {
    stepparents(nw, old, &c, &w, 1, nullptr, nullptr, 0);
}
static inline void stepwithout(noderec* nw, const noderec* old, int32_t c, uint32_t w) {
    stepparents(nw, old, nullptr, nullptr, 0, &c, &w, 1);
}

// The nodes' costs side by side, for the walk's re-sum: one pass over two
// arrays rather than over nv records scattered in memory (the same sums).
static std::vector<double> costs, mlcosts;

[[gnu::always_inline]] static inline void install(noderec** slot, int32_t v) {
    accept(slot, v);
    costs[size_t(v)] = nodes[v]->nodecost;
    mlcosts[size_t(v)] = nodes[v]->nodemlcost;
}

struct step {
    int32_t mode, sampling, t;
    int32_t changed = 0;
};

// v's node old changed to the set built in *slot: costed, tested and
// installed when it passes; 1 when installed.
[[gnu::always_inline]] static inline int32_t trynode(step& s, noderec** slot, int32_t v, const noderec* old) {
    runcost(*slot, s.mode);
    if (nodefail || !metropolis((*slot)->nodecost - old->nodecost)) return 0;
    install(slot, v);
    s.changed = 1;
    return 1;
}

// The one place order and place change together.
template <bool Spaced>
[[gnu::always_inline]] static inline void putat(int32_t p, int32_t v) {
    order[p] = v;
    if constexpr (Spaced) place[v] = p;
}

// On the space, the arcs of each pair side by side (1: lo -> hi, 2: hi -> lo),
// written with link by the walk, which reads them instead of link's rows of
// nv: every arc of a walk on the space lies on a pair (spacecover), and the
// pairs' bits stay in the cache where link's rows do not.
static std::vector<uint8_t> pairarcs;

// The bit of from -> to in its pair's arcs.
[[gnu::always_inline]] static inline uint8_t arcway(int32_t from, int32_t to) { return from < to ? 1 : 2; }

// The key words of each pair's two arcs, key[hi][lo] then key[lo][hi]: the
// node-cost cache's keys without a read of key's rows of nv.
static std::vector<uint32_t> pairwords;

// key[to][from] of the arc from -> to; k its pair on the space.
template <bool Spaced>
[[gnu::always_inline]] static inline uint32_t arckey(int32_t k, int32_t from, int32_t to) {
    if constexpr (Spaced)
        return pairwords[2 * size_t(k) + arcway(from, to) - 1];
    else
        return uint32_t(key[to][from]);
}

// The pair of a and b, -1 when they are none: a scan of a's few partners.
static inline int32_t pairof(int32_t a, int32_t b) {
    for (int32_t q = partstart[a]; q < partstart[a + 1]; q++)
        if (partners[q] == b) return partpair[q];
    return -1;
}

// Whether from -> to is an arc; k its pair on the space.
template <bool Spaced>
[[gnu::always_inline]] static inline int32_t hasarc(int32_t k, int32_t from, int32_t to) {
    if constexpr (Spaced)
        return (pairarcs[size_t(k)] & arcway(from, to)) != 0;
    else
        return link[from][to] & arcbit;
}

// The arc from -> to put in (on 1) or taken out; k its pair on the space.
template <bool Spaced>
[[gnu::always_inline]] static inline void setarc(int32_t k, int32_t from, int32_t to, int32_t on) {
    if (on)
        link[from][to] |= arcbit;
    else
        link[from][to] &= ~arcbit;
    if constexpr (Spaced) {
        if (k < 0) return;  // an arc off the space (none is; a guard for the bits)
        if (on)
            pairarcs[size_t(k)] |= arcway(from, to);
        else
            pairarcs[size_t(k)] &= uint8_t(~arcway(from, to));
    }
}

// The arc between the variables at places p and q, either way round,
// deleted when present, otherwise added down the order; k their pair on
// the space.
template <bool Spaced>
[[gnu::always_inline]] static inline void arcmove(step& s, int32_t p, int32_t q, int32_t k) {
    int32_t c = order[p < q ? p : q];
    int32_t b = order[p < q ? q : p];
    noderec* old = nodes[b];
    if (hasarc<Spaced>(k, c, b)) {
        stepwithout(try2, old, c, arckey<Spaced>(k, c, b));
        if (trynode(s, &try2, b, old)) {
            dels++;
            setarc<Spaced>(k, c, b, 0);
            if (s.sampling) linkhist[c][b] += s.t;
        } else {
            fdels++;
        }
    } else if (old->nparents < maxpar) {
        stepwith(try1, old, c, arckey<Spaced>(k, c, b));
        if (trynode(s, &try1, b, old)) {
            adds++;
            setarc<Spaced>(k, c, b, 1);
            if (s.sampling) linkhist[c][b] -= s.t;
        } else {
            fadds++;
        }
    }
}

// The arcs into the variable at place z from those at x and y, both before
// it, each toggled: two added, one exchanged for the other, or two deleted;
// kx and ky their pairs with it on the space.
template <bool Spaced>
[[gnu::always_inline]] static inline void twoarcmove(step& s, int32_t x, int32_t y, int32_t z, int32_t kx, int32_t ky) {
    int32_t f = order[z], g = order[x], h = order[y];
    noderec* old = nodes[f];
    int32_t v = hasarc<Spaced>(kx, g, f), w = hasarc<Spaced>(ky, h, f);
    int32_t k = v + w;
    if (k == 0 && old->nparents > maxpar - 2) return;
    // g and h ascending, each out when a parent and in when not; one call
    // for each k, so that each is built with counts the compiler knows
    int32_t ab[2] = {g < h ? g : h, g < h ? h : g};
    uint32_t wg = arckey<Spaced>(kx, g, f), wh = arckey<Spaced>(ky, h, f);
    uint32_t abw[2] = {g < h ? wg : wh, g < h ? wh : wg};
    if (k == 0)
        stepparents(try1, old, ab, abw, 2, nullptr, nullptr, 0);
    else if (k == 2)
        stepparents(try1, old, nullptr, nullptr, 0, ab, abw, 2);
    else if ((g < h ? v : w) != 0)
        stepparents(try1, old, &ab[1], &abw[1], 1, &ab[0], &abw[0], 1);
    else
        stepparents(try1, old, &ab[0], &abw[0], 1, &ab[1], &abw[1], 1);
    if (trynode(s, &try1, f, old)) {
        setarc<Spaced>(kx, g, f, !v);
        setarc<Spaced>(ky, h, f, !w);
        if (k == 0)
            add2s++;
        else if (k == 1)
            subs++;
        else
            del2s++;
        if (s.sampling) {
            if (v) linkhist[g][f] += s.t; else linkhist[g][f] -= s.t;
            if (w) linkhist[h][f] += s.t; else linkhist[h][f] -= s.t;
        }
    } else if (k == 0) {
        fadd2s++;
    } else if (k == 1) {
        fsubs++;
    } else {
        fdel2s++;
    }
}

// The arc u -> w turned round to w -> u, both nodes costed, the second only
// when the first can be; 1 when accepted. Nothing is counted when u already
// has all the parents it may have. k their pair on the space.
template <bool Spaced>
[[gnu::always_inline]] static inline int32_t reversal(step& s, int32_t u, int32_t w, int32_t k) {
    noderec* oldu = nodes[u];
    noderec* oldw = nodes[w];
    if (oldu->nparents >= maxpar) return 0;
    stepwith(try1, oldu, w, arckey<Spaced>(k, w, u));
    runcost(try1, s.mode);
    int32_t ok = !nodefail;
    if (ok) {
        stepwithout(try2, oldw, u, arckey<Spaced>(k, u, w));
        runcost(try2, s.mode);
        ok = !nodefail;
    }
    if (!ok || !metropolis((try1->nodecost - oldu->nodecost) + (try2->nodecost - oldw->nodecost))) {
        frevs++;
        return 0;
    }
    install(&try1, u);
    install(&try2, w);
    revs++;
    link[u][w] = 0;
    link[w][u] = arcbit;
    if constexpr (Spaced) pairarcs[size_t(k)] = arcway(w, u);
    if (s.sampling) {
        linkhist[u][w] += s.t;
        linkhist[w][u] -= s.t;
    }
    s.changed = 1;
    return 1;
}

// The variables at places lo < hi exchanged, the arc between them reversed
// when there is one; refused under a constraint between them and, when
// Between, when either has an arc (or, with constraints, anything) with a
// variable between them. k their pair on the space, -1 when not known.
template <bool Spaced, bool Between>
[[gnu::always_inline]] static inline void exchange(step& s, int32_t lo, int32_t hi, int32_t k) {
    int32_t c = order[lo], b = order[hi];
    int32_t lk;
    if constexpr (Spaced) {
        if (k < 0) k = pairof(c, b);
        lk = k >= 0 && (pairarcs[size_t(k)] & arcway(c, b)) ? arcbit : 0;
        if (spacecons) lk |= link[c][b] & conbit;
    } else {
        lk = link[c][b];
    }
    if constexpr (Between) {
        if (lk & conbit) return;
        // ok carried through the loops rather than a return from inside: the
        // branch on each partner is the hot one of the move
        int32_t ok = 1;
        if (spacecons) {
            for (int32_t p = lo + 1; p < hi && ok; p++) {
                int32_t x = order[p];
                ok = (link[c][x] | link[x][c] | link[b][x] | link[x][b]) == 0;
            }
        } else {
            for (int32_t e = 0; e < 2 && ok; e++) {
                int32_t v = e ? b : c;
                for (int32_t q = partstart[v]; q < partstart[v + 1] && ok; q++) {
                    int32_t pw = place[partners[q]];
                    // one unsigned test for pw outside lo < pw < hi: a branch
                    // less to mispredict on the move's hot line
                    ok = uint32_t(pw - lo - 1) >= uint32_t(hi - lo - 1) || pairarcs[size_t(partpair[q])] == 0;
                }
            }
        }
        if (!ok) return;
    }
    if (lk == 0)  // tested first: the common case of the full walk
        swaps++;
    else if ((lk & conbit) || !reversal<Spaced>(s, c, b, k))
        return;
    putat<Spaced>(lo, b);
    putat<Spaced>(hi, c);
}

// The variables at places i and i + 1 exchanged.
template <bool Spaced>
[[gnu::always_inline]] static inline void adjacentmove(step& s, int32_t i) {
    exchange<Spaced, false>(s, i, i + 1, -1);
}

// Scratch records of a shift: the moved variable and those it passes.
static noderec shiftbank[maxpar + 1];

// The variables at places lo .. hi with an arc to or from v, into turned,
// and their pairs with v into tpair; their number, or -1 when the shift is
// refused: a constraint between v and one of them, or more than maxpar arcs.
static int32_t passedarcs(int32_t v, int32_t lo, int32_t hi, int32_t* turned, int32_t* tpair) {
    int32_t k = 0;
    if (spacecons) {
        for (int32_t p = lo; p <= hi; p++) {
            int32_t w = order[p], lk = link[v][w] | link[w][v];
            if (lk & conbit) return -1;
            if (lk & arcbit) {
                if (k == maxpar) return -1;
                tpair[k] = pairof(v, w);
                turned[k++] = w;
            }
        }
    } else {
        for (int32_t q = partstart[v]; q < partstart[v + 1]; q++) {
            int32_t w = partners[q], pw = place[w];
            // one unsigned test for pw outside lo .. hi, as in exchange
            if (uint32_t(pw - lo) > uint32_t(hi - lo) || pairarcs[size_t(partpair[q])] == 0) continue;
            if (k == maxpar) return -1;
            tpair[k] = partpair[q];
            turned[k++] = w;
        }
    }
    return k;
}

// Annealing only (its moves need not be reversible): ow, with all its
// parents, takes v in place of the one it misses least, into nr. Two such
// nodes, each with the other's parents as well as its own, hold a collider
// turned round beyond the reach of any reversible move. Returns the parent
// given up, -1 when no set can be costed.
static int32_t takeinstead(noderec* nr, const noderec* ow, int32_t v, int32_t kv, int32_t mode) {
    int32_t best = -1, w = ow->var;
    uint32_t vw = arckey<true>(kv, v, w);
    for (int32_t out = 0; out < ow->nparents; out++) {
        int32_t gone = ow->parents[out];
        uint32_t gw = arckey<true>(pairof(gone, w), gone, w);
        stepparents(try2, ow, &v, &vw, 1, &gone, &gw, 1);
        runcost(try2, mode);
        if (!nodefail && (best < 0 || try2->nodecost < nr->nodecost)) {
            best = out;
            *nr = *try2;
        }
    }
    if (best < 0) return -1;
    nodefail = 0;
    return ow->parents[best];
}

// The nodes of a shift of v over the passed variables turned[0, k) with an
// arc to or from it, into shiftbank (v's first), earlier when v moves up the
// order, and the change of cost into *d. Returns 1 when all are costed, 0
// when one cannot be, -1 when the shift is refused outright: a node would
// pass maxpar parents (while sampling; annealing swaps one out instead).
static int32_t costshift(const step& s, int32_t v, int32_t earlier, int32_t* turned, int32_t* tpair, int32_t k,
                         int32_t* dropped, double* d) {
    noderec* old = nodes[v];
    noderec* nw = &shiftbank[0];
    uint32_t tw[maxpar];  // the key words of turned[i] as v's parent
    if (earlier) {  // v loses its passed parents
        for (int32_t i = 0; i < k; i++) tw[i] = arckey<true>(tpair[i], turned[i], v);
        stepparents(nw, old, nullptr, nullptr, 0, turned, tw, k);
    } else {  // v gains its passed children
        if (old->nparents + k > maxpar) return -1;
        for (int32_t i = 1; i < k; i++)
            for (int32_t j = i; j > 0 && turned[j - 1] > turned[j]; j--) {
                std::swap(turned[j - 1], turned[j]);
                std::swap(tpair[j - 1], tpair[j]);
            }
        for (int32_t i = 0; i < k; i++) tw[i] = arckey<true>(tpair[i], turned[i], v);
        stepparents(nw, old, turned, tw, k, nullptr, nullptr, 0);
    }
    runcost(nw, s.mode);
    if (nodefail) return 0;
    *d = nw->nodecost - old->nodecost;
    for (int32_t i = 0; i < k; i++) {
        noderec* ow = nodes[turned[i]];
        noderec* nr = &shiftbank[i + 1];
        dropped[i] = -1;
        uint32_t vw = arckey<true>(tpair[i], v, turned[i]);
        if (!earlier) {
            stepwithout(nr, ow, v, vw);
            runcost(nr, s.mode);
        } else if (ow->nparents < maxpar) {
            stepwith(nr, ow, v, vw);
            runcost(nr, s.mode);
        } else if (s.sampling) {
            return -1;
        } else {
            dropped[i] = takeinstead(nr, ow, v, tpair[i], s.mode);
            if (dropped[i] < 0) return 0;
        }
        if (nodefail) return 0;
        *d = *d + (nr->nodecost - ow->nodecost);
    }
    return 1;
}

// A shift of the variable at place from to place to over the variables
// between, each arc between it and one of them turned round so that every arc
// still points down the order: moved earlier, it loses those parents and
// each gains it as a parent; moved later, the reverse. The reverse move is
// the opposite shift from where it lands, turning the same arcs back, so the
// proposal stays symmetric; it is refused (and so is its reverse) when a
// passed variable has a constraint with it, or more than maxpar arcs would
// turn, or a node would pass maxpar parents. Without arcs to the passed
// variables it is a plain shift. Colliders turned round at large n need it:
// their arcs to the patch parents block every move of one arc at a time.
static void shift(step& s, int32_t from, int32_t to) {
    int32_t v = order[from];
    int32_t lo = from < to ? from + 1 : to, hi = from < to ? to : from - 1;
    int32_t turned[maxpar], tpair[maxpar];
    int32_t k = passedarcs(v, lo, hi, turned, tpair);
    if (k < 0) return;
    if (k == 0) {
        swaps++;
    } else {
        int32_t dropped[maxpar];  // the parent a full node gives up for v, -1 none
        double d = 0;
        int32_t costed = costshift(s, v, from > to, turned, tpair, k, dropped, &d);
        if (costed < 0) return;
        if (costed == 0 || !metropolis(d)) {
            frevs++;
            return;
        }
        for (int32_t i = 0; i <= k; i++) {
            *try1 = shiftbank[i];
            install(&try1, shiftbank[i].var);
        }
        for (int32_t i = 0; i < k; i++) {
            int32_t w = turned[i], a = from > to ? w : v, b = from > to ? v : w;  // a -> b turns to b -> a
            setarc<true>(tpair[i], a, b, 0);
            setarc<true>(tpair[i], b, a, 1);
            if (dropped[i] >= 0) setarc<true>(pairof(dropped[i], w), dropped[i], w, 0);
            if (s.sampling) {
                linkhist[a][b] += s.t;
                linkhist[b][a] -= s.t;
            }
        }
        revs++;
        s.changed = 1;
    }
    if (from < to)
        for (int32_t p = from; p < to; p++) putat<true>(p, order[p + 1]);
    else
        for (int32_t p = from; p > to; p--) putat<true>(p, order[p - 1]);
    putat<true>(to, v);
}

// The steps of a run; returns the last step.
template <bool Spaced>
static int32_t walk(int32_t count, int32_t mode, int32_t* inserted) {
    const int32_t sampling = mode >= 0;
    int32_t entry = -1, flag = 0;
    int32_t moved = 0;  // the model changed in this run
    const int32_t n = nv;

    int32_t t = 0;
    for (;;) {
        t++;
        movedraw mv;
        if constexpr (Spaced)
            spacedraws(seed, n, !sampling, &mv);
        else
            draws(seed, n, &mv);
        step s{mode, sampling, t};
        switch (mv.kind) {
            case movearc: arcmove<Spaced>(s, mv.x, mv.y, mv.kx); break;
            case movetwoarcs: twoarcmove<Spaced>(s, mv.x, mv.y, mv.z, mv.kx, mv.ky); break;
            case moveadjacent: adjacentmove<Spaced>(s, mv.x); break;
            case moveexchange:
                if constexpr (Spaced) {
                    int32_t lo = mv.x < mv.y ? mv.x : mv.y, hi = mv.x < mv.y ? mv.y : mv.x;
                    exchange<true, true>(s, lo, hi, mv.kx);
                }
                break;
            case moveshift:
                if constexpr (Spaced) shift(s, mv.x, mv.y);
                break;
            case movenone: break;
        }

        if (sampling) {
            if (s.changed) {
                moved = 1;
                entry = -1;
                flag = 0;
                setkeys();
                keepbest();
                int32_t created;
                findkeep(&entry, &flag, &created);
                *inserted += created;
            }
            sigs1[sig1k]++;
            sigs2[sig2k]++;
            skigs1[skig1k]++;
            skigs2[skig2k]++;
            countkeep(entry, flag);
        }

        if ((t & 255) == 0) {
            // Re-sum to shed the drift of the incremental updates.
            double c = noarccost, ml = 0;
            for (int32_t i = 0; i < n; i++) {
                c += costs[size_t(i)];
                ml += mlcosts[size_t(i)];
            }
            tcost = c;
            tmlcost = ml;
            if ((t & 131071) == 0) {
                // costs of ten digits and more would run together
                if (n >= spacefrom)
                    std::fprintf(say, " %.1lf", onenan(tcost));
                else
                    std::fprintf(say, "%9.1lf", onenan(tcost));
                std::fflush(say);
                if ((t & 1048575) == 0) std::fprintf(say, "\n");
            }
        }
        avsnarcs += snarcs;
        if (t >= count) break;
    }
    // A model that stays through a whole run (every change refused, as on
    // two cases, where each pair of variables correlates +1 or -1) was never
    // met by the store, and its entry kept the single visit of the reset:
    // it meets the store now, with every step the tables counted for it.
    if (sampling && !moved) {
        setkeys();
        keepbest();
        int32_t created;
        findkeep(&entry, &flag, &created);
        *inserted += created;
    }
    return t;
}

void cook(int32_t count, int32_t mode) {
    const int32_t sampling = mode >= 0;
    runsaidfail = 0;
    setarcprior();
    // cached costs belong to the previous arc prior. On a space of more than
    // 512 variables the sets in play outgrow ncache (hits fell from 92 % at
    // 200 variables to 45 % at 2000); 128 entries a variable bring them back
    // to 94 %. Up to 512 the cache, and so every byte, stays as it was.
    fitcache(spaceon && nv > 512 ? 128 * nv : ncache);
    int32_t cons = 0;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) {
            link[i][j] &= arcbit | conbit;
            cons |= link[i][j] & conbit;
        }
    spacecons = cons != 0;
    for (int32_t n = recalcnodes(); n > 0; n--) runfailed();
    avsnarcs = 0;
    swaps = adds = dels = revs = subs = add2s = del2s = 0;
    fadds = fdels = frevs = fsubs = fadd2s = fdel2s = 0;
    hits = misses = 0;
    int32_t inserted = 0;
    const int32_t n = nv;
    costs.resize(size_t(n));
    mlcosts.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
        costs[size_t(i)] = nodes[i]->nodecost;
        mlcosts[size_t(i)] = nodes[i]->nodemlcost;
    }
    int32_t t;
    if (spaceon) {
        setshiftscales(n);
        spacecover();
        for (int32_t p = 0; p < n; p++) place[order[p]] = p;
        pairarcs.resize(size_t(npairs));
        pairwords.resize(2 * size_t(npairs));
        for (int32_t k = 0; k < npairs; k++) {
            int32_t lo = pairlo[k], hi = pairhi[k];
            pairarcs[size_t(k)] = uint8_t((link[lo][hi] & arcbit) | (link[hi][lo] & arcbit) << 1);
            pairwords[2 * size_t(k)] = uint32_t(key[hi][lo]);
            pairwords[2 * size_t(k) + 1] = uint32_t(key[lo][hi]);
        }
        t = walk<true>(count, mode, &inserted);
    } else {
        t = walk<false>(count, mode, &inserted);
    }
    avsnarcs = avsnarcs / count;
    if (sampling) {
        std::fprintf(say, "\n");
        std::fprintf(say, "%9d swaps%9d adds %9d dels %9d revs %9d subs\n", swaps, adds, dels, revs, subs);
        std::fprintf(say, "        failed:%9d      %9d      %9d      %9d\n", fadds, fdels, frevs, fsubs);
        std::fprintf(say, "               %9d add2 %9d del2\n", add2s, del2s);
        std::fprintf(say, "        failed:%9d      %9d     \n", fadd2s, fdel2s);
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < n; j++)
                if (link[i][j] & arcbit) linkhist[i][j] += t;
    }
    tokeep(52);
    placement last;
    placekept(52, &last);
    for (const placesaid& said : last.said)
        if (said.from < 0)
            runfailed();
        else
            sayarc(arcforbidden, said.from, said.to);
    if (!(cripple & 2)) parc = (avsnarcs + 0.5) / (maxarc + 1);
    if (sampling) {
        std::fprintf(say, "\n");
        if (bypass == 0)
            std::fprintf(say, "Cache hit ratio %8.2lf percent\n", onenan(100.0 * hits / (double(hits) + double(misses))));
        std::fprintf(say, "Inserted %4d MML Models,", inserted);
        trimkeep();
        std::fprintf(say, " kept%3d\n", numkept);
    }
}

}  // namespace velmor

// sampler/cook.cpp: the Metropolis walk over totally ordered graphs.
//
// During a run only the arc and constraint bits of link are kept; order
// carries acyclicity, since every arc points from an earlier to a later
// position. A step rescores at most two nodes in the scratch records try1 and
// try2 and installs them with accept. Nothing here allocates.
#include "sampler/cook.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/crmath.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "sampler/ahead.h"
#include "model/arcprior.h"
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

// A position in [0, n): one draw.
static inline int32_t pick(int32_t* gen, int32_t n) { return randpick(gen, n); }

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

// drawmove, inline for the sampler's own loop.
static inline void draws(int32_t* gen, int32_t n, movedraw* mv) {
    double u = myrandom(gen);
    if (u < 0.333333) {
        int32_t p, q;
        do {
            p = pick(gen, n);
            q = pick(gen, n);
        } while (p == q);
        *mv = {0, p, q, 0};
    } else if (u < 0.666666) {
        int32_t a = pick(gen, n);
        int32_t l = pick(gen, n - 1);
        int32_t m = pick(gen, n - 2);
        int32_t lo, hi;
        twoarcpos(a, l, m, &lo, &m, &hi);
        *mv = {1, lo, m, hi};
    } else {
        *mv = {2, pick(gen, n - 1), 0, 0};
    }
}

void drawmove(int32_t* gen, int32_t n, movedraw* mv) { draws(gen, n, mv); }

// A pair index in [0, n), n < 2^31: one draw while randpick is exact, two
// beyond.
static inline int32_t pickpair(int32_t* gen, int32_t n) {
    if (n < (1 << 21)) return randpick(gen, n);
    uint64_t hi = uint64_t(randstep(gen)), lo = uint64_t(randstep(gen));
    return int32_t((((hi << 31) | lo) % uint64_t(n)));
}

static int32_t spacecons;  // 1: the model has precedence constraints (a shift checks every variable it passes)

// The draws of a step on the space, as positions for the moves of the full
// walk; kind 3 proposes nothing. Each proposal has the probability of its
// reverse, so the walk keeps the posterior restricted to the space: a pair is
// one of npairs whatever the model, and the two-arc move's child is one of
// nv with an ordered pair of its d partners, one of d (d - 1); the order
// that decides the arcs' direction is the same before and after. Adjacent
// swaps alone move a variable one place at a time, and on a sparse space
// most places are free, so a ninth of the steps shift a variable (see shift)
// by 1 to shiftmax << e places either way, e uniform over as many scales as
// reach across the order, so that a distance is as likely either way and the
// reverse is the opposite shift from where it lands; and a ninth
// exchange the places of the two ends of a pair of the space, reversing the
// arc between them if there is one, when neither has an arc or constraint
// with a variable between them (the reverse is the same pair exchanged back),
// so that an arc can turn round without its ends meeting in the order.
constexpr int32_t shiftmax = 32;
static int32_t shiftscales = 1;  // spans 32, 64, ... up to the first that covers the order
static inline void spacedraws(int32_t* gen, int32_t n, int32_t annealing, movedraw* mv) {
    double u = myrandom(gen);
    if (u < 0.333333) {
        if (npairs == 0) {
            *mv = {3, 0, 0, 0};
            return;
        }
        int32_t k = pickpair(gen, npairs);
        *mv = {0, place[pairlo[k]], place[pairhi[k]], 0};
    } else if (u < 0.666666) {
        int32_t f = pick(gen, n);
        int32_t s = partstart[f], d = partstart[f + 1] - s;
        if (d < 2) {
            *mv = {3, 0, 0, 0};
            return;
        }
        int32_t i = pick(gen, d), j = pick(gen, d - 1);
        if (j >= i) j++;
        int32_t pg = place[partners[s + i]], ph = place[partners[s + j]], pf = place[f];
        if (pg > pf || ph > pf)
            *mv = {3, 0, 0, 0};
        else
            *mv = {1, pg, ph, pf};
    } else if (u < 0.777777) {
        *mv = {2, pick(gen, n - 1), 0, 0};
    } else if (u < 0.888888) {
        if (npairs == 0) {
            *mv = {3, 0, 0, 0};
            return;
        }
        int32_t k = pickpair(gen, npairs);
        *mv = {5, place[pairlo[k]], place[pairhi[k]], 0};
    } else if (annealing && pick(gen, 2)) {
        // Annealing only, since its reverse is seldom possible: a variable
        // moved next to one of its partners, either side, however far away.
        // Reversible shifts of that length hit the one place that mends a
        // collider turned round too seldom.
        int32_t v = pick(gen, n), s = partstart[v], d = partstart[v + 1] - s;
        if (d == 0) {
            *mv = {3, 0, 0, 0};
            return;
        }
        int32_t from = place[v], pw = place[partners[s + pick(gen, d)]];
        int32_t to = pick(gen, 2) ? pw : pw > from ? pw - 1 : pw + 1;
        if (to == from)
            *mv = {3, 0, 0, 0};
        else
            *mv = {4, from, to, 0};
    } else {
        // a variable moved up to shiftmax << e places either way, e one of
        // shiftscales, so that a distance is as likely either way
        int32_t from = pick(gen, n), e = pick(gen, shiftscales), span = shiftmax << e;
        int32_t d = pick(gen, 2 * span);
        int32_t to = from + (d < span ? -(d + 1) : d - span + 1);
        if (to < 0 || to >= n)
            *mv = {3, 0, 0, 0};
        else
            *mv = {4, from, to, 0};
    }
}

// nw gets old's parents with c inserted, ascending.
static inline void withparent(noderec* nw, const noderec* old, int32_t c) {
    int32_t n = old->nparents, j = 0, k = 0;
    while (j < n && old->parents[j] < c) nw->parents[k++] = old->parents[j++];
    nw->parents[k++] = c;
    while (j < n) nw->parents[k++] = old->parents[j++];
    nw->nparents = k;
    nw->var = old->var;
}

// nw gets old's parents without c, order kept.
static inline void withoutparent(noderec* nw, const noderec* old, int32_t c) {
    int32_t n = old->nparents, k = 0;
    for (int32_t j = 0; j < n; j++)
        if (old->parents[j] != c) nw->parents[k++] = old->parents[j];
    nw->nparents = k;
    nw->var = old->var;
}

// nw gets old's parents with g and h each toggled, ascending.
static inline void toggled(noderec* nw, const noderec* old, int32_t g, int32_t h) {
    int32_t a = g < h ? g : h, b = g < h ? h : g;
    int32_t n = old->nparents, k = 0, da = 0, db = 0;
    for (int32_t j = 0; j < n; j++) {
        int32_t p = old->parents[j];
        if (!da && p >= a) {
            da = 1;
            if (p == a) continue;
            nw->parents[k++] = a;
        }
        if (!db && p >= b) {
            db = 1;
            if (p == b) continue;
            nw->parents[k++] = b;
        }
        nw->parents[k++] = p;
    }
    if (!da) nw->parents[k++] = a;
    if (!db) nw->parents[k++] = b;
    nw->nparents = k;
    nw->var = old->var;
}

// Scratch records of a shift: the moved variable and those it passes.
static noderec shiftbank[maxpar + 1];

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
static void shift(int32_t from, int32_t to, int32_t mode, int32_t sampling, int32_t t, int32_t* changed) {
    int32_t v = order[from];
    int32_t lo = from < to ? from + 1 : to, hi = from < to ? to : from - 1;
    int32_t turned[maxpar];  // the passed variables with an arc to or from v
    int32_t k = 0;
    if (spacecons) {
        for (int32_t p = lo; p <= hi; p++) {
            int32_t w = order[p], lk = link[v][w] | link[w][v];
            if (lk & conbit) return;
            if (lk & arcbit) {
                if (k == maxpar) return;
                turned[k++] = w;
            }
        }
    } else {
        for (int32_t q = partstart[v]; q < partstart[v + 1]; q++) {
            int32_t w = partners[q], pw = place[w];
            if (pw < lo || pw > hi || ((link[v][w] | link[w][v]) & arcbit) == 0) continue;
            if (k == maxpar) return;
            turned[k++] = w;
        }
    }
    if (k > 0) {
        noderec* old = nodes[v];
        noderec* nw = &shiftbank[0];
        int32_t c = 0;
        if (from > to) {  // v loses its passed parents
            for (int32_t j = 0; j < old->nparents; j++) {
                int32_t pw = place[old->parents[j]];
                if (pw < lo || pw > hi) nw->parents[c++] = old->parents[j];
            }
        } else {  // v gains its passed children, merged in ascending
            if (old->nparents + k > maxpar) return;
            for (int32_t i = 1; i < k; i++)
                for (int32_t j = i; j > 0 && turned[j - 1] > turned[j]; j--) std::swap(turned[j - 1], turned[j]);
            int32_t j = 0, i = 0;
            while (j < old->nparents || i < k)
                if (i == k || (j < old->nparents && old->parents[j] < turned[i]))
                    nw->parents[c++] = old->parents[j++];
                else
                    nw->parents[c++] = turned[i++];
        }
        nw->nparents = c;
        nw->var = v;
        znodecost(nw, mode, bypass);
        if (nodefail) {
            frevs++;
            return;
        }
        double d = nw->nodecost - old->nodecost;
        int32_t dropped[maxpar];  // the parent a full node gives up for v, -1 none
        for (int32_t i = 0; i < k; i++) {
            noderec* ow = nodes[turned[i]];
            noderec* nr = &shiftbank[i + 1];
            dropped[i] = -1;
            if (from < to) {
                withoutparent(nr, ow, v);
                znodecost(nr, mode, bypass);
            } else if (ow->nparents < maxpar) {
                withparent(nr, ow, v);
                znodecost(nr, mode, bypass);
            } else if (sampling) {
                return;
            } else {
                // Annealing only (its moves need not be reversible): a node
                // with all its parents takes v in place of the one it misses
                // least. Two such nodes, each with the other's parents as
                // well as its own, hold a collider turned round beyond the
                // reach of any reversible move.
                int32_t best = -1;
                for (int32_t out = 0; out < ow->nparents; out++) {
                    withparentfor(try2, ow, out, v);
                    try2->var = ow->var;
                    znodecost(try2, mode, bypass);
                    if (!nodefail && (best < 0 || try2->nodecost < nr->nodecost)) {
                        best = out;
                        *nr = *try2;
                    }
                }
                if (best < 0) {
                    frevs++;
                    return;
                }
                dropped[i] = ow->parents[best];
                nodefail = 0;
            }
            if (nodefail) {
                frevs++;
                return;
            }
            d = d + (nr->nodecost - ow->nodecost);
        }
        if (!metropolis(d)) {
            frevs++;
            return;
        }
        for (int32_t i = 0; i <= k; i++) {
            *try1 = shiftbank[i];
            accept(&try1, shiftbank[i].var);
        }
        for (int32_t i = 0; i < k; i++) {
            int32_t w = turned[i], a = from > to ? w : v, b = from > to ? v : w;  // a -> b turns to b -> a
            link[a][b] &= ~arcbit;
            link[b][a] |= arcbit;
            if (dropped[i] >= 0) link[dropped[i]][w] &= ~arcbit;
            if (sampling) {
                linkhist[a][b] += t;
                linkhist[b][a] -= t;
            }
        }
        revs++;
        *changed = 1;
    } else {
        swaps++;
    }
    if (from < to)
        for (int32_t p = from; p < to; p++) {
            order[p] = order[p + 1];
            place[order[p]] = p;
        }
    else
        for (int32_t p = from; p > to; p--) {
            order[p] = order[p - 1];
            place[order[p]] = p;
        }
    order[to] = v;
    place[v] = to;
}

// The steps of a run, Helped when helper threads are working ahead; returns
// the last step.
template <bool Helped, bool Spaced>
static int32_t walk(int32_t count, int32_t mode, int32_t* inserted) {
    const int32_t sampling = mode >= 0;
    int32_t entry = -1, flag = 0;
    int32_t moved = 0;  // the model changed in this run
    const int32_t n = nv;
    // While changes come too often for the helpers to get ahead (annealing
    // when hot), the sampler goes on alone and tries them again later.
    int32_t helping = Helped, blockpubs = 0, resume = 0;

    int32_t t = 0;
    for (;;) {
        t++;
        int32_t changed = 0, failed = 0;
        int32_t chg1 = -1, chg2 = -1, revpos = -1;  // what a change changed
        // The step as a helper made it, when it made it from this state.
        const aheadstep* st = nullptr;
        if constexpr (Helped)
            if (helping) st = aheadat(t);
        movedraw mv;
        if (st) {
            mv = st->mv;
            seed[0] = st->genafter[0];
            seed[1] = st->genafter[1];
        } else if constexpr (Spaced) {
            spacedraws(seed, n, !sampling, &mv);
        } else {
            draws(seed, n, &mv);
        }
        if (mv.kind == 0) {
            int32_t p = mv.x, q = mv.y;
            int32_t c = order[p < q ? p : q];
            int32_t b = order[p < q ? q : p];
            noderec* old = nodes[b];
            if (link[c][b] & arcbit) {
                withoutparent(try2, old, c);
                if constexpr (Helped) costgiven = st ? &st->r[0] : nullptr;
                znodecost(try2, mode, bypass);
                failed = nodefail;
                if (!nodefail && metropolis(try2->nodecost - old->nodecost)) {
                    dels++;
                    chg1 = b;
                    accept(&try2, b);
                    link[c][b] &= ~arcbit;
                    if (sampling) linkhist[c][b] += t;
                    changed = 1;
                } else {
                    fdels++;
                }
            } else if (old->nparents < maxpar) {
                withparent(try1, old, c);
                if constexpr (Helped) costgiven = st ? &st->r[0] : nullptr;
                znodecost(try1, mode, bypass);
                failed = nodefail;
                if (!nodefail && metropolis(try1->nodecost - old->nodecost)) {
                    adds++;
                    chg1 = b;
                    accept(&try1, b);
                    link[c][b] |= arcbit;
                    if (sampling) linkhist[c][b] -= t;
                    changed = 1;
                } else {
                    fadds++;
                }
            }
        } else if (mv.kind == 1) {
            int32_t f = order[mv.z], g = order[mv.x], h = order[mv.y];
            noderec* old = nodes[f];
            int32_t v = link[g][f] & arcbit, w = link[h][f] & arcbit;
            int32_t k = v + w;
            if (!(k == 0 && old->nparents > maxpar - 2)) {
                toggled(try1, old, g, h);
                if constexpr (Helped) costgiven = st ? &st->r[0] : nullptr;
                znodecost(try1, mode, bypass);
                failed = nodefail;
                if (!nodefail && metropolis(try1->nodecost - old->nodecost)) {
                    link[g][f] ^= arcbit;
                    link[h][f] ^= arcbit;
                    chg1 = f;
                    accept(&try1, f);
                    if (k == 0)
                        add2s++;
                    else if (k == 1)
                        subs++;
                    else
                        del2s++;
                    if (sampling) {
                        if (v) linkhist[g][f] += t; else linkhist[g][f] -= t;
                        if (w) linkhist[h][f] += t; else linkhist[h][f] -= t;
                    }
                    changed = 1;
                } else if (k == 0) {
                    fadd2s++;
                } else if (k == 1) {
                    fsubs++;
                } else {
                    fdel2s++;
                }
            }
        } else if (!Spaced || mv.kind == 2) {
            int32_t i = mv.x;
            int32_t b = order[i], c = order[i + 1];
            int32_t lk = link[b][c];
            if (lk == 0) {
                order[i] = c;
                order[i + 1] = b;
                if constexpr (Spaced) {
                    place[c] = i;
                    place[b] = i + 1;
                }
                swaps++;
            } else if (!(lk & conbit) && nodes[b]->nparents < maxpar) {
                noderec* oldb = nodes[b];
                noderec* oldc = nodes[c];
                withparent(try1, oldb, c);
                if constexpr (Helped) costgiven = st ? &st->r[0] : nullptr;
                znodecost(try1, mode, bypass);
                int32_t ok = !nodefail;
                if (ok) {  // the second node is costed only if the first can be
                    withoutparent(try2, oldc, b);
                    if constexpr (Helped) costgiven = st ? &st->r[1] : nullptr;
                    znodecost(try2, mode, bypass);
                    ok = !nodefail;
                }
                failed = !ok;
                if (ok && metropolis((try1->nodecost - oldb->nodecost) + (try2->nodecost - oldc->nodecost))) {
                    accept(&try1, b);
                    accept(&try2, c);
                    chg1 = b;
                    chg2 = c;
                    revpos = i;
                    revs++;
                    link[b][c] = 0;
                    link[c][b] = arcbit;
                    order[i] = c;
                    order[i + 1] = b;
                    if constexpr (Spaced) {
                        place[c] = i;
                        place[b] = i + 1;
                    }
                    if (sampling) {
                        linkhist[b][c] += t;
                        linkhist[c][b] -= t;
                    }
                    changed = 1;
                } else {
                    frevs++;
                }
            }
        }
        if constexpr (Spaced) {
            if (mv.kind == 5) {
                int32_t lo = mv.x < mv.y ? mv.x : mv.y, hi = mv.x < mv.y ? mv.y : mv.x;
                int32_t c = order[lo], b = order[hi];
                int32_t ok = !(link[c][b] & conbit);
                if (ok && spacecons) {
                    for (int32_t p = lo + 1; p < hi && ok; p++) {
                        int32_t x = order[p];
                        ok = (link[c][x] | link[x][c] | link[b][x] | link[x][b]) == 0;
                    }
                } else if (ok) {
                    for (int32_t e = 0; e < 2 && ok; e++) {
                        int32_t v = e ? b : c;
                        for (int32_t t2 = partstart[v]; t2 < partstart[v + 1] && ok; t2++) {
                            int32_t w = partners[t2], pw = place[w];
                            ok = pw <= lo || pw >= hi || ((link[v][w] | link[w][v]) & arcbit) == 0;
                        }
                    }
                }
                int32_t exchange = 0;
                if (ok && !(link[c][b] & arcbit)) {
                    exchange = 1;
                    swaps++;
                } else if (ok && nodes[c]->nparents < maxpar) {
                    noderec* oldc = nodes[c];
                    noderec* oldb = nodes[b];
                    withparent(try1, oldc, b);
                    znodecost(try1, mode, bypass);
                    int32_t good = !nodefail;
                    if (good) {
                        withoutparent(try2, oldb, c);
                        znodecost(try2, mode, bypass);
                        good = !nodefail;
                    }
                    if (good && metropolis((try1->nodecost - oldc->nodecost) + (try2->nodecost - oldb->nodecost))) {
                        accept(&try1, c);
                        accept(&try2, b);
                        revs++;
                        link[c][b] = 0;
                        link[b][c] = arcbit;
                        if (sampling) {
                            linkhist[c][b] += t;
                            linkhist[b][c] -= t;
                        }
                        exchange = 1;
                        changed = 1;
                    } else {
                        frevs++;
                    }
                }
                if (exchange) {
                    order[lo] = b;
                    order[hi] = c;
                    place[b] = lo;
                    place[c] = hi;
                }
            }
            if (mv.kind == 4) shift(mv.x, mv.y, mode, sampling, t, &changed);
        }
        if constexpr (Helped) costgiven = nullptr;
        // The helpers assumed a refusal after a draw: from here they are wrong.
        if constexpr (Helped) {
            if (helping && (changed || failed)) {
                aheadpublish(t, chg1, chg2, revpos);
                blockpubs++;
            }
        }
        if (Helped && (t & 4095) == 0) {
            if (helping && blockpubs > 4096 / 32) {
                helping = 0;
                resume = t + 65536;
            } else if (!helping && t >= resume) {
                helping = 1;
                aheadrestart(t);
            }
            blockpubs = 0;
        }

        if (sampling) {
            if (changed) {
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
            for (int32_t i = 0; i < n; i++) c += nodes[i]->nodecost;
            for (int32_t i = 0; i < n; i++) ml += nodes[i]->nodemlcost;
            tcost = c;
            tmlcost = ml;
            if ((t & 131071) == 0) {
                // costs of ten digits and more would run together
                if (n >= spacefrom)
                    std::printf(" %.1lf", onenan(tcost));
                else
                    std::printf("%9.1lf", onenan(tcost));
                std::fflush(stdout);
                if ((t & 1048575) == 0) std::printf("\n");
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
    solvemute = 1;  // at most one "Solve failure" per run
    setarcprior();
    clearcache();  // cached costs belong to the previous arc prior
    int32_t cons = 0;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) {
            link[i][j] &= arcbit | conbit;
            cons |= link[i][j] & conbit;
        }
    spacecons = cons != 0;
    recalcnodes();
    avsnarcs = 0;
    swaps = adds = dels = revs = subs = add2s = del2s = 0;
    fadds = fdels = frevs = fsubs = fadd2s = fdel2s = 0;
    hits = misses = 0;
    int32_t inserted = 0;
    const int32_t n = nv;
    int32_t t;
    if (spaceon) {
        shiftscales = 1;
        while ((shiftmax << (shiftscales - 1)) < n && shiftscales < 20) shiftscales++;
        // Helpers replay the full walk's draws, so a walk on the space goes alone.
        spacecover();
        for (int32_t p = 0; p < n; p++) place[order[p]] = p;
        aheadbegin(count, mode);
        t = walk<false, true>(count, mode, &inserted);
    } else {
        aheadbegin(count, mode);
        t = aheadon() ? walk<true, false>(count, mode, &inserted) : walk<false, false>(count, mode, &inserted);
    }
    aheadend();
    avsnarcs = avsnarcs / count;
    if (sampling) {
        std::printf("\n");
        std::printf("%9d swaps%9d adds %9d dels %9d revs %9d subs\n", swaps, adds, dels, revs, subs);
        std::printf("        failed:%9d      %9d      %9d      %9d\n", fadds, fdels, frevs, fsubs);
        std::printf("               %9d add2 %9d del2\n", add2s, del2s);
        std::printf("        failed:%9d      %9d     \n", fadd2s, fdel2s);
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < n; j++)
                if (link[i][j] & arcbit) linkhist[i][j] += t;
    }
    tokeep(52);
    fromkeep(52);
    if (!(cripple & 2)) parc = (avsnarcs + 0.5) / (maxarc + 1);
    if (sampling) {
        std::printf("\n");
        if (bypass == 0) std::printf("Cache hit ratio %8.2lf percent\n", onenan(100.0 * hits / (double(hits) + double(misses))));
        std::printf("Inserted %4d MML Models,", inserted);
        trimkeep();
        std::printf(" kept%3d\n", numkept);
    }
    solvemute = 0;
}

}  // namespace velmor

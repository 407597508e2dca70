// sampler/ahead.cpp: the helper threads of the sampler.
//
// Publications. The sampler publishes at the start of a run and after every
// step whose outcome the helpers could not foresee (an accepted change, or a
// proposal that could not be costed). Publication p is a small record of what
// happened at its step: the step, the generator after it, the nodes whose
// parents changed and, for a reversal, the positions exchanged. A helper
// applies the records in turn to its own copy of the state, which it brings
// back to that step first by undoing the exchanges of order it walked past.
// Now and then (and at the start) the sampler also writes its whole state, for
// a helper that has fallen too far behind to follow the records.
//
// Slots. Step s is made by helper s % helpers into slot s % ring, and a helper
// never gets more than the ring ahead of the sampler's progress, so a slot has
// one writer and is never rewritten while the sampler may still read it. The
// slot's tag, stored last, says which publication and step it holds.
//
// Lines written on one processor and read on another are slow to move, so
// each shared word the sampler writes lives on a line of its own and is
// written as seldom as will do.
#include "sampler/ahead.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/state.h"
#include "model/data.h"
#include "network/links.h"
#include "sampler/random.h"
#include "sampler/space.h"

namespace velmor {

int32_t aheadthreads = 0;
// Below this the sampler's own steps are cheaper than handing them over.
int32_t aheadfrom = 40;
bool aheadpatient = false;

namespace {

constexpr int32_t lookahead = 256;  // most steps a helper runs ahead
constexpr int32_t catchup = 16;     // steps ahead of the sampler below which nothing is costed
constexpr int32_t nrecord = 256;    // publication records held
constexpr int32_t fullevery = 32;   // publications between whole states
constexpr int32_t recwords = 16;

// A publication record, as words: step and reversal position; generator;
// number of changed nodes; then per node its variable, number of parents and
// parents in 16 bits each.
static_assert(maxnv <= 1 << 16, "a record names variables in 16 bits");
struct alignas(64) record {
    std::atomic<uint64_t> seq{0};  // 2p + 2 once record p is complete
    uint64_t w[recwords];
};

struct alignas(64) wholestate {
    std::atomic<uint64_t> seq{0};
    std::vector<uint64_t> w;  // step, generator, order, parent sets (the publication is in seq)
};

// Set at the start of a run, before the helpers start, and only read while
// they run. Every group below fills whole lines of its own, so that what one
// processor writes never shares a line with what another reads.
struct alignas(64) runinfo {
    int32_t nhelp;       // helpers of this run; 0 when off
    int32_t n;           // variables
    int32_t ring;        // slots, a multiple of nhelp
    int32_t count;       // steps of the run
    int32_t mode;
    int32_t nwords;      // words of a parent set
    int32_t wholewords;  // words of a whole state
    aheadstep* steps;
    record* records;
    const uint64_t* conset;  // conset[b * nwords ..]: b's constrained predecessors
    costconst consts;
};
runinfo run;

template <class T>
struct alignas(64) alone {
    T v{};
};
alone<std::atomic<int32_t>> stopping;
alone<std::atomic<uint64_t>> latest;       // the latest publication
alone<std::atomic<uint64_t>> latestwhole;  // the publication of the latest whole state
alone<std::atomic<int32_t>> progress;      // the sampler has finished every step before this
alone<uint64_t> published;  // the sampler's count, over all runs
wholestate wholes[2];

std::unique_ptr<aheadstep[]> stepstore;
std::unique_ptr<record[]> recordstore;
std::vector<uint64_t> constore;
std::vector<std::thread> helpers;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// One turn of a wait that has lasted spins turns: a spin while it is short;
// then the processor is given up, since with more threads than processors
// the thread waited for may need this one; then sleeps, for a wait that long
// is for the sampler to take the helpers up again.
inline void waitturn(int32_t spins) {
    if (spins <= 1000)
        relax();
    else if (spins <= 20000)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

inline uint64_t tagof(uint64_t pub, int32_t s) { return (pub << 31) | uint64_t(uint32_t(s)); }

inline void put(uint64_t* w, uint64_t x) { std::atomic_ref<uint64_t>(*w).store(x, std::memory_order_relaxed); }
inline uint64_t get(uint64_t* w) { return std::atomic_ref<uint64_t>(*w).load(std::memory_order_relaxed); }

inline uint64_t pack2(int32_t a, int32_t b) { return uint64_t(uint32_t(a)) | (uint64_t(uint32_t(b)) << 32); }
inline int32_t low(uint64_t x) { return int32_t(uint32_t(x)); }
inline int32_t high(uint64_t x) { return int32_t(uint32_t(x >> 32)); }

// A helper's copy of the sampler's state, walked ahead on the path of
// refusals.
struct walker {
    int32_t t = 0;  // the last step walked
    int32_t gen[2] = {0, 0};
    std::vector<int32_t> order;
    std::vector<uint64_t> pset;  // pset[b * nwords ..]: b's parents
    std::vector<int32_t> np;
    std::vector<uint64_t> swaps;  // (step, position) of every exchange walked since the last record
    std::vector<uint64_t> buf;
    noderec rec{};
    const uint64_t* cons = nullptr;  // the helper's copy of conset
    costconst c{};

    uint64_t* setof(int32_t b) { return &pset[size_t(b) * size_t(run.nwords)]; }
    bool arc(int32_t p, int32_t b) const { return (pset[size_t(b) * size_t(run.nwords) + size_t(p / 64)] >> (p % 64)) & 1; }
    bool con(int32_t p, int32_t b) const { return (cons[size_t(b) * size_t(run.nwords) + size_t(p / 64)] >> (p % 64)) & 1; }

    // Takes the latest whole state; its publication, or 0 when it was being
    // replaced.
    uint64_t whole() {
        uint64_t p = latestwhole.v.load(std::memory_order_acquire);
        wholestate& ws = wholes[(p / fullevery) % 2];
        uint64_t s1 = ws.seq.load(std::memory_order_acquire);
        if (p == 0 || s1 != 2 * p + 2) return 0;
        buf.resize(size_t(run.wholewords));
        for (int32_t i = 0; i < run.wholewords; i++) buf[size_t(i)] = get(&ws.w[size_t(i)]);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (ws.seq.load(std::memory_order_relaxed) != s1) return 0;
        t = low(buf[0]);
        gen[0] = low(buf[1]);
        gen[1] = high(buf[1]);
        order.resize(size_t(run.n));
        for (int32_t i = 0; i < run.n; i++) order[size_t(i)] = int32_t(uint32_t(buf[2 + size_t(i) / 2] >> (32 * (i % 2))));
        size_t at = 2 + size_t(run.n + 1) / 2;
        pset.assign(buf.begin() + long(at), buf.begin() + long(at) + long(run.n) * run.nwords);
        np.assign(size_t(run.n), 0);
        for (int32_t b = 0; b < run.n; b++)
            for (int32_t w = 0; w < run.nwords; w++) np[size_t(b)] += std::popcount(setof(b)[w]);
        swaps.clear();
        return p;
    }

    // Applies record p; false when it is no longer held.
    bool apply(uint64_t p) {
        record& r = run.records[p % nrecord];
        uint64_t s1 = r.seq.load(std::memory_order_acquire);
        if (s1 != 2 * p + 2) return false;
        uint64_t w[recwords];
        for (int32_t i = 0; i < recwords; i++) w[i] = get(&r.w[i]);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (r.seq.load(std::memory_order_relaxed) != s1) return false;
        int32_t at = low(w[0]), revpos = high(w[0]);
        // Back to the end of step at - 1 on the path of refusals.
        while (!swaps.empty() && low(swaps.back()) >= at) {
            int32_t i = high(swaps.back());
            std::swap(order[size_t(i)], order[size_t(i) + 1]);
            swaps.pop_back();
        }
        while (t < at - 1) walk(t + 1, false, 0, false);
        int32_t nchg = low(w[2]);
        for (int32_t c = 0; c < nchg; c++) {
            const uint64_t* x = &w[3 + 4 * c];
            int32_t v = int32_t(x[0] & 0xFFFF), k = int32_t((x[0] >> 16) & 0xFFFF);
            uint64_t* set = setof(v);
            std::fill(set, set + run.nwords, uint64_t(0));
            for (int32_t j = 0; j < k; j++) {
                int32_t q = int32_t((x[1 + j / 4] >> (16 * (j % 4))) & 0xFFFF);
                set[q / 64] |= uint64_t(1) << (q % 64);
            }
            np[size_t(v)] = k;
        }
        if (revpos >= 0) std::swap(order[size_t(revpos)], order[size_t(revpos) + 1]);
        t = at;
        gen[0] = low(w[1]);
        gen[1] = high(w[1]);
        swaps.clear();
        return true;
    }

    // rec gets variable b with b's parents, p toggled (q too when q >= 0),
    // ascending.
    void build(int32_t b, int32_t p, int32_t q) {
        int32_t k = 0;
        const uint64_t* set = setof(b);
        for (int32_t w = 0; w < run.nwords; w++) {
            uint64_t x = set[w];
            if (p / 64 == w) x ^= uint64_t(1) << (p % 64);
            if (q >= 0 && q / 64 == w) x ^= uint64_t(1) << (q % 64);
            while (x) {
                rec.parents[k++] = w * 64 + std::countr_zero(x);
                x &= x - 1;
            }
        }
        rec.var = b;
        rec.nparents = k;
    }

    // Step s, the same choices as the sampler's; costed into its slot when
    // own, under publication pub.
    void walk(int32_t s, bool own, uint64_t pub, bool logswaps = true) {
        aheadstep* st = &run.steps[size_t(s % run.ring)];
        int32_t before[2] = {gen[0], gen[1]};
        movedraw mv;
        drawmove(gen, run.n, &mv);
        int32_t ncost = 0;
        auto cost = [&](int32_t b, int32_t x, int32_t y) {
            if (own) {
                build(b, x, y);
                costahead(&rec, run.mode, c, &st->r[ncost]);
            }
            ncost++;
        };
        if (mv.kind == 0) {
            int32_t c = order[size_t(std::min(mv.x, mv.y))];
            int32_t b = order[size_t(std::max(mv.x, mv.y))];
            if (arc(c, b) || np[size_t(b)] < maxpar) cost(b, c, -1);
        } else if (mv.kind == 1) {
            int32_t f = order[size_t(mv.z)], g = order[size_t(mv.x)], h = order[size_t(mv.y)];
            int32_t k = int32_t(arc(g, f)) + int32_t(arc(h, f));
            if (!(k == 0 && np[size_t(f)] > maxpar - 2)) cost(f, g, h);
        } else {
            int32_t i = mv.x;
            int32_t b = order[size_t(i)], c = order[size_t(i) + 1];
            if (!arc(b, c) && !con(b, c)) {
                order[size_t(i)] = c;
                order[size_t(i) + 1] = b;
                if (logswaps) swaps.push_back(pack2(s, i));
            } else if (!con(b, c) && np[size_t(b)] < maxpar) {
                cost(b, c, -1);
                cost(c, b, -1);
            }
        }
        if (own) {
            st->genbefore[0] = before[0];
            st->genbefore[1] = before[1];
            st->genafter[0] = gen[0];
            st->genafter[1] = gen[1];
            st->mv = mv;
        }
        if (ncost) myrandom(gen);  // the draw that refuses it
        if (own) st->tag.store(tagof(pub, s), std::memory_order_release);
        t = s;
    }
};

void helper(int32_t me) {
    walker wk;
    // The tables a costing reads, copied to memory of this thread's own
    // while the copies are small; larger ones are read where they are (only
    // their first and last lines can share one with anything written).
    const bool copy = run.n <= 512;
    const size_t nn = copy ? size_t(run.n) * size_t(run.n) : 0;
    std::vector<double> covstore(nn);
    std::vector<int32_t> keystore(nn), kkeystore(nn);
    std::vector<const double*> covrows(static_cast<size_t>(run.n));
    std::vector<const int32_t*> keyrows(static_cast<size_t>(run.n)), kkeyrows(static_cast<size_t>(run.n));
    wk.c = run.consts;
    if (copy) {
        for (int32_t i = 0; i < run.n; i++) {
            size_t at = size_t(i) * size_t(run.n);
            std::copy(run.consts.cov[i], run.consts.cov[i] + run.n, covstore.begin() + long(at));
            std::copy(run.consts.key[i], run.consts.key[i] + run.n, keystore.begin() + long(at));
            std::copy(run.consts.kkey[i], run.consts.kkey[i] + run.n, kkeystore.begin() + long(at));
            covrows[size_t(i)] = &covstore[at];
            keyrows[size_t(i)] = &keystore[at];
            kkeyrows[size_t(i)] = &kkeystore[at];
        }
        wk.c.cov = covrows.data();
        wk.c.key = keyrows.data();
        wk.c.kkey = kkeyrows.data();
    }
    std::vector<uint64_t> cons(run.conset, run.conset + size_t(run.n) * size_t(run.nwords));
    wk.cons = cons.data();
    wk.swaps.reserve(size_t(lookahead) * 4);
    uint64_t pub = 0;  // the publication wk is at; 0 none
    int32_t done = 0, idle = 0;
    while (!stopping.v.load(std::memory_order_relaxed)) {
        uint64_t p = latest.v.load(std::memory_order_acquire);
        if (p != pub) {
            if (pub == 0 || p - pub >= nrecord / 2) {
                pub = wk.whole();
                if (pub == 0) continue;
            }
            while (pub != 0 && pub < p)
                if (wk.apply(pub + 1))
                    pub++;
                else
                    pub = 0;  // overtaken: start again from a whole state
            continue;
        }
        int32_t s = wk.t + 1;
        // The sampler's progress is read only when it could hold the helper
        // back, or now and then.
        if (s >= done + lookahead - 32 || s < done + catchup + 32 || (s & 31) == 0)
            done = progress.v.load(std::memory_order_acquire);
        if (wk.t >= run.count || s >= done + lookahead) {
            // A sampler that has stopped using the helpers leaves them here.
            waitturn(++idle);
            continue;
        }
        idle = 0;
        // An exchange before the sampler's progress is never undone.
        if (wk.swaps.size() == wk.swaps.capacity()) {
            auto kept = std::remove_if(wk.swaps.begin(), wk.swaps.end(), [&](uint64_t x) { return low(x) < done; });
            wk.swaps.erase(kept, wk.swaps.end());
        }
        // A step the sampler will reach before its costing could is only walked.
        wk.walk(s, s % run.nhelp == me && (aheadpatient || s >= done + catchup), pub);
    }
}

void writewhole(uint64_t p, int32_t t) {
    wholestate& ws = wholes[(p / fullevery) % 2];
    ws.seq.store(2 * p + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    uint64_t* w = ws.w.data();
    put(&w[0], uint64_t(uint32_t(t)));
    put(&w[1], pack2(seed[0], seed[1]));
    for (int32_t i = 0; i < nv; i += 2) put(&w[2 + i / 2], pack2(order[i], i + 1 < nv ? order[i + 1] : 0));
    uint64_t* ps = w + 2 + (nv + 1) / 2;
    // Each set is built in its own words: only the sampler writes them, so
    // it may read back what it wrote.
    for (int32_t b = 0; b < nv; b++) {
        uint64_t* set = &ps[size_t(b) * size_t(run.nwords)];
        for (int32_t x = 0; x < run.nwords; x++) put(&set[x], 0);
        const noderec* nd = nodes[b];
        for (int32_t j = 0; j < nd->nparents; j++) {
            uint64_t* w = &set[nd->parents[j] / 64];
            put(w, get(w) | uint64_t(1) << (nd->parents[j] % 64));
        }
    }
    ws.seq.store(2 * p + 2, std::memory_order_release);
    latestwhole.v.store(p, std::memory_order_release);
}

}  // namespace

bool aheadon() { return run.nhelp > 0; }

void aheadbegin(int32_t count, int32_t mode) {
    run.nhelp = nv >= aheadfrom && nv >= 3 && !spaceon ? aheadthreads : 0;
    if (run.nhelp <= 0) {
        run.nhelp = 0;
        return;
    }
    costconsts(&run.consts);
    run.n = nv;
    run.count = count;
    run.mode = mode;
    run.nwords = (nv + 63) / 64;
    run.wholewords = 2 + (nv + 1) / 2 + nv * run.nwords;
    run.ring = run.nhelp * ((lookahead + run.nhelp - 1) / run.nhelp);
    stepstore = std::make_unique<aheadstep[]>(size_t(run.ring));
    run.steps = stepstore.get();
    for (int32_t i = 0; i < run.ring; i++) run.steps[i].tag.store(0, std::memory_order_relaxed);
    recordstore = std::make_unique<record[]>(nrecord);
    run.records = recordstore.get();
    for (wholestate& ws : wholes) {
        ws.seq.store(0, std::memory_order_relaxed);
        ws.w.assign(size_t(run.wholewords), 0);
    }
    constore.assign(size_t(nv) * size_t(run.nwords), 0);
    for (int32_t p = 0; p < nv; p++)
        for (int32_t b = 0; b < nv; b++)
            if (link[p][b] & conbit) constore[size_t(b) * size_t(run.nwords) + size_t(p / 64)] |= uint64_t(1) << (p % 64);
    run.conset = constore.data();
    stopping.v.store(0);
    progress.v.store(0);
    latestwhole.v.store(0);
    aheadrestart(0);  // the helpers hold nothing older
    helpers.clear();
    for (int32_t i = 0; i < run.nhelp; i++) helpers.emplace_back(helper, i);
}

void aheadend() {
    if (!run.nhelp) return;
    stopping.v.store(1);
    for (std::thread& h : helpers) h.join();
    helpers.clear();
    run.nhelp = 0;
}

void aheadrestart(int32_t t) {
    if (!run.nhelp) return;
    // A number that leaves one unused below it: a helper finds no record to
    // go on with and takes the whole state written with this one.
    published.v = (published.v / fullevery + 2) * fullevery - 1;
    aheadpublish(t, -1, -1, -1);
}

void aheadpublish(int32_t t, int32_t v1, int32_t v2, int32_t revpos) {
    if (!run.nhelp) return;
    uint64_t p = ++published.v;
    record& r = run.records[p % nrecord];
    r.seq.store(2 * p + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    put(&r.w[0], pack2(t, revpos));
    put(&r.w[1], pack2(seed[0], seed[1]));
    int32_t nchg = 0;
    for (int32_t v : {v1, v2}) {
        if (v < 0) continue;
        const noderec* nd = nodes[v];
        uint64_t x[4] = {uint64_t(uint32_t(v)) | (uint64_t(uint32_t(nd->nparents)) << 16), 0, 0, 0};
        for (int32_t j = 0; j < nd->nparents; j++) x[1 + j / 4] |= uint64_t(uint32_t(nd->parents[j])) << (16 * (j % 4));
        for (int32_t i = 0; i < 4; i++) put(&r.w[3 + 4 * nchg + i], x[i]);
        nchg++;
    }
    put(&r.w[2], uint64_t(uint32_t(nchg)));
    r.seq.store(2 * p + 2, std::memory_order_release);
    if (p % fullevery == 0) writewhole(p, t);
    latest.v.store(p, std::memory_order_release);
    progress.v.store(t + 1, std::memory_order_release);
}

const aheadstep* aheadat(int32_t t) {
    if ((t & 31) == 0) progress.v.store(t, std::memory_order_release);
    const aheadstep* st = &run.steps[size_t(t % run.ring)];
    // A line written by another processor takes long to come: fetch ahead,
    // and again nearer the time in case the helper was still writing it.
    for (int32_t ahead : {40, 8}) {
        const char* next = reinterpret_cast<const char*>(&run.steps[size_t((t + ahead) % run.ring)]);
        for (size_t at = 0; at < sizeof(aheadstep) / 2; at += 64) __builtin_prefetch(next + at);
    }
    const uint64_t want = tagof(published.v, t);
    if (aheadpatient && st->tag.load(std::memory_order_acquire) != want) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int32_t spins = 1; st->tag.load(std::memory_order_acquire) != want; spins++) {
            if (std::chrono::steady_clock::now() >= until) break;
            waitturn(std::min(spins, 20000));  // never the sleep: the helper's step is due
        }
    }
    if (st->tag.load(std::memory_order_acquire) != want) return nullptr;
    if (st->genbefore[0] != seed[0] || st->genbefore[1] != seed[1]) return nullptr;
    return st;
}

}  // namespace velmor

// model/memo.cpp: the regression memo.
//
// Buckets of four records, 512 bytes on a 512-byte boundary, so that a lookup
// reads four independent lines at once and a hit on few regressors needs no
// more. A new regression takes an empty record of its bucket, else the
// records in turn. What is evicted only costs time: a regression is always
// the same function of its key.
//
// The memo starts small and grows by linear hashing, one bucket split at a
// time, keeping three records stored for every two buckets in use (on the
// way about one record in thirteen is evicted, against one in eight at two a
// bucket). Lookups stay within the buckets in use, so a run touches only the
// memory its regressions need, up to the --memo megabytes reserved, and left
// untouched, at start-up.
#include "model/memo.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "model/data.h"

namespace velmor {

int32_t memomb = memodefault;
// Regressions on fewer parents are solved again: on the machines measured, a
// solve on up to five costs less than fetching a record from main memory.
int32_t memofrom = 6;
int64_t memowait = memowaitdefault;
int64_t memohits;
int64_t memomisses;

static_assert(sizeof(memorec) == 128, "two cache lines a record");

constexpr int32_t nway = 4;  // records a bucket
constexpr uint64_t memostart = 256;  // buckets in use after a clear: 128 KB

struct alignas(512) memobucket {
    memorec rec[nway];
};

static void* memoblock;       // the allocation behind memo
static memobucket* memo;      // the buckets, null when the memo is off
static uint64_t nbucket;      // buckets allocated, the most in use
static uint64_t nused;        // buckets in use: 2^level + split
static uint64_t level;        // 2^level <= nused < 2^(level+1)
static uint64_t split;        // the next bucket to split
static uint64_t stored;       // records stored since the last clear, evictions included
static int32_t memomade;      // megabytes memo was made for
static bool memoused;         // a record has been filled since the last clear
static uint32_t turn;         // victim among full records, in turn
static memobucket* lastbucket;  // where the last memofind missed
static uint64_t lastkey[2];
static uint64_t lasthash;
static int64_t sights;          // regressions met again since start-up, up to memowait

// Most regressions are met once only (annealing at a high temperature makes
// parent sets by the million): a list enters the memo when it comes the
// second time. A small table of bits in the processor's cache, one per hash
// value, remembers which lists came; it is cleared when a quarter is set, so
// that a bit stands for few lists.
constexpr uint32_t seenbits = uint32_t(1) << 19;
static uint64_t seen[seenbits / 64];
static uint32_t seencount;      // bits set since the last clear

static void clearseen() {
    std::memset(seen, 0, sizeof seen);
    seencount = 0;
}

// Back to the first buckets; those beyond them must be empty.
static void shrinkmemo() {
    nused = nbucket < memostart ? nbucket : memostart;
    level = 0;
    while ((uint64_t(2) << level) <= nused) level++;
    split = nused ? nused - (uint64_t(1) << level) : 0;
    stored = 0;
}

static void freememo() {
    std::free(memoblock);
    memoblock = nullptr;
    memo = nullptr;
    nbucket = 0;
    memomade = 0;
    shrinkmemo();
}

void allocmemo() {
    memohits = memomisses = 0;
    sights = 0;
    lastbucket = nullptr;
    clearseen();
    // Beyond memovars variables the keys cannot name them: no memo.
    const int32_t mb = nv > memovars ? 0 : memomb;
    if (mb == memomade) {
        clearmemo();
        return;
    }
    freememo();
    memoused = false;
    if (mb <= 0) return;
    uint64_t nb = (uint64_t(mb) << 20) / sizeof(memobucket);
    // calloc leaves the pages untouched until used (and nothing is used
    // before memowait), so the memory reserved costs nothing until the memo
    // grows into it; the buckets start on their boundary.
    const uint64_t huge = uint64_t(1) << 21;
    memoblock = std::calloc(size_t(nb * sizeof(memobucket) + huge), 1);
    if (!memoblock) return;
    uintptr_t a = (reinterpret_cast<uintptr_t>(memoblock) + huge - 1) & ~uintptr_t(huge - 1);
    memo = reinterpret_cast<memobucket*>(a);
    nbucket = nb;
    memomade = mb;
    shrinkmemo();
#ifdef MADV_HUGEPAGE
    // A large memo's lookups land anywhere in it: large pages spare most TLB
    // misses, and the memo grows into them 2 MB at a time.
    madvise(memo, size_t(nb * sizeof(memobucket)) & ~size_t(huge - 1), MADV_HUGEPAGE);
#endif
}

void clearmemo() {
    lastbucket = nullptr;
    clearseen();
    if (!memo || !memoused) return;
    for (uint64_t b = 0; b < nused; b++)
        for (memorec& r : memo[b].rec) r.key[0] = r.key[1] = 0;
    shrinkmemo();
    memoused = false;
}

// Appends the w low bits of x to the 128-bit key k at bit pos.
static inline void pack(uint64_t* k, int32_t& pos, uint64_t x, int32_t w) {
    if (pos >= 64) {
        k[1] |= x << (pos - 64);
    } else {
        k[0] |= x << pos;
        if (pos + w > 64) k[1] |= x >> (64 - pos);
    }
    pos += w;
}

// The key of v on list[0..n-1]: above the 3 flag bits, v in 11 bits, n in 4,
// then each regressor in 11 (absent ones 0): 128 bits in all.
static inline void keyof(int32_t v, int32_t n, const int32_t* list, uint64_t* k) {
    static_assert(3 + 11 + 4 + maxpar * 11 == 128, "the key fills two words");
    k[0] = k[1] = 0;
    int32_t pos = 3;
    pack(k, pos, uint64_t(uint32_t(v)), 11);
    pack(k, pos, uint64_t(uint32_t(n)), 4);
    for (int32_t j = 0; j < maxpar; j++) pack(k, pos, j < n ? uint64_t(uint32_t(list[j])) : 0, 11);
}

// Both words mixed through every bit, so that keys differing anywhere
// spread over the buckets (the flag bits are not part of k).
static inline uint64_t hashof(const uint64_t* k) {
    uint64_t h = (k[0] ^ (k[0] >> 31)) * 0x9E3779B97F4A7C15ull + k[1];
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 32)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// The bucket of hash h among those in use: its high word modulo 2^(level+1),
// or modulo 2^level where that bucket is not split yet. (The seen bits take
// the low word.)
static inline memobucket* bucketof(uint64_t h) {
    uint64_t i = (h >> 32) & ((uint64_t(2) << level) - 1);
    if (i >= nused) i -= uint64_t(1) << level;
    return &memo[i];
}

// One more bucket in use: the records of bucket split whose hash names the
// new one move there.
static void growmemo() {
    uint64_t top = uint64_t(1) << level;
    memobucket* from = &memo[split];
    memobucket* to = &memo[split + top];
    int32_t s = 0;
    for (memorec& r : from->rec) {
        if ((r.key[0] | r.key[1]) == 0) continue;
        uint64_t k[2] = {r.key[0] & ~memoflags, r.key[1]};
        if ((hashof(k) >> 32) & top) {
            to->rec[s++] = r;
            r.key[0] = r.key[1] = 0;
        }
    }
    nused++;
    if (++split == top) {
        split = 0;
        level++;
    }
}

memorec* memofind(int32_t v, int32_t n, const int32_t* list) {
    lastbucket = nullptr;
    if (!memo) return nullptr;
    uint64_t k[2];
    keyof(v, n, list, k);
    uint64_t h = hashof(k);
    uint32_t bit = uint32_t(h) & (seenbits - 1);
    uint64_t& word = seen[bit / 64];
    uint64_t mask = uint64_t(1) << (bit % 64);
    if (!(word & mask)) {
        // First sight (or its bit was cleared since): not looked for, not kept.
        word |= mask;
        if (++seencount == seenbits / 4) clearseen();
        return nullptr;
    }
    // Lookups land all over the buckets in use, each touching a page of its
    // own (on large pages, 2 MB): until regressions recur by the million,
    // solving them again costs less than the memory (G on 40 variables took
    // half as long again with the memo as without it).
    if (sights < memowait) {
        sights++;
        return nullptr;
    }
    memobucket* b = bucketof(h);
    for (memorec& r : b->rec)
        if ((r.key[0] & ~memoflags) == k[0] && r.key[1] == k[1]) {
            memohits++;
            return &r;
        }
    memomisses++;
    lastbucket = b;
    lastkey[0] = k[0];
    lastkey[1] = k[1];
    lasthash = h;
    return nullptr;
}

memorec* memoslot() {
    memobucket* b = lastbucket;
    if (!b) return nullptr;
    lastbucket = nullptr;
    // Growing here, before a record is handed out, keeps every record given
    // where it is until the next memoslot.
    if (2 * stored >= 3 * nused && nused < nbucket) {
        growmemo();
        b = bucketof(lasthash);
    }
    stored++;
    int32_t s = 0;
    while (s < nway && (b->rec[s].key[0] | b->rec[s].key[1]) != 0) s++;
    if (s == nway) s = int32_t(turn++ % nway);
    memorec* r = &b->rec[s];
    r->key[0] = lastkey[0];
    r->key[1] = lastkey[1];
    memoused = true;
    return r;
}

uint64_t memobuckets() { return nused; }

void memoput(memorec* r, uint64_t flags, int32_t n, const double* b, double det, double res, double lsig) {
    r->key[0] = (r->key[0] & ~memoflags) | flags;
    r->determ = det;
    r->resid = res;
    r->logsig = lsig;
    if (flags & memodone)
        for (int32_t j = 0; j < n; j++) r->coef[j] = b[j];
}

}  // namespace velmor

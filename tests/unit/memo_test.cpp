// The regression memo gives back exactly what a fresh solve leaves: every
// field of the node and every global, under any mode, arc prior, cripple bit
// and cache switch, failed solves included, through evictions.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "model/memo.h"
#include "model/nodecost.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "store/keep.h"
#include "store/tally.h"
#include "support/start.h"

using namespace velmor;

namespace {

struct memosetting {
    int32_t mb, from;
    int64_t wait = 0;  // memowait: at once, so that small problems use the memo
};

// Runs fn with the memo set so, from a fresh start-up on the file.
std::string withmemo(memosetting m, const std::string& data, const std::function<void()>& fn) {
    int32_t mb = memomb, from = memofrom;
    int64_t wait = memowait;
    memomb = m.mb;
    memofrom = m.from;
    memowait = m.wait;
    std::string out = captured([&] {
        starton(data);
        fn();
    });
    memomb = mb;
    memofrom = from;
    memowait = wait;
    return out;
}

void put(std::vector<uint64_t>& t, double x) { t.push_back(std::bit_cast<uint64_t>(x)); }
void put(std::vector<uint64_t>& t, int32_t x) { t.push_back(uint64_t(uint32_t(x))); }

// Every field of the node and every global a costing may write.
void snapshot(std::vector<uint64_t>& t, const noderec& n) {
    put(t, n.var);
    put(t, n.nparents);
    for (int32_t j = 0; j < maxpar; j++) {
        put(t, n.parents[j]);
        put(t, n.coef[j]);
        put(t, n.sigparents[j]);
        put(t, n.sigcoef[j]);
    }
    put(t, n.resvar);
    put(t, n.nsig);
    put(t, n.sigresvar);
    put(t, n.sigterm);
    put(t, n.skigterm);
    put(t, n.nodemlcost);
    put(t, n.nodecost);
    for (double x : {mlcost, mmlcost, sigmasq, logsig, determ, resid}) put(t, x);
    for (int32_t x : {hits, misses, nodefail}) put(t, x);
}

void snapshotcache(std::vector<uint64_t>& t) {
    for (int32_t i = 0; i < ncached; i++) {
        const cacherec& c = vcache[i];
        for (int32_t x : {c.var, c.nsig, c.sigterm, c.skigterm, c.parkey, c.parcheck}) put(t, x);
        put(t, c.nodecost);
        put(t, c.nodemlcost);
    }
}

noderec nodeof(int32_t v, std::vector<int32_t> ps) {
    noderec n;
    // Stale contents, so that a field left alone shows as well as one written.
    std::memset(&n, 0x5A, sizeof n);
    n.var = v;
    n.nparents = int32_t(ps.size());
    for (size_t j = 0; j < ps.size(); j++) n.parents[j] = ps[j];
    return n;
}

// The costings of the table under every setting, each set twice with the
// cache emptied between, so that the second is a cache miss and a memo hit.
std::vector<uint64_t> costings() {
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> sets = {
        {3, {0, 1}},                              // the parents of variable 4
        {7, {3, 5}},                              // of variable 8
        {7, {0, 1, 2, 3, 4, 5}},                  // some significant, some not
        {2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},     // ten parents
        {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},     // a copy among the parents
        {5, {0, 11}},                             // a copy pair: the pivots vanish
        {6, {3, 0, 11}},                          // the pair after another
        {4, {11, 1}},                             // order is part of the key
        {4, {1, 11}},
    };
    std::vector<uint64_t> t;
    hits = misses = 0;
    fitcache(ncache);
    std::memset(vcache, 0, sizeof(cacherec) * size_t(ncached));  // no leftovers of an earlier run
    for (int32_t crip : {0, 1, 2})
        for (double p : {0.5, 0.15})
            for (int32_t mode : {-1, 0, 1})
                for (int32_t nocache : {0, 1}) {
                    for (const auto& [v, ps] : sets)
                        for (int32_t again = 0; again < 2; again++) {
                            cripple = crip;
                            parc = p;
                            setarcprior();
                            // The second costing of the set misses the cache too.
                            if (again) clearcache();
                            noderec n = nodeof(v, ps);
                            std::string said = captured([&] { znodecost(&n, mode, nocache); });
                            t.push_back(said.size());
                            snapshot(t, n);
                        }
                    snapshotcache(t);
                    clearcache();
                }
    return t;
}

}  // namespace

TEST(Memo, HitLeavesWhatASolveLeaves) {
    std::vector<uint64_t> plain, memo, tiny;
    withmemo({0, 2}, "mm_twelve.txt", [&] { plain = costings(); });
    withmemo({8, 2}, "mm_twelve.txt", [&] {
        memo = costings();
        EXPECT_GT(memohits, 100);
    });
    // The least memo there is: most regressions are evicted before they return.
    withmemo({1, 2}, "mm_twelve.txt", [&] { tiny = costings(); });
    ASSERT_EQ(plain.size(), memo.size());
    for (size_t i = 0; i < plain.size(); i++) ASSERT_EQ(plain[i], memo[i]) << "word " << i;
    EXPECT_EQ(plain, tiny);
}

TEST(Memo, SearchRunsPrintAndEndTheSame) {
    // Annealing and sampling on nine variables, the cache on and then off.
    auto run = [](std::vector<uint64_t>& t) {
        buildorder();
        temp = 2;
        cook(200000, -1);
        temp = 1;
        resetkeep();
        samplesteps = 300000;
        cook(150000, 0);
        bypass = 1;
        cook(150000, 0);
        bypass = 0;
        for (int32_t i = 0; i < nv; i++) snapshot(t, *nodes[i]);
        for (double x : {tcost, tmlcost}) put(t, x);
        for (int32_t x : {sig1, skig1, seed[0], seed[1], numkept}) put(t, x);
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) put(t, linkhist[i][j]);
    };
    std::vector<uint64_t> a, b;
    std::string plain = withmemo({0, 2}, "ck_fan9.txt", [&] { run(a); });
    std::string memo = withmemo({1, 2}, "ck_fan9.txt", [&] {
        run(b);
        EXPECT_GT(memohits, 1000);
    });
    EXPECT_EQ(plain, memo);
    EXPECT_EQ(a, b);
}

TEST(Memo, KeysTellEveryListApart) {
    // Lists that differ in one regressor only, in the top bits, in the last
    // place, in order or in length, each with its own record.
    const std::vector<std::pair<int32_t, std::vector<int32_t>>> keys = {
        {1999, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},    {1999, {0, 1, 2, 3, 4, 5, 6, 7, 8, 1033}},
        {1999, {0, 1, 2, 3, 4, 5, 6, 7, 8, 1998}}, {975, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1999, {0, 1, 2, 3, 4, 5, 6, 7, 8}},       {1999, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, {1024, 1}},                            {0, {1, 1024}},
        {1024, {0, 1}},                            {0, {1, 2}},
    };
    int32_t mb = memomb;
    int64_t wait = memowait;
    memomb = 1;
    memowait = 0;
    allocmemo();
    for (size_t i = 0; i < keys.size(); i++) {
        const auto& [v, ps] = keys[i];
        ASSERT_EQ(memofind(v, int32_t(ps.size()), ps.data()), nullptr) << i;
        ASSERT_EQ(memofind(v, int32_t(ps.size()), ps.data()), nullptr) << i;  // kept from the second sight
        memorec* r = memoslot();
        ASSERT_NE(r, nullptr);
        memoput(r, memodone, int32_t(ps.size()), std::vector<double>(ps.size(), double(i)).data(), double(i), 1, 0);
    }
    for (size_t i = 0; i < keys.size(); i++) {
        const auto& [v, ps] = keys[i];
        const memorec* r = memofind(v, int32_t(ps.size()), ps.data());
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->determ, double(i));
        EXPECT_EQ(r->coef[0], double(i));
    }
    // Families of keys that share most bits, many to a bucket and evicting
    // one another: a lookup finds its own record or none.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> family;
    for (int32_t x = 9; x < 1998; x++) family.push_back({1998, {0, 1, 2, 3, 4, 5, 6, 7, 8, x}});
    for (int32_t x = 4; x < 1997; x += 7) family.push_back({1997, {0, 1, 2, 3, x}});  // across the two words
    for (int32_t n = 2; n <= maxpar; n++) {
        std::vector<int32_t> ps(size_t(n), 0);
        ps[0] = 1;
        ps[1] = 2;
        family.push_back({7, ps});
    }
    for (size_t i = 0; i < family.size(); i++) {
        const auto& [v, ps] = family[i];
        if (memofind(v, int32_t(ps.size()), ps.data()) || memofind(v, int32_t(ps.size()), ps.data())) continue;
        memoput(memoslot(), memodone, int32_t(ps.size()), std::vector<double>(ps.size(), 0.5).data(), double(i), 1, 0);
    }
    int32_t found = 0;
    for (size_t i = 0; i < family.size(); i++) {
        const auto& [v, ps] = family[i];
        const memorec* r = memofind(v, int32_t(ps.size()), ps.data());
        if (!r) continue;
        found++;
        EXPECT_EQ(r->determ, double(i)) << i;
    }
    EXPECT_GT(found, 1000);
    // A list met once is not kept.
    std::vector<int32_t> once = {5, 6};
    EXPECT_EQ(memofind(3, 2, once.data()), nullptr);
    EXPECT_EQ(memoslot(), nullptr);
    // Off: nothing is found and nothing stored.
    memomb = 0;
    allocmemo();
    EXPECT_EQ(memofind(0, 2, keys.back().second.data()), nullptr);
    EXPECT_EQ(memoslot(), nullptr);
    memomb = mb;
    memowait = wait;
    allocmemo();
}

TEST(Memo, GrowsWithWhatItHoldsUpToItsSize) {
    int32_t mb = memomb;
    int64_t wait = memowait;
    memowait = 0;
    // Distinct lists of six: variable i % 1999 on i / 1999 and five fixed ones.
    auto listof = [](int32_t i, std::vector<int32_t>& ps) {
        ps = {1999, 1998, 1997, 1996, 1995, i / 1999};
        return i % 1999;
    };
    auto store = [&](int32_t from, int32_t to) {
        std::vector<int32_t> ps;
        for (int32_t i = from; i < to; i++) {
            int32_t v = listof(i, ps);
            if (memofind(v, 6, ps.data()) || memofind(v, 6, ps.data())) continue;
            memoput(memoslot(), memodone, 6, std::vector<double>(6, double(i)).data(), double(i), 1, 0);
        }
    };
    auto found = [&](int32_t from, int32_t to) {
        std::vector<int32_t> ps;
        int32_t n = 0;
        for (int32_t i = from; i < to; i++) {
            int32_t v = listof(i, ps);
            const memorec* r = memofind(v, 6, ps.data());
            if (!r) continue;
            EXPECT_EQ(r->determ, double(i)) << i;  // its own record, wherever a split moved it
            n++;
        }
        return n;
    };
    memomb = 64;  // 131072 buckets
    allocmemo();
    uint64_t first = memobuckets();
    store(0, 200);
    EXPECT_EQ(memobuckets(), first);  // a few records grow nothing
    store(200, 40000);
    // Two buckets for three records: about 26700 buckets (13 MB of the 64),
    // and through thousands of splits most records are still there.
    EXPECT_GT(memobuckets(), 26000u);
    EXPECT_LT(memobuckets(), 27500u);
    EXPECT_GT(found(0, 40000), 35000);
    // Cleared, it starts small again and fills as before.
    clearmemo();
    EXPECT_EQ(memobuckets(), first);
    EXPECT_EQ(found(0, 40000), 0);
    store(0, 40000);
    EXPECT_GT(found(0, 40000), 35000);
    // At its size it grows no more; the records then evict one another.
    memomb = 1;  // 2048 buckets, 8192 records
    allocmemo();
    store(0, 40000);
    EXPECT_EQ(memobuckets(), 2048u);
    int32_t kept = found(0, 40000);
    EXPECT_GT(kept, 7000);
    EXPECT_LE(kept, 8192);
    memomb = mb;
    memowait = wait;
    allocmemo();
}

TEST(Memo, UsedOnlyOnceRegressionsHaveComeBackMemowaitTimes) {
    std::vector<int32_t> ps = {0, 1, 2, 3, 4, 5};
    int64_t wait = memowait;
    memowait = 3;
    allocmemo();
    // The first sight, then three more that are solved and not kept.
    for (int32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(memofind(9, 6, ps.data()), nullptr);
        EXPECT_EQ(memoslot(), nullptr);
    }
    EXPECT_EQ(memofind(9, 6, ps.data()), nullptr);
    memorec* r = memoslot();
    ASSERT_NE(r, nullptr);
    memoput(r, memodone, 6, std::vector<double>(6, 0.25).data(), 0.5, 1, 0);
    const memorec* back = memofind(9, 6, ps.data());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->determ, 0.5);
    // Start-up counts afresh.
    allocmemo();
    EXPECT_EQ(memofind(9, 6, ps.data()), nullptr);
    EXPECT_EQ(memofind(9, 6, ps.data()), nullptr);
    EXPECT_EQ(memoslot(), nullptr);
    memowait = wait;
    // A small problem's G at the default never reaches the memo.
    withmemo({memodefault, memofrom, memowaitdefault}, "ck_fan9.txt", [] {
        buildorder();
        temp = 2;
        cook(200000, -1);
        EXPECT_EQ(memohits + memomisses, 0);
    });
}

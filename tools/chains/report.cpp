// tools/chains/report.cpp: the table of arc posteriors and the summary of a
// merge.
#include "inner.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "../graph/cpdag.h"  // cpdagarcs: the best models are compared by class
#include "../graph/graph.h"

namespace velmor {

// steps must not be 0. A count of 250 in 1000 steps is 25 percent.
std::string chainspercent(int64_t count, int64_t steps) { return graphpercent(double(count) * 100.0 / double(steps)); }

// What the table and the summary say about one ordered pair.
struct pairstat {
    int32_t parent, child;
    double pooled;            // percent of all chains' steps
    double lo, hi;            // smallest and largest chain percentage
    size_t lochain, hichain;  // the chains (indexes) that have them
    std::string maxdiff;      // hi - lo as printed
};

// counts[k] belongs to m.chains[k]. Pooling weighs chains by their steps: 100 of 1000 and 900 of
// 3000 give lo 10, hi 30 and pooled 1000 of 4000, which is 25 and not the mean of 20.
static pairstat statof(const chainsmerge& m, int32_t i, int32_t j, const std::vector<int32_t>& counts) {
    pairstat s{i, j, 0, 0, 0, 0, 0, ""};
    int64_t count = 0, steps = 0;
    for (const chainrun& c : m.chains) steps += c.steps;
    for (size_t k = 0; k < m.chains.size(); k++) {
        const chainrun& c = m.chains[k];
        count += counts[k];
        double p = counts[k] * 100.0 / c.steps;
        // The first chain sets both ends, and the strict comparisons keep the earlier chain on a
        // tie.
        if (k == 0 || p < s.lo) s.lo = p, s.lochain = k;
        if (k == 0 || p > s.hi) s.hi = p, s.hichain = k;
    }
    s.pooled = double(count) * 100.0 / double(steps);
    // Rounded once from the exact difference, so it can differ slightly from subtracting the two
    // printed percentages.
    s.maxdiff = graphpercent(s.hi - s.lo);
    return s;
}

// Calls f(parent, child, counts) for the ordered pairs in order, counts
// holding each chain's tally: every pair with all, else only the pairs some
// chain sampled (the others are 0 in every chain). The chains' lists are
// walked side by side, so no nv x nv table is made.
template <class F>
static void eachpair(const chainsmerge& m, bool all, F f) {
    size_t k = m.chains.size();
    // at[c] is the place reached in chain c's list. The walk needs each list sorted by parent,
    // then child, without repeats, as chainstallies builds it.
    std::vector<size_t> at(k, 0);
    std::vector<int32_t> counts(k);
    // One number stands for a pair and sorts like the table: with 5 variables, parent 2 and child
    // 3 give 13, and 13 / 5 and 13 % 5 give them back. It is 64 bits wide because nv * nv can
    // exceed 32.
    int64_t nv = m.nv, next = 0;  // all: the next pair, parent * nv + child
    for (;;) {
        int64_t key = -1;
        if (all) {
            // With 3 variables the keys 0, 4 and 8 are skipped. Two such keys are never
            // neighbours, so one step is enough, and the end test has to come after it.
            if (next / nv == next % nv) next++;  // no arc i -> i
            if (next >= nv * nv) break;
            key = next++;
        } else {
            // Takes the smallest key any chain has next; key stays -1 once every list is used up.
            for (size_t c = 0; c < k; c++)
                if (at[c] < m.chains[c].hist.size()) {
                    const chaintally& t = m.chains[c].hist[at[c]];
                    int64_t here = t.parent * nv + t.child;
                    if (key < 0 || here < key) key = here;
                }
            if (key < 0) break;
        }
        for (size_t c = 0; c < k; c++) {
            const std::vector<chaintally>& h = m.chains[c].hist;
            counts[c] = 0;
            // Only chains whose next entry is this pair move on; the others count 0 and keep their
            // place. Moving all of them would lose tallies.
            if (at[c] < h.size() && h[at[c]].parent * nv + h[at[c]].child == key) counts[c] = h[at[c]++].count;
        }
        // counts is filled anew for the next pair, so f must copy it if it wants to keep it.
        f(int32_t(key / nv), int32_t(key % nv), counts);
    }
}

// hist is indexed by parent, then child. Going row by row gives the order eachpair relies on, and
// leaving out zeros keeps the lists short.
std::vector<chaintally> chainstallies(int32_t nv, int32_t* const* hist) {
    std::vector<chaintally> t;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (j != i && hist[i][j] > 0) t.push_back({i, j, hist[i][j]});
    return t;
}

std::string chainstable(const chainsmerge& m) {
    std::string s = "parent\tchild";
    for (const chainrun& c : m.chains) s += "\tchain" + std::to_string(c.chain);
    s += "\tpooled\tmaxdiff\n";
    // Without sparse every ordered pair gets a row, also those no chain sampled.
    eachpair(m, !m.sparse, [&](int32_t i, int32_t j, const std::vector<int32_t>& counts) {
        pairstat p = statof(m, i, j, counts);
        s += graphfield(m.names[size_t(i)]) + "\t" + graphfield(m.names[size_t(j)]);
        for (size_t c = 0; c < m.chains.size(); c++)
            s.append("\t").append(chainspercent(counts[c], m.chains[c].steps));
        s.append("\t").append(graphpercent(p.pooled)).append("\t").append(p.maxdiff).append("\n");
    });
    return s;
}

static std::string arcname(const chainsmerge& m, int32_t parent, int32_t child) {
    return graphfield(m.names[size_t(parent)]) + " -> " + graphfield(m.names[size_t(child)]);
}

// A best final model: its size, then a line per child with its parents
// (parted by semicolons, since names may hold commas), in velmor's order.
static std::string graphtext(const chainsmerge& m, const chainrun& c, const std::string& indent) {
    // A chain without a final model is told apart from one whose model has no arcs, which prints
    // "0 arcs".
    if (!c.hasbest) return "no final model\n";
    std::string s = std::to_string(c.best.size()) + (c.best.size() == 1 ? " arc" : " arcs") +
                    (c.best.empty() ? "\n" : ":\n");
    for (size_t a = 0; a < c.best.size(); a++) {
        // Comparing neighbours works only while the arcs of one child stand together in best. The
        // arcs A to C, B to C and C to D print as "C <- A; B" and "D <- C".
        bool first = a == 0 || c.best[a - 1].second != c.best[a].second;
        bool last = a + 1 == c.best.size() || c.best[a + 1].second != c.best[a].second;
        if (first) s += indent + graphfield(m.names[size_t(c.best[a].second)]) + " <- ";
        else s += "; ";
        s += graphfield(m.names[size_t(c.best[a].first)]);
        if (last) s += "\n";
    }
    return s;
}

// The class of a chain's best final model: each edge as (lower, higher
// variable, 1 compelled up, 2 compelled down, 3 undirected), sorted.
static std::vector<std::array<int32_t, 3>> classkey(const chainsmerge& m, const chainrun& c) {
    std::vector<int32_t> pa, ch;
    for (const auto& a : c.best) pa.push_back(a.first), ch.push_back(a.second);
    std::vector<uint8_t> comp;
    // When cpdagarcs fails, comp is not used and every arc keeps its direction, so only chains
    // with the very same graph then share a key.
    bool ok = cpdagarcs(m.nv, pa, ch, &comp);
    std::vector<std::array<int32_t, 3>> key;
    for (size_t a = 0; a < pa.size(); a++) {
        bool up = pa[a] < ch[a];
        // A compelled arc from 5 to 2 becomes (2, 5, 2). An arc that is not compelled becomes (2,
        // 5, 3) whichever way it points, which makes two graphs of one class equal.
        int32_t mark = ok && !comp[a] ? 3 : up ? 1 : 2;
        key.push_back({up ? pa[a] : ch[a], up ? ch[a] : pa[a], mark});
    }
    // Sorted so that the order of the arcs in best does not matter when keys are compared.
    std::sort(key.begin(), key.end());
    return key;
}

// Needs at least one chain, since the first is read without a test. *disagree is set in every
// case.
std::string chainssummary(const chainsmerge& m, bool* disagree) {
    size_t k = m.chains.size();
    std::string s = "velmor-chains: " + std::to_string(k) + (k == 1 ? " chain" : " chains") + " on data.txt (" +
                    std::to_string(m.nv) + " variables, " + std::to_string(m.nc) + " cases)\n";
    if (m.asked > int32_t(k)) {
        s += "Partial: merged " + std::to_string(k) + " of " + std::to_string(m.asked) + " chains; no record of chain";
        std::string which;
        int32_t missing = 0;
        // Walks the chain numbers beside the merged chains, which must be in rising order. With 5
        // asked and 1, 2 and 4 merged, which becomes " 3, 5" and missing 2, hence "chains 3, 5".
        for (int32_t c = 1, at = 0; c <= m.asked; c++) {
            if (size_t(at) < k && m.chains[size_t(at)].chain == c) {
                at++;
                continue;
            }
            which += (missing++ ? ", " : " ") + std::to_string(c);
        }
        s += (missing == 1 ? "" : "s") + which + "\n";
    }
    int32_t lo = m.chains[0].steps, hi = lo;
    bool consecutive = true;
    for (size_t c = 0; c < k; c++) {
        lo = std::min(lo, m.chains[c].steps);
        hi = std::max(hi, m.chains[c].steps);
        // Compared in 64 bits, so that a seed of 0 after the largest 32-bit seed does not pass for
        // the next one.
        if (c && uint64_t(m.chains[c].seed) != uint64_t(m.chains[c - 1].seed) + 1) consecutive = false;
    }
    s += "Sampling steps: " + std::to_string(lo) + (lo == hi ? (k == 1 ? "" : " each") : " to " + std::to_string(hi));
    if (k == 1) s += "; seed " + std::to_string(m.chains[0].seed) + "\n";
    else if (consecutive)
        s += "; seeds " + std::to_string(m.chains[0].seed) + " to " + std::to_string(m.chains[k - 1].seed) + "\n";
    else {
        s += "; seeds";
        for (const chainrun& c : m.chains) s += std::string(" ") + std::to_string(c.seed);
        s += "\n";
    }
    s += "Arc posteriors, in arcs.tsv: percent of each chain's sampling steps with the arc\n"
         "(as velmor's h prints them), pooled over all chains, largest difference.\n";
    if (m.sparse)
        s += "arcs.tsv lists only the pairs some chain sampled; every other pair is 0.0 in\n"
             "every chain.\n";

    // A pair no chain sampled differs by 0 and cannot be the largest
    // difference before a sampled one, so the sampled pairs decide.
    std::string limit = graphpercent(m.threshold);
    std::vector<pairstat> over;
    std::vector<std::vector<int32_t>> overcounts;
    // When no chain sampled any pair, top keeps this zero difference and no arc is named below.
    pairstat top{0, 0, 0, 0, 0, 0, 0, graphpercent(0)};
    bool first = true;
    eachpair(m, false, [&](int32_t i, int32_t j, const std::vector<int32_t>& counts) {
        pairstat p = statof(m, i, j, counts);
        if (first || p.hi - p.lo > top.hi - top.lo) top = p;
        first = false;
        // The printed, rounded difference is tested, so the verdict matches what arcs.tsv shows:
        // if 5.04 prints as 5.0, a threshold of 5 does not count it. over and overcounts grow
        // together and share their indexes.
        if (std::strtod(p.maxdiff.c_str(), nullptr) > m.threshold) over.push_back(p), overcounts.push_back(counts);
    });
    // Ordered pairs without the diagonal: 10 variables have 90.
    int64_t pairs = int64_t(m.nv) * (m.nv - 1);
    *disagree = !over.empty();
    if (k == 1) {
        s += "Only one chain: nothing to compare it with (run two or more).\n";
    } else {
        s += "Largest difference between two chains: " + top.maxdiff + " points";
        if (top.hi > top.lo)
            s += ", on " + arcname(m, top.parent, top.child) + " (chain " +
                 std::to_string(m.chains[top.lochain].chain) + " " + graphpercent(top.lo) + ", chain " +
                 std::to_string(m.chains[top.hichain].chain) + " " + graphpercent(top.hi) + ")";
        s += "\n";
        if (over.empty()) {
            s += "No arc differs by more than " + limit + " points between two chains: the chains agree.\n";
        } else {
            s += std::to_string(over.size()) + " of " + std::to_string(pairs) +
                 (over.size() == 1 ? " arcs differs by more than " : " arcs differ by more than ") + limit + " points between two chains: the chains DISAGREE.\n";
            // Indexes are sorted rather than the pairs, so overcounts[r] still belongs to over[r].
            // The stable sort leaves equal differences in table order.
            std::vector<size_t> rank(over.size());
            for (size_t r = 0; r < rank.size(); r++) rank[r] = r;
            std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
                return over[a].hi - over[a].lo > over[b].hi - over[b].lo;
            });
            // A negative shown lists every pair; 0 lists none and leaves only the line that counts
            // the rest.
            if (m.shown >= 0 && rank.size() > size_t(m.shown)) rank.resize(size_t(m.shown));
            for (size_t r : rank) {
                const pairstat& p = over[r];
                s += "  " + arcname(m, p.parent, p.child) + ": maxdiff " + p.maxdiff + ", pooled " +
                     graphpercent(p.pooled) + "; per chain:";
                for (size_t c = 0; c < k; c++)
                    s.append(" ").append(chainspercent(overcounts[r][c], m.chains[c].steps));
                s += "\n";
            }
            // With 12 pairs over the limit and 10 shown, this says 2 more.
            if (rank.size() < over.size())
                s += "  and " + std::to_string(over.size() - rank.size()) + " more (arcs.tsv has every arc)\n";
        }
    }

    // Chains grouped by the equivalence class of their best final model,
    // first appearance first: graphs that differ only in directions the data
    // cannot tell are one finding.
    std::vector<std::vector<size_t>> groups;
    std::vector<std::vector<std::array<int32_t, 3>>> keys;
    for (size_t c = 0; c < k; c++) keys.push_back(classkey(m, m.chains[c]));
    size_t dags = 0;  // different graphs among the groups' members, summed
    for (size_t c = 0; c < k; c++) {
        bool placed = false;
        for (std::vector<size_t>& g : groups) {
            const chainrun& o = m.chains[g[0]];
            // Comparing with the first member is enough, as all members of a group have equal
            // keys. hasbest is compared too, because a missing model and one without arcs both
            // have an empty key.
            if (o.hasbest == m.chains[c].hasbest && keys[g[0]] == keys[c]) {
                g.push_back(c);
                placed = true;
                break;
            }
        }
        if (!placed) groups.push_back({c});
    }
    std::vector<size_t> graphs;  // for each group, its different graphs
    for (const std::vector<size_t>& g : groups) {
        size_t n = 0;
        for (size_t a = 0; a < g.size(); a++) {
            bool seen = false;
            // Counts a graph only where it first appears in the group: the graphs X, Y, X make 2.
            for (size_t b = 0; b < a && !seen; b++) seen = m.chains[g[a]].best == m.chains[g[b]].best;
            n += !seen;
        }
        graphs.push_back(n);
        dags += n;
    }
    // One group with one graph also covers a single chain.
    if (groups.size() == 1 && dags == 1) {
        s += std::string("Best final model (velmor's n 1): ") + (k == 1 ? "" : "the same graph in every chain, ") +
             graphtext(m, m.chains[0], "  ");
    } else if (groups.size() == 1) {
        s += "Best final model (velmor's n 1): the same equivalence class in every chain, " + std::to_string(dags) +
             " graphs that differ only in directions the data cannot tell; chain " +
             std::to_string(m.chains[0].chain) + "'s has " + graphtext(m, m.chains[0], "  ");
    } else {
        // Every group has at least one graph, so equal totals mean exactly one in each, and the
        // groups can simply be called graphs.
        s += "Best final models (velmor's n 1): " + std::to_string(groups.size()) +
             (dags == groups.size() ? " different graphs\n" : " different equivalence classes\n");
        for (size_t gi = 0; gi < groups.size(); gi++) {
            const std::vector<size_t>& g = groups[gi];
            s += g.size() == 1 ? "  chain" : "  chains";
            for (size_t c : g) s.append(" ").append(std::to_string(m.chains[c].chain));
            // Only the first member's graph is printed, so the line says whose it is when the
            // group has several.
            if (graphs[gi] > 1)
                s += " (" + std::to_string(graphs[gi]) + " graphs of the class), chain " +
                     std::to_string(m.chains[g[0]].chain) + "'s";
            s += ": " + graphtext(m, m.chains[g[0]], "    ");
        }
    }
    // Only arc differences above the threshold bring this warning; different best models alone do
    // not.
    if (*disagree)
        s += "Chains that disagree have not all found the same posterior: do not trust their\n"
             "arc posteriors yet; sample longer (velmor-chains more DIR) or on more data.\n";
    return s;
}

}  // namespace velmor

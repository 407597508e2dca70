/*
 * Finds the class by backtracking. bruteclass builds the skeleton and a list of its edges, then
 * walk sets one arc at a time in the shared matrix cur, lets fits cut a branch early, and merges
 * each full assignment that acyclic accepts into out. walk clears its arc after the recursion, so
 * each level gets cur back as it left it.
 */
#include "support/brute.h"

#include <cstddef>
#include <utility>

namespace velmor {

namespace {
struct brute {
    int32_t nv;
    std::vector<uint8_t> dag, adj, cur, out;
    std::vector<std::pair<int32_t, int32_t>> edges;
};
}  // namespace

static bool at(const std::vector<uint8_t>& g, int32_t nv, int32_t i, int32_t j) {
    return g[size_t(i) * size_t(nv) + size_t(j)] != 0;
}

// a -> c <- b with a and b apart in g.
static bool vee(const brute& b, const std::vector<uint8_t>& g, int32_t a, int32_t c, int32_t d) {
    // Apart is judged by the skeleton adj even when g is cur, where an edge not yet oriented would
    // look like a missing one.
    return a != d && at(g, b.nv, a, c) && at(g, b.nv, d, c) && !at(b.adj, b.nv, a, d);
}

// Whether the arcs set so far agree with dag's v-structures at c.
static bool fits(const brute& b, int32_t c) {
    for (int32_t a = 0; a < b.nv; a++)
        for (int32_t d = a + 1; d < b.nv; d++) {
            if (vee(b, b.cur, a, c, d) && !vee(b, b.dag, a, c, d)) return false;
            // dag's v-structure broken once one of its arcs points out of c
            if (vee(b, b.dag, a, c, d) && (at(b.cur, b.nv, c, a) || at(b.cur, b.nv, c, d))) return false;
        }
    return true;
}

static bool acyclic(const brute& b) {
    std::vector<int32_t> indeg(size_t(b.nv), 0), todo;
    for (int32_t i = 0; i < b.nv; i++)
        for (int32_t j = 0; j < b.nv; j++)
            if (at(b.cur, b.nv, i, j)) indeg[size_t(j)]++;
    for (int32_t v = 0; v < b.nv; v++)
        if (indeg[size_t(v)] == 0) todo.push_back(v);
    int32_t seen = 0;
    while (!todo.empty()) {
        int32_t v = todo.back();
        todo.pop_back();
        seen++;
        for (int32_t j = 0; j < b.nv; j++)
            if (at(b.cur, b.nv, v, j) && --indeg[size_t(j)] == 0) todo.push_back(j);
    }
    // Nodes on a cycle, or reached from one, keep a positive in-degree and are not counted, so
    // seen falls short of nv.
    return seen == b.nv;
}

static void walk(brute& b, size_t k) {
    if (k == b.edges.size()) {
        if (!acyclic(b)) return;
        for (size_t x = 0; x < b.cur.size(); x++)
            if (b.cur[x]) b.out[x] = 1;
        return;
    }
    auto [i, j] = b.edges[k];
    for (int32_t way = 0; way < 2; way++) {
        int32_t p = way ? j : i, c = way ? i : j;
        b.cur[size_t(p) * size_t(b.nv) + size_t(c)] = 1;
        // The new arc can complete a v-structure at its head c or break one at its tail p, so no
        // other node needs a new check.
        if (fits(b, c) && fits(b, p)) walk(b, k + 1);
        b.cur[size_t(p) * size_t(b.nv) + size_t(c)] = 0;
    }
}

std::vector<uint8_t> bruteclass(int32_t nv, const std::vector<uint8_t>& dag) {
    brute b{nv, dag, std::vector<uint8_t>(dag.size(), 0), std::vector<uint8_t>(dag.size(), 0),
            std::vector<uint8_t>(dag.size(), 0), {}};
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (at(dag, nv, i, j)) {
                b.adj[size_t(i) * size_t(nv) + size_t(j)] = b.adj[size_t(j) * size_t(nv) + size_t(i)] = 1;
                b.edges.push_back({i < j ? i : j, i < j ? j : i});
            }
    walk(b, 0);
    return b.out;
}

}  // namespace velmor

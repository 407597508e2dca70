// tools/graph/cpdag.h: the Markov equivalence class of a DAG (its completed
// partially directed graph) and the structural comparison of two graphs.
// Both work over adjacency lists, so thousands of variables are quick.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor {

// dag: nv*nv bytes, dag[i*nv + j] != 0 for the arc i -> j (0-based).
// The result: nv*nv bytes; c[i*nv+j] = 1 and c[j*nv+i] = 0 for a compelled
// arc i -> j, both 1 for an undirected (reversible) edge. A graph with a
// cycle (or an arc i -> i) has no class: the result is then empty.
std::vector<uint8_t> cpdag(int32_t nv, const std::vector<uint8_t>& dag);

// The same over arc lists: parent[k] -> child[k]. compelled[k] is set to 1
// for a compelled arc and 0 for a reversible one. Returns false, leaving
// compelled empty, for a cycle, an arc i -> i, a repeated arc or a variable
// out of range.
bool cpdagarcs(int32_t nv, const std::vector<int32_t>& parent, const std::vector<int32_t>& child,
               std::vector<uint8_t>* compelled);

// The comparison of a model with the true graph. An edge is an unordered pair
// joined by an arc either way; the truth has T arcs.
//   arcs      arcs of the model
//   tp        model arcs that are in the truth with the same direction
//   rev       model arcs whose reverse is in the truth
//   fp        model arcs between a pair the truth does not join
//   fn        truth arcs between a pair the model does not join
//             (so arcs = tp + rev + fp and T = tp + rev + fn)
//   shd       DAG structural Hamming distance: fp + fn + rev, a reversal counting 1
//   skelshd   skeleton distance: edges in one skeleton and not the other, fp + fn
//   cpdagshd  the distance of the two classes: pairs whose marks differ in the
//             two CPDAGs (joined in one only, or joined but not both by the same
//             directed arc or both undirected); -1 when either graph has a cycle
//   skelprec  (tp + rev) / arcs      skelrec  (tp + rev) / T
//   arcprec   tp / arcs              arcrec   tp / T
// A ratio with a denominator of 0 is NaN. Both graphs are nv*nv bytes as for
// cpdag; other sizes give every count -1.
struct graphcmp {
    int32_t arcs, tp, fp, fn, rev, shd, skelshd, cpdagshd;
    double skelprec, skelrec, arcprec, arcrec;
};
graphcmp graphcompare(int32_t nv, const std::vector<uint8_t>& truth, const std::vector<uint8_t>& model);

}  // namespace velmor

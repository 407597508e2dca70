// model/nodecost.h: the cost of one node given its parents, and its cache.
#pragma once
#include <cstdint>
#include <vector>
#include "base/shared.h"

namespace velmor {

extern noderec** nodes;     // nodes[i]: the current model's node of variable i
extern noderec* nodebank;   // nv + 2 records: the nodes and two scratch records
extern noderec* try1;       // scratch record for a node with a parent added
extern noderec* try2;       // scratch record for a node with a parent removed
extern int32_t** key;       // nv x nv random words for signatures and cache keys
extern int32_t** kkey;      // the same, symmetric: skeleton signatures
extern cacherec vcache[ncache];  // 8192 buckets of two entries
extern int32_t mix;         // 0xA5A5A5A5, mixed into the cache check word
extern int32_t bypass;      // 1: the sampler does not use the cache
extern int32_t hits;        // cache hits of the last sampling run
extern int32_t misses;      // cache misses of the last sampling run
extern double mlcost;       // ML cost of the latest solve or node
extern double mmlcost;      // MML cost of the node last costed
extern double sigmasq;      // residual variance of the latest solve
extern double logsig;       // 0.5 ln sigmasq
extern double determ;       // determinant of the latest solve; 0 after a failure
extern double resid;        // residual variance of the latest solve

// A parent set that cannot be costed (collinear parents, or a residual
// variance that is not positive and finite) sets nodefail and says nothing;
// callers read it right after znodecost, refuse the set, and tell the user
// with saysolvefail where the failure is to be told.
extern int32_t nodefail;    // 1: the node last costed has no valid cost
extern int64_t solvefails;  // solves failed since start-up
void saysolvefail();        // the message of a failed solve
void saysolvefails(int32_t n);  // that n times

// Everything a costing without the cache leaves: the node's fields and the
// program-wide results (mlcost and mmlcost are the node's two costs), for
// the variable and parents it was made for.
struct costresult {
    int32_t var, nparents, nsig, failed;
    int32_t sigterm, skigterm;
    int32_t parents[maxpar];
    int32_t sigparents[maxpar];
    double nodecost, nodemlcost, resvar, sigresvar;
    double determ, resid, sigmasq, logsig;
    double coef[maxpar], sigcoef[maxpar];
};

// The constants of the cost, each a program-wide double of that name: listed
// here once for the record below, its filling and the costing's two views
// (nodecost.cpp), so that a constant added cannot be missed in one of them.
#define VELMOR_COSTCONSTS(X) \
    X(mincosq) X(ralfsq) X(hlg2pi) X(logalf) X(hlgnc) X(hlg2nc) X(darccost) X(rnc) X(nullmlcost)

// What a costing reads besides the node: the correlations, the keys and the
// constants of the cost, as costconsts finds them in the program now. A
// helper thread may point the tables at copies of its own.
struct costconst {
    const double* const* cov;
    const int32_t* const* key;
    const int32_t* const* kkey;
#define VELMOR_MEMBER(name) double name;
    VELMOR_COSTCONSTS(VELMOR_MEMBER)
#undef VELMOR_MEMBER
    double halflnpie[maxpar + 1];
};
void costconsts(costconst* c);

// Costs a node with at least one parent as znodecost(node, mode, 1) would,
// into node and r, reading only c and touching nothing program-wide: no
// memo, no message, no result variable. Safe on another thread.
void costahead(noderec* node, int32_t mode, const costconst& c, costresult* r);
// When set, a cache miss (or a costing without the cache) of the same
// variable and parents takes this result instead of solving: every field,
// result and cache entry comes out as the solve would leave it.
extern const costresult* costgiven;

void zsolve(int32_t v, int32_t n, const int32_t* list, double* b);
void znodecost(noderec* node, int32_t mode, int32_t nocache);
void zprintnode(const noderec* node);
void clearcache();          // marks every cache entry empty
void znullcost();           // sets nullmlcost and nullmmlcost

// Allocates nodes, nodebank, key and kkey for nv variables (start-up).
void allocnodes();
void allockeys();

}  // namespace velmor

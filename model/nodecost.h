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
extern cacherec* vcache;    // buckets of two entries: ncache entries unless fitcache says more
extern int32_t ncached;     // entries of vcache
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

void zsolve(int32_t v, int32_t n, const int32_t* list, double* b);
void znodecost(noderec* node, int32_t mode, int32_t nocache);
// znodecost with node->parkey and node->parcheck already those of its
// parents: the sampler carries them from the node it changes, a key read or
// two a step instead of one for every parent.
void znodecostkeyed(noderec* node, int32_t mode, int32_t nocache);
void zprintnode(const noderec* node);
void clearcache();          // marks every cache entry empty
// A cache of at least want entries (a power of two, ncache at least),
// emptied.
void fitcache(int32_t want);
void znullcost();           // sets nullmlcost and nullmmlcost

// Allocates nodes, nodebank, key and kkey for nv variables (start-up).
void allocnodes();
void allockeys();

}  // namespace velmor

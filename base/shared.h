// base/shared.h: the records every subsystem shares and the program-wide
// scalars that every module reads. The scalars are defined in base/state.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

namespace velmor {

constexpr int32_t maxpar = 10;     // most parents a node may have
constexpr int32_t nkeep = 53;      // kept-model entries: 0..49 ordinary, 50..52 special
constexpr int32_t nordinary = 50;  // ordinary kept entries
constexpr int32_t tabsize = 65536; // cells of each sample table
constexpr int32_t ncache = 16384;  // node-cost cache entries

// One variable's node of a model.
struct noderec {
    int32_t var;                  // variable described, 0..nv-1
    int32_t nparents;             // number of parents, 0..10
    int32_t parents[maxpar];      // parents, ascending (file order in a work model)
    double coef[maxpar];          // coefficients of the regression on all parents
    double resvar;                // residual variance; 0 after a cache hit
    int32_t nsig;                 // number of significant parents
    int32_t sigparents[maxpar];   // significant parents, in parent order
    double sigcoef[maxpar];       // coefficients of the regression on the significant parents
    double sigresvar;             // residual variance of that regression
    int32_t sigterm;              // share of sig1: wrapping sum of key[var][p]
    int32_t skigterm;             // share of skig1: wrapping sum of kkey[var][p]
    double nodemlcost;            // ML cost on the significant parents; -1 in annealing mode
    double nodecost;              // MML cost with all parents, arc prior share included
    uint32_t parkey;              // the cache's key of the parents (as cacherec), set by znodecost
    uint32_t parcheck;
};

// One entry of the node-cost cache.
struct cacherec {
    int32_t var;       // variable, -1 for an empty entry
    int32_t nsig;      // significant parents
    int32_t sigterm;   // as in noderec
    int32_t skigterm;  // as in noderec
    int32_t parkey;    // wrapping sum of key[var][p] over the parents
    int32_t parcheck;  // wrapping sum of key[var][p] ^ mix over the parents
    double nodecost;   // as in noderec
    double nodemlcost; // as in noderec
};

// One model slot read from a specification file (or built for joining).
struct workmodel {
    double** full;   // nv x nv total effects: full[s][i] = effect of noise s on i
    noderec* wnodes; // nv nodes; parents in file order
};

// One variable's parent list in a kept model body.
struct keptrow {
    int32_t nparents;         // 0..10
    int32_t parents[maxpar];  // ascending; all ten slots are copied both ways
};

// One entry of the kept-model store.
struct keeprec {
    int32_t tomcount;      // visits of the representative DAG; -1 until first set
    int32_t mmlcount;      // visits of the MML model, the ranking key; -1 once freed
    int32_t acccount;      // count accumulated by clean and join
    double relprior;       // relative prior weight
    double totcost;        // tcost of the representative DAG
    double totmlcost;      // tmlcost of the model: half of its identity
    double cleanmlcost;    // ML cost after clean-up
    int32_t dagsig;        // sig1 of the representative DAG
    int32_t skelsig;       // skig1: the other half of the identity
    int32_t cleanskelsig;  // skig1 of the cleaned model
    int32_t nsigarcs;      // significant arcs
    int32_t hashnext;      // next entry of the hash chain, -1 at the end
    int32_t better;        // next entry toward the best (next free entry when free), -1 none
    int32_t worse;         // next entry toward worst, -1 none
    int32_t hashslot;      // hash chain 0..255 holding the entry
    uint8_t modelnum;      // 1 + place in keeporder
    uint8_t finalnum;      // final model number, 0 none
    uint8_t scrubto;       // clean-up mark, 0 none
    uint8_t joinwith;      // join mark, 0 none
    keptrow* body;         // nv rows, one per variable
};

// Where the core prints: standard output, unless a caller that quotes or
// drops the core's text (the tools, the bench) points it at a stream of its own.
extern FILE* say;

// Data sizes, fixed once the data file is read.
extern int32_t nv;  // number of variables
extern int32_t nc;  // number of cases
extern double rnc;  // nc as a double

// Derived constants set by initialize.
extern double pie;          // pi
extern double hlg2pi;       // 0.5 ln(2 pi)
extern double hlg2;         // 0.5 ln 2
extern double hlgnc;        // 0.5 ln rnc
extern double hlg2nc;       // hlgnc + hlg2
extern double nullmlcost;   // ML cost of a variable without parents (nits)
extern double nullmmlcost;  // MML cost of a variable without parents (nits)
extern double tmlscale;     // 128: steps of itml per nit
extern double tmltol;       // 1/tmlscale: ML costs closer than this are one MML model
extern double alfa;         // coefficient prior scale, 1
extern double ralfsq;       // 1 / alfa^2
extern double logalf;       // ln alfa
extern int32_t maxarc;      // nv (nv - 1) / 2: most arcs a model can have

// What the current model is and how the program runs.
extern char source;         // where the current model came from: x i t p a m n
extern int32_t sourcek;     // rank of the kept or final model shown (1-based)
extern int32_t truemod;     // 1 once a true model has been read
extern int32_t cripple;     // bit 1: no clean and join, every arc significant; bit 2: parc held at 0.5

}  // namespace velmor

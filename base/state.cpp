// base/state.cpp: the program-wide scalars, the allocation helpers and the
// one way to stop.
#include "base/state.h"

#include <cstdio>
#include <cstdlib>

namespace velmor {

// Apart from say, the scalars start at zero as static storage. The table helpers return raw
// pointers into the caller's vectors, so assigning a vector again may leave its earlier views
// dangling.
FILE* say = stdout;
int32_t nv;
int32_t nc;
double rnc;
double pie;
double hlg2pi;
double hlg2;
double hlgnc;
double hlg2nc;
double nullmlcost;
double nullmmlcost;
double tmlscale;
double tmltol;
double alfa;
double ralfsq;
double logalf;
int32_t maxarc;
char source;
int32_t sourcek;
int32_t truemod;
int32_t cripple;

double* rvec(std::vector<double>& store, int32_t n) {
    store.assign(size_t(n), 0.0);
    return store.data();
}

int32_t* ivec(std::vector<int32_t>& store, int32_t n) {
    store.assign(size_t(n), 0);
    return store.data();
}

template <class T>
static T** matrix(std::vector<T>& store, std::vector<T*>& rows, int32_t r, int32_t c) {
    // Widened before multiplying: 50000 x 50000 cells would overflow int32_t.
    store.assign(size_t(r) * size_t(c), T{});
    rows.assign(size_t(r), nullptr);
    // Rows lie end to end in one block: with c = 3, row 2 starts at cell 6.
    for (int32_t i = 0; i < r; i++) rows[size_t(i)] = store.data() + size_t(i) * size_t(c);
    return rows.data();
}

double** rmat(std::vector<double>& store, std::vector<double*>& rows, int32_t r, int32_t c) {
    return matrix(store, rows, r, c);
}

int32_t** imat(std::vector<int32_t>& store, std::vector<int32_t*>& rows, int32_t r, int32_t c) {
    return matrix(store, rows, r, c);
}

[[noreturn]] void stopprog(int32_t status) {
    // Needed for the throwing build: exit flushes open streams itself, a throw does not.
    std::fflush(say);
#ifdef VELMOR_FUZZ
    throw fuzzstop{status};
#else
    std::exit(status);
#endif
}

}  // namespace velmor

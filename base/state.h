// base/state.h: the allocation helpers and the one way to stop.
#pragma once
#include <cstdint>
#include <vector>
#include "base/shared.h"

namespace velmor {

// Tables sized by nv and nc: each is backed by vectors owned by the file that
// owns the table; these hand out the zero-filled views. Assigning (never
// appending) lets a second start-up replace the first.
double* rvec(std::vector<double>& store, int32_t n);
int32_t* ivec(std::vector<int32_t>& store, int32_t n);
double** rmat(std::vector<double>& store, std::vector<double*>& rows, int32_t r, int32_t c);
int32_t** imat(std::vector<int32_t>& store, std::vector<int32_t*>& rows, int32_t r, int32_t c);

// The single place where the program stops: flushes the core's output and
// exits with the status (1 quit, 2 unusable data file, 3 broken store).
[[noreturn]] void stopprog(int32_t status);

#ifdef VELMOR_FUZZ
// The fuzz targets run the program many times in one process, so in their
// build stopping unwinds to the target with the exit status instead.
struct fuzzstop {
    int32_t status;
};
#endif

}  // namespace velmor

// tests/support/brute.h: the equivalence class of a small DAG the slow way,
// to hold the fast construction to.
#pragma once
#include <cstdint>
#include <vector>

namespace velmor {
// Every orientation of dag's skeleton that is acyclic and has dag's
// v-structures, merged: c[i*nv+j] set where some member has i -> j. Members
// are enumerated edge by edge, dropping a partial orientation as soon as it
// makes a v-structure dag lacks or breaks one dag has.
std::vector<uint8_t> bruteclass(int32_t nv, const std::vector<uint8_t>& dag);
}

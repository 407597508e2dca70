// startup/start.h: readies the whole engine for the data file just read.
#pragma once
#include <cstdint>
#include <string>

namespace velmor {

// Allocates every nv-sized table, sets the derived constants, draws the
// signature keys, sets the arc prior, clears the model and empties the cache,
// the kept models and the tallies; prints the cost of the model with no arcs.
// Needs the data read and the generator seeded.
void initialize();

// The generator's fixed start, which every run without a seed of its own uses.
void fixedseed();

// Start-up without the dialogue (tools, tests): the fixed start of the
// generator, the data file of that name, initialize. Returns 0, or the exit
// status readdata gave after printing why the file cannot be used (nothing
// is initialized then).
int32_t startdata(const std::string& name);

}  // namespace velmor

// tests/support/start.h: runs the real start-up on a small data file of tests/data.
#pragma once
#include <functional>
#include <string>

namespace velmor {

// Seeds the generator, reads tests/data/NAME and runs initialize and the
// first values of main, as the program does before its first prompt.
// Start-up output goes to standard output as usual.
void starton(const std::string& name);

// Path of a file in tests/data.
std::string testdata(const std::string& name);

// Runs fn with standard output captured and returns what it printed.
std::string captured(const std::function<void()>& fn);

}  // namespace velmor

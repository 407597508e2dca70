// tests/support/start.h: runs the real start-up on a small data file of tests/data.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace velmor {

// Seeds the generator, reads tests/data/NAME and runs initialize and the
// first values of main, as the program does before its first prompt.
// Start-up output goes to standard output as usual.
void starton(const std::string& name);

// Path of a file in tests/data.
std::string testdata(const std::string& name);

// Small file helpers for tests that work in scratch folders.
std::string slurp(const std::string& path);  // the file's bytes, "(none)" when missing
void spill(const std::string& path, const std::string& text);
std::vector<std::string> listing(const std::string& dir);  // names in dir, sorted, no dot files

// Runs fn with standard output captured and returns what it printed.
std::string captured(const std::function<void()>& fn);

}  // namespace velmor

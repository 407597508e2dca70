// tests/support/start.h: runs the real start-up on a small data file of tests/data.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velmor {

// Seeds the generator, reads tests/data/NAME and runs initialize, as the
// program does before its first prompt. Start-up output goes to standard
// output as usual. A file velmor refuses ends the test at once: it throws,
// with velmor's message printed before.
void starton(const std::string& name);

// readdata on tests/data/NAME by its bare name, from any working directory.
int32_t readtestdata(const std::string& name);

// Path of a file in tests/data.
std::string testdata(const std::string& name);

// Small file helpers for tests that work in scratch folders.
std::string slurp(const std::string& path);  // the file's bytes, "(none)" when missing
void spill(const std::string& path, const std::string& text);
std::vector<std::string> listing(const std::string& dir);  // names in dir, sorted, no dot files

// What a companion tool's whole program did: exit status and both streams.
struct outcome {
    int32_t rc;
    std::string out, err;
};

// Runs a tool's main procedure (csvmain, graphmain, ...) as the program
// named prog with those arguments, its output and error streams captured.
outcome runtool(int32_t (*toolmain)(int, char**, FILE*, FILE*), const std::string& prog,
                std::vector<std::string> args);

// Runs fn with standard output captured and returns what it printed.
std::string captured(const std::function<void()>& fn);

}  // namespace velmor

// tests/support/start.h: runs the real start-up on a small data file of tests/data.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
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

// Every part of the current model that a later step can read: the link
// bits, which node records hold which variable and the scratch pair, each
// record field for field (leftover slots too), and the totals. Two ways of
// reaching a model that claim to do the same work must give equal shots.
struct modelshot {
    std::vector<int32_t> link;
    std::vector<int64_t> where;   // nodes[0..nv), try1, try2 as places in nodebank
    std::vector<uint64_t> bits;   // the records' fields, doubles by their bits
    std::vector<uint64_t> totals;
    bool operator==(const modelshot&) const = default;
};
modelshot shoot();

// Arcs (from, to), numbered from 0, of a DAG on n variables drawn from seed:
// a random order, each pair taken with probability percent / 100, at most
// maxp parents a node; each child's parents in a random order.
std::vector<std::pair<int32_t, int32_t>> randomdag(int32_t n, uint32_t seed, int32_t percent, int32_t maxp);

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

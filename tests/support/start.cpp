// tests/support/start.cpp: the start-up and the file helpers of the tests.
#include "support/start.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "base/shared.h"
#include "model/data.h"
#include "model/nodecost.h"
#include "network/links.h"
#include "startup/start.h"

namespace velmor {

std::string testdata(const std::string& name) { return std::string(VELMOR_TESTDATA) + "/" + name; }

// The fixture folder may sit at any depth, and velmor takes data-file names
// of at most maxname characters: read from inside the folder, by the bare
// name, and go back to where the test was.
int32_t readtestdata(const std::string& name) {
    // The absolute path is taken before the first chdir, so the second one finds its way back
    // wherever the test was working.
    std::string here = std::filesystem::current_path().string();
    if (chdir(VELMOR_TESTDATA) != 0)
        throw std::runtime_error("cannot enter the test data folder " + std::string(VELMOR_TESTDATA));
    int32_t status = readdata(name);
    if (chdir(here.c_str()) != 0) throw std::runtime_error("cannot return to " + here);
    return status;
}

// Builds a shot that plain equality can compare: pointers become offsets into nodebank and doubles
// become their bit patterns, so 0.0 and -0.0 count as different while two identical NaNs count as
// equal.
modelshot shoot() {
    modelshot m;
    for (int32_t i = 0; i < nv; i++) m.link.insert(m.link.end(), link[i], link[i] + nv);
    for (int32_t i = 0; i < nv; i++) m.where.push_back(nodes[i] - nodebank);
    m.where.push_back(try1 - nodebank);
    m.where.push_back(try2 - nodebank);
    auto real = [](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    // Records are walked by their place in nodebank, not through nodes, so the two scratch records
    // are covered as well, wherever they now sit.
    for (int32_t r = 0; r < nv + 2; r++) {
        const noderec& n = nodebank[r];
        // The cast goes through 32 bits, so a negative field is not sign-extended: -1 is stored as
        // 4294967295.
        for (int32_t v : {n.var, n.nparents, n.nsig, n.sigterm, n.skigterm}) m.bits.push_back(uint32_t(v));
        for (int32_t j = 0; j < maxpar; j++) {
            m.bits.push_back(uint32_t(n.parents[j]));
            m.bits.push_back(uint32_t(n.sigparents[j]));
            m.bits.push_back(real(n.coef[j]));
            m.bits.push_back(real(n.sigcoef[j]));
        }
        for (double v : {n.resvar, n.sigresvar, n.nodemlcost, n.nodecost}) m.bits.push_back(real(v));
    }
    for (double v : {tcost, tmlcost}) m.totals.push_back(real(v));
    for (int32_t v : {narcs, snarcs, sig1, skig1}) m.totals.push_back(uint32_t(v));
    return m;
}

// Shuffles the variables into seq and lets arcs run only from an earlier place to a later one,
// which is why no cycle can arise. With seq 2 0 1, the possible arcs are 2 -> 0, 2 -> 1 and 0 ->
// 1.
std::vector<std::pair<int32_t, int32_t>> randomdag(int32_t n, uint32_t seed, int32_t percent, int32_t maxp) {
    uint32_t s = seed * 2654435761u + 1u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainder is taken.
    auto next = [&s](uint32_t below) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % below;
    };
    std::vector<int32_t> seq(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) seq[size_t(i)] = i;
    for (int32_t i = n - 1; i > 0; i--) std::swap(seq[size_t(i)], seq[next(uint32_t(i + 1))]);
    std::vector<std::pair<int32_t, int32_t>> arcs;
    for (int32_t b = 1; b < n; b++) {
        std::vector<int32_t> from;
        // The draw stands before the test for room, so each pair uses up one number even when the
        // child already has maxp parents.
        for (int32_t a = 0; a < b; a++)
            if (int32_t(next(100)) < percent && int32_t(from.size()) < maxp) from.push_back(seq[size_t(a)]);
        for (int32_t i = int32_t(from.size()) - 1; i > 0; i--) std::swap(from[size_t(i)], from[next(uint32_t(i + 1))]);
        for (int32_t f : from) arcs.push_back({f, seq[size_t(b)]});
    }
    return arcs;
}

void starton(const std::string& name) {
    fixedseed();
    if (readtestdata(name) != 0)
        throw std::runtime_error("start-up failed on the test data file " + testdata(name) +
                                 " (see velmor's message above); the test cannot run");
    initialize();
}

std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(none)";
    // c is an int because a byte 0xFF held in a char could be taken for EOF and end the read
    // early.
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
    std::fclose(f);
    return s;
}

void spill(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A tool's stream, rewound and read whole, then closed.
static std::string readstream(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
    std::fclose(f);
    return s;
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    for (dirent* e; (e = readdir(d));)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order, so the names are sorted for tests to compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

outcome runtool(int32_t (*toolmain)(int, char**, FILE*, FILE*), const std::string& prog,
                std::vector<std::string> args) {
    // The program name goes in before the pointers are taken, since an insertion moves the strings
    // and may reallocate the vector.
    args.insert(args.begin(), prog);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int32_t rc = toolmain(int(argv.size()), argv.data(), out, err);
    return {rc, readstream(out), readstream(err)};
}

std::string captured(const std::function<void()>& fn) {
    // Text printed earlier is flushed to the real output first; otherwise it would land in the
    // capture file once descriptor 1 points there.
    std::fflush(stdout);
    char path[] = "/tmp/velmorcapXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    auto restore = [&] {
        // This flush must come before descriptor 1 is put back, or the last buffered text of fn
        // would miss the file.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    };
    try {
        fn();
    } catch (...) {
        // What the run printed is shown, so a failed start-up says why.
        restore();
        std::string out = slurp(path);
        close(fd);
        unlink(path);
        std::fputs(out.c_str(), stdout);
        throw;
    }
    restore();
    std::string out = slurp(path);
    close(fd);
    unlink(path);
    return out;
}

}  // namespace velmor

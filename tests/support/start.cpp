// tests/support/start.cpp: the start-up and the file helpers of the tests.
#include "support/start.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "base/shared.h"
#include "model/data.h"
#include "sampler/start.h"

namespace velmor {

std::string testdata(const std::string& name) { return std::string(VELMOR_TESTDATA) + "/" + name; }

// The fixture folder may sit at any depth, and velmor takes data-file names
// of at most maxname characters: read from inside the folder, by the bare
// name, and go back to where the test was.
int32_t readtestdata(const std::string& name) {
    std::string here = std::filesystem::current_path().string();
    if (chdir(VELMOR_TESTDATA) != 0)
        throw std::runtime_error("cannot enter the test data folder " + std::string(VELMOR_TESTDATA));
    int32_t status = readdata(name);
    if (chdir(here.c_str()) != 0) throw std::runtime_error("cannot return to " + here);
    return status;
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
    std::sort(names.begin(), names.end());
    return names;
}

outcome runtool(int32_t (*toolmain)(int, char**, FILE*, FILE*), const std::string& prog,
                std::vector<std::string> args) {
    args.insert(args.begin(), prog);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int32_t rc = toolmain(int(argv.size()), argv.data(), out, err);
    return {rc, readstream(out), readstream(err)};
}

std::string captured(const std::function<void()>& fn) {
    std::fflush(stdout);
    char path[] = "/tmp/velmorcapXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    auto restore = [&] {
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

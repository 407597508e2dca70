#include "support/start.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "console/state.h"
#include "model/data.h"
#include "sampler/random.h"
#include "velmor.h"

namespace velmor {

std::string testdata(const std::string& name) { return std::string(VELMOR_TESTDATA) + "/" + name; }

void starton(const std::string& name) {
    seed[0] = 377777;
    seed[1] = -888;
    if (readdata(testdata(name)) != 0) {
        ADD_FAILURE() << "cannot read test data " << name;
        return;
    }
    initialize();
    truemod = 0;
    samplesteps = -1;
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

std::string captured(const std::function<void()>& fn) {
    std::fflush(stdout);
    char path[] = "/tmp/velmorcapXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    FILE* f = std::fopen(path, "rb");
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(char(c));
    std::fclose(f);
    close(fd);
    unlink(path);
    return out;
}

}  // namespace velmor

#include "support/start.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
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

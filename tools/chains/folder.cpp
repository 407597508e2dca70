// tools/chains/folder.cpp: the files of a chains' folder, and what its plan
// samples.
#include "inner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "../../sampler/space.h"
#include "../lib/toolkit.h"

namespace velmor {

// The files of a folder that this program writes through a temporary.
static const char* const folderfiles[] = {"data.txt",    "data.names",  "constraints.txt", "arcs.tsv",
                                          "summary.txt", "scatter.svg", "scatter.png",     "jobs.txt",
                                          "chains.sbatch", "chains.plan", "space.txt",     "chains.more",
                                          "shared.space"};

// The files a run leaves in its folder, a kill's leftovers and locks included.
bool ownfile(const std::string& name) {
    for (const char* f : folderfiles)
        if (name == f) return true;
    if (name == "chains.lock") return true;
    chainsleftover l;
    if (chainsreadleftover(name, &l)) return true;
    if (name.compare(0, 6, "slurm-") == 0 && name.size() > 10 && name.compare(name.size() - 4, 4, ".out") == 0)
        return true;
    if (name.compare(0, 5, "chain") != 0) return false;
    size_t d = 5;
    while (d < name.size() && name[d] >= '0' && name[d] <= '9') d++;
    std::string ext = name.substr(d);
    return d > 5 && (ext == ".sav" || ext == ".log" || ext == ".done" || ext == ".more.sav" || ext == ".lock" ||
                     ext == ".space" || ext == ".space.part" || ext == ".grow.log" || ext == ".grow.sav");
}

// The chain number K of "chainK<ext>", or 0.
int32_t chainof(const std::string& name, const std::string& ext) {
    size_t at = 0;
    int32_t k = chainat(name, &at);
    return k && name.compare(at, std::string::npos, ext) == 0 ? k : 0;
}

// K of "chainK" at the start of name, and where the rest begins; 0 when none.
int32_t chainat(const std::string& name, size_t* rest) {
    size_t d = 5;
    while (d < name.size() && name[d] >= '0' && name[d] <= '9') d++;
    uint64_t n;
    if (name.compare(0, 5, "chain") != 0 || d == 5 || name[5] == '0' ||
        !toolwhole(name.substr(5, d - 5), uint64_t(maxchains), &n))
        return 0;
    *rest = d;
    return int32_t(n);
}

// The writer's pid that a temporary's tail ".tmpPID-N" names; 0 when it is no such tail.
static int64_t temppid(const std::string& tail) {
    size_t dash = tail.find('-');
    uint64_t pid, n;
    if (tail.compare(0, 4, ".tmp") != 0 || dash == std::string::npos || tail[4] == '0' ||
        !toolwhole(tail.substr(4, dash - 4), 0x7FFFFFFFull, &pid) || !toolwhole(tail.substr(dash + 1), 99, &n))
        return 0;
    return int64_t(pid);
}

bool chainsreadleftover(const std::string& name, chainsleftover* l) {
    for (const char* f : folderfiles) {
        size_t n = std::strlen(f);
        if (name.size() > n && name.compare(0, n, f) == 0)
            if (int64_t pid = temppid(name.substr(n))) {
                *l = {0, pid};
                return true;
            }
    }
    size_t at = 0;
    int32_t k = chainat(name, &at);
    if (!k) return false;
    std::string rest = name.substr(at);
    if (rest == ".more.sav") {
        *l = {k, 0};
        return true;
    }
    if (rest.compare(0, 5, ".done") == 0)
        if (int64_t pid = temppid(rest.substr(5))) {
            *l = {k, pid};
            return true;
        }
    // velmor's save: mkstemp's six letters and digits after the savefile's name.
    for (const char* save : {".sav.tmp", ".more.sav.tmp"}) {
        size_t n = std::strlen(save);
        if (rest.size() == n + 6 && rest.compare(0, n, save) == 0 &&
            std::all_of(rest.begin() + long(n), rest.end(), [](char c) { return std::isalnum(uint8_t(c)); })) {
            *l = {k, 0};
            return true;
        }
    }
    return false;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's chains.plan, when it has one that can be read.
bool readplan(const std::string& dir, chainplan* p) {
    std::string text;
    return toolread(dir + "/chains.plan", &text) && chainsreadplan(text, p);
}

// A space file as velmor reads it (spacescan), its pairs from 0 in ends when
// given. Returns "" or what is wrong, naming the line.
std::string spaceproblem(const std::string& text, int32_t nv, std::vector<int32_t>* ends) {
    spacecheck c = spacescan(text.data(), text.size(), nv, ends);
    std::string at = "line " + std::to_string(c.line);
    switch (c.fault) {
    case spacegood: return "";
    case spacelong: return at + " is too long";
    case spacerange: return at + ": variables are numbered 1 to " + std::to_string(nv);
    case spaceself: return at + " pairs variable " + std::to_string(c.var) + " with itself";
    }
    return at + " is not a pair of variable numbers \"I J\"";
}

// How a plan's space or run size reads in a message.
static std::string spacewords(const std::string& v) {
    return v.empty() ? "no --space" : v.compare(0, 5, "file ") == 0 ? "a space file" : "--space " + v;
}
static std::string runsizewords(uint32_t n) { return n ? "--runsize " + std::to_string(n) : "no --runsize"; }

// What a folder's plan was sampled with against what is asked; "" when the same.
std::string searchdiffers(const chainplan& was, const std::string& space, uint32_t runsize) {
    if (was.space != space) {
        bool files = was.space.compare(0, 5, "file ") == 0 && space.compare(0, 5, "file ") == 0;
        return files ? "another space file" : spacewords(was.space) + ", not " + (space.empty() ? "the default" : spacewords(space));
    }
    if (was.runsize != runsize)
        return runsizewords(was.runsize) + ", not " + (runsize ? runsizewords(runsize) : "the default");
    return "";
}

// The plan's value of a --space option: a file stands as its checksum.
bool spacevalue(const std::string& space, std::string* v, std::string* why) {
    if (space.empty() || spaceword(space)) {
        *v = space;
        return true;
    }
    std::string text;
    if (!toolread(space, &text)) {
        *why = "cannot read the space file " + space;
        return false;
    }
    *v = "file " + textsum(text);
    return true;
}

// What every chain's velmor is given for the plan's space and run size; a
// file space is the folder's copy.
std::vector<std::string> searchargs(const chainplan& p) {
    std::vector<std::string> a;
    if (!p.space.empty()) a = {"--space", p.space.compare(0, 5, "file ") == 0 ? "space.txt" : p.space};
    if (p.runsize) a.insert(a.end(), {"--runsize", std::to_string(p.runsize)});
    return a;
}

// A growing plan's chains, restored, sample the shared space as it is.
std::vector<std::string> sharedargs(const chainplan& p) {
    std::vector<std::string> a = {"--space-join", "shared.space"};
    if (p.runsize) a.insert(a.end(), {"--runsize", std::to_string(p.runsize)});
    return a;
}

}  // namespace velmor

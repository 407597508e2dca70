// tools/chains/process.cpp: finding velmor and this program, and the words of
// shell commands.
#include "inner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "../lib/run.h"

namespace velmor {

std::string statustext(const std::string& prog, int st) {
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) return "cannot run " + prog;
    if (WIFEXITED(st)) return prog + " ended with exit status " + std::to_string(WEXITSTATUS(st));
    return prog + " was stopped by signal " + std::to_string(WTERMSIG(st));
}

std::string absolute(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return "";
    std::string s = r;
    std::free(r);
    return s;
}

std::string selfpath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

// The velmor to run: --velmor, else the one beside this program, else the
// one on the PATH; always as an absolute path, since chains run elsewhere.
std::string findvelmor(const std::string& given) {
    if (!given.empty()) {
        std::string p = given.find('/') == std::string::npos ? toolwhich(given) : given;
        if (p.empty() || access(p.c_str(), X_OK) != 0) return "";
        return absolute(p);
    }
    std::string self = selfpath();
    if (!self.empty()) {
        std::string beside = self.substr(0, self.rfind('/') + 1) + "velmor";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    std::string p = toolwhich("velmor");
    return p.empty() ? "" : absolute(p);
}

std::string shellquote(const std::string& s) {
    std::string t = "'";
    for (char c : s) {
        if (c == '\'') t += "'\\''";
        else t.push_back(c);
    }
    return t + "'";
}

// "chain 3" or "chains 3, 4".
std::string chainlist(const std::vector<int32_t>& cs) {
    std::string s = cs.size() == 1 ? "chain" : "chains";
    for (size_t i = 0; i < cs.size(); i++) s += (i ? ", " : " ") + std::to_string(cs[i]);
    return s;
}

}  // namespace velmor

// tests/fuzz/harness.cpp: one process, many runs of the program.
#include "harness.h"
#include "store/tally.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/commands.h"
#include "console/start.h"
#include "base/state.h"
#include "model/data.h"
#include "model/memo.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "reports/perms.h"
#include "reports/posterior.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "base/shared.h"

// ---------------------------------------------------------------------------
// Path guard. The targets link with --wrap for these calls, so the program's
// file operations come here. While a run is going on, a path that leaves the
// scratch folder (absolute, or through "..") fails as a missing or forbidden
// file would: a fuzzed savefile name must not write outside, and a fuzzed
// spec file name must not read /dev/stdin or a fifo.

static bool guarded = false;

static bool inside(const char* path) {
    if (path == nullptr || path[0] == '/') return false;
    for (const char* p = path; *p;) {
        const char* e = std::strchr(p, '/');
        size_t n = e ? size_t(e - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!e) break;
        p = e + 1;
    }
    return true;
}

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
int __real_mkstemp(char* tmpl);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
int __real_stat(const char* path, struct stat* st);

FILE* __wrap_fopen(const char* path, const char* mode) {
    if (guarded && !inside(path)) {
        errno = ENOENT;
        return nullptr;
    }
    return __real_fopen(path, mode);
}

int __wrap_mkstemp(char* tmpl) {
    if (guarded && !inside(tmpl)) {
        errno = EACCES;
        return -1;
    }
    return __real_mkstemp(tmpl);
}

int __wrap_rename(const char* from, const char* to) {
    if (guarded && (!inside(from) || !inside(to))) {
        errno = EACCES;
        return -1;
    }
    return __real_rename(from, to);
}

int __wrap_unlink(const char* path) {
    if (guarded && !inside(path)) {
        errno = EACCES;
        return -1;
    }
    return __real_unlink(path);
}

int __wrap_stat(const char* path, struct stat* st) {
    if (guarded && !inside(path)) {
        errno = ENOENT;
        return -1;
    }
    return __real_stat(path, st);
}
}

namespace velmor {

// ---------------------------------------------------------------------------
// The state at process start. Start-up sets most of it again, but not all
// (priorcons, source, the posterior holders, the cache's other fields, ...),
// and a run stopped half-way may leave anything behind.

static void freshstate() {
    nv = nc = 0;
    rnc = pie = hlg2pi = hlg2 = hlgnc = hlg2nc = 0;
    nullmlcost = nullmmlcost = tmlscale = tmltol = alfa = ralfsq = logalf = 0;
    maxarc = samplesteps = sourcek = truemod = cripple = 0;
    source = 0;
    std::memset(infile, 0, sizeof infile);
    lognvfact = 0;
    fitcache(ncache);
    mix = int32_t(0xA5A5A5A5u);
    bypass = hits = misses = nodefail = 0;
    mlcost = mmlcost = sigmasq = logsig = determ = resid = 0;
    memomb = 1;  // small, so runs also meet evictions; emptied by every start-up
    memowait = 0;  // and in use from the start
    tcost = tmlcost = 0;
    narcs = snarcs = sig1 = skig1 = 0;
    seed[0] = seed[1] = 0;
    temp = 0;
    std::memset(sigs1, 0, sizeof sigs1);
    std::memset(sigs2, 0, sizeof sigs2);
    std::memset(skigs1, 0, sizeof skigs1);
    std::memset(skigs2, 0, sizeof skigs2);
    sig1k = sig2k = skig1k = skig2k = itml = 0;
    swaps = adds = dels = revs = subs = add2s = del2s = 0;
    fadds = fdels = frevs = fsubs = fadd2s = fdel2s = 0;
    parc = avsnarcs = noarccost = darccost = mincosq = 0;
    for (keeprec& k : keep) k = keeprec{};
    std::memset(keephash, 0, sizeof keephash);
    std::memset(keeporder, 0, sizeof keeporder);
    numkept = numinorder = worst = freekeep = bestkept = worstkept = avcount = 0;
    bestcost = 0;
    std::memset(perm, 0, sizeof perm);
    std::memset(doms, 0, sizeof doms);
    std::memset(vbit, 0, sizeof vbit);
    dset = nperms = 0;
    std::memset(sigsort, 0, sizeof sigsort);
    std::memset(phist, 0, sizeof phist);
    tompost = mmlpost = accpost = 0;
    scaledprior = 0;
    cmlcost = 0;
    priorcons = 0.0;
}

// ---------------------------------------------------------------------------
// The scratch folder.

static std::string scratch;   // absolute path of the scratch folder
static std::string origin;    // the process's own working folder
static std::vector<fixture> fixtures;

struct stamp {
    ino_t ino;
    off_t size;
    timespec mtime;
};
static std::map<std::string, stamp> stamps;  // fixtures and inputs as laid
static std::map<std::string, bool> inputs;   // files put for the next run

static stamp stampof(const std::string& rel) {
    struct stat st;
    stamp s{};
    if (__real_stat((scratch + "/" + rel).c_str(), &st) == 0) {
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

static bool samestamp(const stamp& a, const stamp& b) {
    return a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec;
}

static void die(const char* what, const std::string& name) {
    std::fprintf(stderr, "fuzz harness: %s %s (%s)\n", what, name.c_str(), std::strerror(errno));
    std::abort();
}

static void writeall(const std::string& rel, const void* data, size_t size) {
    std::string path = scratch + "/" + rel;
    size_t slash = rel.find('/');
    if (slash != std::string::npos) mkdir((scratch + "/" + rel.substr(0, slash)).c_str(), 0755);
    FILE* f = __real_fopen(path.c_str(), "wb");
    if (!f) die("cannot write", path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) die("cannot write", path);
    if (std::fclose(f) != 0) die("cannot write", path);
    stamps[rel] = stampof(rel);
}

static std::string slurp(const std::string& path);

std::string sourcefile(const std::string& rel) { return slurp(std::string(VELMOR_SOURCE) + "/" + rel); }

static void removetree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                removetree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        __real_unlink(path.c_str());
    }
}

static void removescratch() {
    if (!scratch.empty()) removetree(scratch);
}

void fuzzinit(const std::vector<fixture>& files) {
    char here[4096];
    if (!getcwd(here, sizeof here)) die("no working folder", "");
    origin = here;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmorfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) die("cannot make", tmpl);
    scratch = tmpl;
    std::atexit(removescratch);
    fixtures = files;
    for (const fixture& f : fixtures) writeall(f.name, f.bytes.data(), f.bytes.size());
    if (!std::getenv("VELMOR_FUZZ_SHOW")) {
        if (!std::freopen("/dev/null", "w", stdout)) die("cannot open", "/dev/null");
        static char buf[1 << 16];
        std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
    }
}

void putinput(const std::string& name, const uint8_t* data, size_t size) {
    writeall(name, data, size);
    inputs[name] = true;
}

// Lists the regular files under the scratch folder, relative to it.
static void listfiles(const std::string& rel, std::vector<std::string>& out) {
    std::string path = rel.empty() ? scratch : scratch + "/" + rel;
    DIR* d = opendir(path.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string r = rel.empty() ? e->d_name : rel + "/" + e->d_name;
        struct stat st;
        if (lstat((scratch + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) listfiles(r, out);
        else out.push_back(r);
    }
    closedir(d);
}

// Files the run wrote: new ones and replaced fixtures or inputs.
static std::vector<std::string> written() {
    std::vector<std::string> all, out;
    listfiles("", all);
    for (const std::string& r : all) {
        auto s = stamps.find(r);
        if (s == stamps.end() || !samestamp(s->second, stampof(r))) out.push_back(r);
    }
    return out;
}

// Puts the scratch folder back as fuzzinit laid it.
static void tidy() {
    std::vector<std::string> all;
    listfiles("", all);
    for (const std::string& r : all)
        if (!stamps.count(r) || inputs.count(r)) __real_unlink((scratch + "/" + r).c_str());
    // empty folders the run made (a fixture's folder stays)
    if (DIR* d = opendir(scratch.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            rmdir((scratch + "/" + e->d_name).c_str());  // fails unless empty
        }
        closedir(d);
    }
    for (auto& [name, unused] : inputs) stamps.erase(name);
    inputs.clear();
    for (const fixture& f : fixtures)
        if (!samestamp(stamps[f.name], stampof(f.name))) writeall(f.name, f.bytes.data(), f.bytes.size());
}

// Runs fn inside the scratch folder with the guard up; returns the exit
// status it stopped with, or -1 if it returned.
template <class F>
static int32_t guardedrun(F fn) {
    if (chdir(scratch.c_str()) != 0) die("cannot enter", scratch);
    int32_t status = -1;
    guarded = true;
    try {
        fn();
    } catch (const fuzzstop& s) {
        status = s.status;
    }
    guarded = false;
    std::fflush(stdout);
    if (chdir(origin.c_str()) != 0) die("cannot enter", origin);
    if (status == 3) {
        std::fprintf(stderr, "fuzz harness: the program stopped with status 3 (internal consistency failure)\n");
        std::abort();
    }
    return status;
}

static std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = __real_fopen(path.c_str(), "rb");
    if (!f) die("cannot read", path);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// The options as main gets them, their refusals on standard error kept out
// of the fuzzer's log. Every run reads them, none or not, so that nothing
// of one run's options stays for the next.
static int32_t readoptions(const std::vector<std::string>& options) {
    std::vector<std::string> words = options;
    words.insert(words.begin(), "velmor");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    static FILE* quiet = __real_fopen("/dev/null", "w");
    if (!quiet) die("cannot open", "/dev/null");
    FILE* errors = stderr;
    stderr = quiet;
    int32_t status = startargs(int32_t(argv.size()), argv.data());
    std::fflush(quiet);
    stderr = errors;
    memomb = 1;  // as freshstate has it
    return status;
}

int32_t runprogram(const std::string& input, bool (*startok)(),
                   std::vector<std::pair<std::string, std::string>>* kept,
                   const std::vector<std::string>& options) {
    freshstate();
    int32_t status = readoptions(options);
    if (status >= 0) {
        tidy();
        return status;
    }
    FILE* console = stdin;
    stdin = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    if (!stdin) die("fmemopen failed", "");
    status = guardedrun([&] {
        startup();
        if (startok && !startok()) return;
        cmdloop();
    });
    std::fclose(stdin);
    stdin = console;
    // Nothing saved may be lost: every savefile the run wrote restores, and
    // the space it wrote reads back.
    if (status != 2)
        for (const std::string& name : written()) {
            if (kept) kept->emplace_back(name, slurp(scratch + "/" + name));
            int32_t ok = 0;
            bool space = name == spaceoutpath;
            guardedrun([&] { ok = space ? spaceread(name) == 0 : restorefrom(name); });
            if (!ok) {
                std::fprintf(stderr, "fuzz harness: the %s %s written by the run does not %s\n",
                             space ? "space" : "savefile", name.c_str(), space ? "read back" : "restore");
                std::abort();
            }
        }
    tidy();
    return status;
}

}  // namespace velmor

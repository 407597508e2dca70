// bench: times the annealing schedule and one sampling run on the shipped
// examples, with the node-cost cache on and off, and counts every heap
// allocation made while cook runs (there must be none).
//
//   bench                        the table for data/chain5, collider7, net20
//   bench steps FILE COUNT [off] anneal FILE, then sample COUNT steps; under
//                                valgrind --tool=callgrind --instr-atstart=no
//                                only that sampling run is measured
//   bench cells [--old VELMOR] [--repeat R] [CELL ...]
//                                the program itself on larger problems: start-up
//                                on 1 000 000 cases of 50 variables, G on 80, 120
//                                and 200 variables, and the instructions of a
//                                sampling step on 10 (callgrind). With --old, an
//                                older build runs each cell at the same time and
//                                the ratio of the times is printed, with a check
//                                that both printed the same bytes. The data are
//                                made with simulate into the build folder.
//                                Named only: auto2000 and auto5000, the start-up
//                                alone with --space auto on bench large's data.
//   bench memo [--repeat R]      G on data/net20.txt with the memo at its default
//                                and with --memo 0, in turns: times and peak
//                                memory.
//   bench log [DATAFILE ...]     records the arguments of every logarithm and
//                                exponential that G takes on the shipped
//                                examples (or on the files named) and times
//                                crlog and crexp and the C library's log and
//                                exp on them, side by side (build the target
//                                logrecord first)
//   bench large [--old VELMOR] [NV ...]
//                                random models of 200, 500, 1000, 2000 and
//                                5000 variables (simulate --random), learnt by
//                                G on the automatic search space: time, peak
//                                memory, the space and its recall of the true
//                                skeleton before and after growth, and the best
//                                final model as the run printed it against the
//                                true graph, with a line where velmor-graph's
//                                restore of the savefile gives another; at 200
//                                the full G (or VELMOR) runs beside it; at 500
//                                four chains (velmor-chains run -k 4, seeds 1
//                                to 4) on the space they share: agree or not,
//                                their largest difference on an arc, the time.
//                                Where R_LIBS finds pcalg, its PC runs beside
//                                velmor on the same data: its time and its
//                                distance from the true class. Each velmor run
//                                gives its ns per sampling step, and a last
//                                table the sizes side by side.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "console/search.h"
#include "model/data.h"
#include "model/nodecost.h"
#include "network/links.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "startup/start.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/crmath.h"
#include "base/shared.h"
#include "tools/graph/cpdag.h"
#include "tools/lib/toolkit.h"

// Every allocation of the process goes through these, printf's buffers
// included, so a count taken around cook covers everything it calls.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static long allocs;  // heap allocations so far
extern "C" void* malloc(size_t n) {
    allocs++;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    allocs++;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    allocs++;
    return __libc_realloc(p, n);
}

namespace {


using clk = std::chrono::steady_clock;

FILE* quiet = nullptr;  // where the core's text goes while the bench times it

void mute() {
    if (!quiet) {
        // The stream is the bench's own: its allocations (the buffer is
        // given) are not the start-ups'.
        static char buffer[BUFSIZ];
        long before = allocs;
        quiet = std::fopen("/dev/null", "w");
        if (quiet) std::setvbuf(quiet, buffer, _IOFBF, sizeof buffer);
        allocs = before;
    }
    if (quiet) velmor::say = quiet;
}

void unmute() {
    std::fflush(velmor::say);
    velmor::say = stdout;
}

double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

struct phase {
    long steps = 0;
    double secs = 0;
    double hits = 0, misses = 0;
    long allocs = 0;
};

// One run of cook, timed, with its cache counts and allocations.
void run(phase& p, int32_t count, int32_t mode) {
    long a = allocs;
    clk::time_point t = clk::now();
    velmor::cook(count, mode);
    p.secs += since(t);
    p.allocs += allocs - a;
    p.steps += count;
    p.hits += velmor::hits;
    p.misses += velmor::misses;
}

bool startup(const std::string& path) { return velmor::startdata(path) == 0; }

// The whole G command as the console runs it, the full report included.
double wholeg() {
    static char option[] = "f\n";
    FILE* in = fmemopen(option, sizeof option - 1, "r");
    FILE* console = stdin;
    stdin = in;
    clk::time_point t = clk::now();
    velmor::annealcmd();
    double secs = since(t);
    stdin = console;
    std::fclose(in);
    return secs;
}

// The annealing of the G command.
void anneal(phase& p, int32_t big) {
    velmor::samplesteps = 0;
    velmor::buildorder();
    velmor::temp = 3.0;
    run(p, 20 * big, -1);
    for (int32_t r = 0; r < 19; r++) {
        velmor::temp = velmor::temp - (3.0 - 1) / 20;
        run(p, 2 * big, -1);
    }
    velmor::temp = 1.0;
    run(p, 40 * big, -1);
}

void sample(phase& p, int32_t count) {
    velmor::resetkeep();
    velmor::samplesteps += count;
    velmor::checkl();
    run(p, count, 0);
    velmor::checkl();
}

void line(const char* file, const char* cache, const char* name, const phase& p) {
    double ratio = p.hits + p.misses > 0 ? 100 * p.hits / (p.hits + p.misses) : 0;
    std::printf("%-14s %-4s %-7s %9ld %9.4f %12.0f %9.1f %7.2f %7ld\n", file, cache, name, p.steps, p.secs,
                p.steps / p.secs, 1e9 * p.secs / p.steps, ratio, p.allocs);
}

int table() {
    const char* files[] = {"chain5.txt", "collider7.txt", "net20.txt"};
    std::printf("%-14s %-4s %-7s %9s %9s %12s %9s %7s %7s\n", "data", "cache", "phase", "steps", "seconds", "steps/s",
                "ns/step", "hit %", "allocs");
    long leaked = 0;
    for (const char* f : files) {
        for (int32_t off : {0, 1}) {
            mute();
            clk::time_point whole = clk::now();
            if (!startup(std::string(VELMOR_DATA) + "/" + f)) {
                unmute();
                std::printf("%s: cannot read\n", f);
                return 2;
            }
            velmor::bypass = off;
            int32_t n = velmor::nv < 10 ? 10 : velmor::nv;
            int32_t big = n * n * n;
            phase a, s;
            anneal(a, big);
            sample(s, 200 * big);
            double secs = since(whole);
            unmute();
            const char* cache = off ? "off" : "on";
            line(f, cache, "anneal", a);
            line(f, cache, "sample", s);
            std::printf("%-14s %-4s %-7s %9ld %9.4f   (start-up, both runs, reset and checks)\n", f, cache, "whole",
                        a.steps + s.steps, secs);
            leaked += a.allocs + s.allocs;
            mute();
            startup(std::string(VELMOR_DATA) + "/" + f);
            velmor::bypass = off;
            double g = wholeg();
            unmute();
            std::printf("%-14s %-4s %-7s %9ld %9.4f   (command G: both runs, arc-frequency model, clean and join, report)\n",
                        f, cache, "G", a.steps + s.steps, g);
        }
    }
    if (leaked != 0) {
        std::printf("FAIL: %ld heap allocations inside cook\n", leaked);
        return 1;
    }
    std::printf("no heap allocation inside cook\n");
    return 0;
}

int steps(const char* file, int32_t count, int32_t off) {
    mute();
    if (!startup(file)) {
        unmute();
        std::printf("%s: cannot read\n", file);
        return 2;
    }
    velmor::bypass = off;
    int32_t n = velmor::nv < 10 ? 10 : velmor::nv;
    phase a;
    anneal(a, n * n * n);
    velmor::resetkeep();
    velmor::samplesteps += count;
    velmor::temp = 1.0;
    long before = allocs;
    CALLGRIND_START_INSTRUMENTATION;
    clk::time_point t = clk::now();
    velmor::cook(count, 0);
    double secs = since(t);
    CALLGRIND_STOP_INSTRUMENTATION;
    long made = allocs - before;
    unmute();
    std::printf("%s: %d sampling steps in %.4f s, %.1f ns/step, ", file, count, secs, 1e9 * secs / count);
    if (off)
        std::printf("cache off, ");
    else
        std::printf("hit ratio %.2f%%, ", 100.0 * velmor::hits / (double(velmor::hits) + double(velmor::misses)));
    std::printf("%ld allocations\n", made);
    return made == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Cells: whole runs of the program on generated data.

struct cell {
    const char* name;
    const char* model;     // in bench/; none: bench large's random model of nv variables
    int32_t cases, seed;
    const char* data;      // made in the build folder
    const char* commands;  // typed at the program
    int32_t nv = 0;        // for a random model
    const char* option = nullptr;  // on the command line
    bool asked = false;    // run only when named
};

const cell cells[] = {
    {"startup", "net50.mod", 1000000, 50, "big50.txt", "big50.txt\nq\n"},
    {"g80", "net80.mod", 2000, 80, "net80.txt", "net80.txt\nG\nq\n"},
    {"g120", "net120.mod", 2000, 120, "net120.txt", "net120.txt\nG\nq\n"},
    {"g200", "net200.mod", 2000, 200, "net200.txt", "net200.txt\nG\nq\n"},
    {"step10", "net10.mod", 2000, 10, "net10.txt", nullptr},
    {"auto2000", nullptr, 0, 0, "large2000.txt", "large2000.txt\nq\n", 2000, "--space=auto", true},
    {"auto5000", nullptr, 0, 0, "large5000.txt", "large5000.txt\nq\n", 5000, "--space=auto", true},
};

std::string benchdir = VELMOR_BENCHDIR;

struct outcome {
    double secs = 0;
    long peakkb = 0;  // largest resident size
    int status = -1;
};

// A program name without a slash is looked up on the PATH. With outfd, the
// standard output goes there instead of to out.
pid_t launch(const std::vector<std::string>& args, const std::string& in, const std::string& out,
             const std::string& err, int outfd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(benchdir.c_str()) != 0) _exit(127);
    int i = open(in.c_str(), O_RDONLY);
    int o = outfd >= 0 ? outfd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> a;
    for (const std::string& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
}

// What a run that has just ended took.
void settle(outcome* r, int st, const struct rusage& ru, clk::time_point start) {
    r->secs = since(start);
    r->peakkb = ru.ru_maxrss;
    r->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

outcome finish(pid_t pid, clk::time_point start) {
    outcome r;
    int st = 0;
    struct rusage ru;
    if (wait4(pid, &st, 0, &ru) == pid) settle(&r, st, ru, start);
    return r;
}

// Waits for every run, each timed at its own end.
void finishall(const std::vector<std::pair<pid_t, outcome*>>& runs, clk::time_point start) {
    for (size_t left = runs.size(); left > 0;) {
        int st = 0;
        struct rusage ru;
        pid_t p = wait4(-1, &st, 0, &ru);
        if (p < 0) return;
        for (const auto& r : runs)
            if (r.first == p) {
                settle(r.second, st, ru, start);
                left--;
            }
    }
}

void finishboth(pid_t a, pid_t b, clk::time_point start, outcome* ra, outcome* rb) {
    finishall({{a, ra}, {b, rb}}, start);
}

std::string slurp(const std::string& path) {
    std::string s;
    velmor::toolread(path, &s);
    return s;
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

bool makelarge(int32_t nv);

bool makedata(const cell& c) {
    if (!c.model) return makelarge(c.nv);
    std::string path = benchdir + "/" + c.data;
    if (exists(path)) return true;
    std::printf("making %s with simulate (%d cases) ...\n", c.data, c.cases);
    std::fflush(stdout);
    clk::time_point t = clk::now();
    pid_t pid = launch({VELMOR_SIMULATE, std::string(VELMOR_MODELS) + "/" + c.model, std::to_string(c.cases),
                        std::to_string(c.seed), path + ".part"},
                       "/dev/null", "/dev/null", benchdir + "/simulate.err");
    if (finish(pid, t).status != 0 || rename((path + ".part").c_str(), path.c_str()) != 0) {
        std::printf("simulate failed for %s\n", c.data);
        return false;
    }
    return true;
}

// Instructions of one sampling step of a bench build, from callgrind.
double stepinstr(const std::string& bench, const cell& c, int32_t count) {
    std::string err = benchdir + "/callgrind.err";
    pid_t pid = launch({"/usr/bin/valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=/dev/null",
                        bench, "steps", c.data, std::to_string(count)},
                       "/dev/null", "/dev/null", err);
    if (finish(pid, clk::now()).status != 0) return -1;
    std::string text = slurp(err);
    size_t at = text.find("Collected : ");
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + 12, nullptr) / count;
}

std::string dirof(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? "." : path.substr(0, s);
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    return std::string(getcwd(here, sizeof here) ? here : ".") + "/" + path;
}

int cellmain(int argc, char** argv) {
    std::string old;
    int32_t repeat = 1;
    std::vector<const cell*> chosen;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--old" && i + 1 < argc) {
            old = absolute(argv[++i]);
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
            if (repeat < 1) repeat = 1;
        } else {
            const cell* found = nullptr;
            for (const cell& c : cells)
                if (a == c.name) found = &c;
            if (!found) {
                std::fprintf(stderr, "bench: no cell %s (startup g80 g120 g200 step10 auto2000 auto5000)\n",
                             a.c_str());
                return 2;
            }
            chosen.push_back(found);
        }
    }
    if (chosen.empty())
        for (const cell& c : cells)
            if (!c.asked) chosen.push_back(&c);
    if (!old.empty() && !exists(old)) {
        std::fprintf(stderr, "bench: no program %s\n", old.c_str());
        return 2;
    }
    std::string self = absolute(argv[0]);
    int rc = 0;
    std::printf("%-8s %10s %10s %8s %9s  %s\n", "cell", "new", "old", "old/new", "peak MB", "output");
    for (const cell* c : chosen) {
        if (!makedata(*c)) return 2;
        if (!c->commands) {
            // Instructions, not time: the count is the same on any machine.
            double mine = stepinstr(self, *c, 200000);
            std::string oldbench = old.empty() ? "" : dirof(old) + "/bench/bench";
            double theirs = !oldbench.empty() && exists(oldbench) ? stepinstr(oldbench, *c, 200000) : -1;
            if (mine < 0) {
                std::printf("%-8s (valgrind is needed for this cell)\n", c->name);
                continue;
            }
            std::printf("%-8s %10.1f %10s %8s %9s  instructions a sampling step (callgrind)\n", c->name, mine,
                        theirs < 0 ? "-" : std::to_string(int(theirs + 0.5)).c_str(),
                        theirs < 0 ? "-" : std::to_string(theirs / mine).substr(0, 5).c_str(), "-");
            continue;
        }
        std::string in = benchdir + "/" + c->name + ".in";
        FILE* f = std::fopen(in.c_str(), "w");
        if (!f) return 2;
        std::fputs(c->commands, f);
        std::fclose(f);
        std::vector<double> ratios;
        for (int32_t r = 0; r < repeat; r++) {
            std::string outnew = benchdir + "/" + c->name + ".new.out", outold = benchdir + "/" + c->name + ".old.out";
            // Both at once, so that whatever else the machine does slows both.
            clk::time_point t = clk::now();
            std::vector<std::string> self{VELMOR_PROGRAM}, them{old};
            if (c->option) {
                self.push_back(c->option);
                them.push_back(c->option);
            }
            pid_t pn = launch(self, in, outnew, "/dev/null");
            pid_t po = old.empty() ? -1 : launch(them, in, outold, "/dev/null");
            outcome n, o;
            if (po < 0)
                n = finish(pn, t);
            else
                finishboth(pn, po, t, &n, &o);
            std::string same = "-";
            if (po >= 0) same = slurp(outnew) == slurp(outold) && n.status == o.status ? "same bytes" : "DIFFERENT";
            if (same == "DIFFERENT") rc = 1;
            char oldsecs[32] = "-", ratio[32] = "-";
            if (po >= 0) {
                std::snprintf(oldsecs, sizeof oldsecs, "%.2f s", o.secs);
                std::snprintf(ratio, sizeof ratio, "%.2f", o.secs / n.secs);
                ratios.push_back(o.secs / n.secs);
            }
            std::printf("%-8s %8.2f s %10s %8s %9.1f  %s", c->name, n.secs, oldsecs, ratio, n.peakkb / 1024.0,
                        same.c_str());
            if (std::strcmp(c->name, "startup") == 0)
                std::printf(", peak %.2f x the values", n.peakkb * 1024.0 / (double(c->cases) * 50 * 8));
            std::printf("\n");
            std::fflush(stdout);
        }
        if (ratios.size() > 1) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("%-8s median old/new %.2f over %zu runs\n", c->name, ratios[ratios.size() / 2], ratios.size());
        }
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Large problems: random models learnt on a search space that grows.

constexpr double largeavg = 1.5;  // parents a variable on average
constexpr int32_t largecases = 2000, largeseed = 1;
const int32_t largesizes[] = {200, 500, 1000, 2000, 5000};
constexpr int32_t largefull = 200;  // where the full G runs beside it
constexpr int32_t largechains = 500;  // where four chains tell whether they agree

struct arclist {
    std::vector<int32_t> par, child;  // arc k: par[k] -> child[k], from 0
};

// A word of digits at p, or -1.
long number(const char* p) {
    if (*p < '0' || *p > '9') return -1;
    return std::strtol(p, nullptr, 10);
}

// The arcs of a model file as simulate --random writes it.
bool readmodel(const std::string& path, int32_t nv, arclist* a) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    int n = 0, i, j;
    double c;
    bool ok = std::fscanf(f, "%d", &n) == 1 && n == nv;
    while (ok && std::fscanf(f, "%d", &i) == 1 && i != 0) {
        ok = std::fscanf(f, "%d %lf", &j, &c) == 2 && i >= 1 && i <= nv && j >= 1 && j <= nv;
        a->par.push_back(i - 1);
        a->child.push_back(j - 1);
    }
    std::fclose(f);
    return ok;
}

// The arcs of velmor-graph's edge list, variables named V1, V2, ...
bool readedges(const std::string& path, int32_t nv, arclist* a) {
    std::string text = slurp(path);
    static const char head[] = "parent\tchild\tpercent";  // then the compelled column
    if (text.compare(0, sizeof head - 1, head) != 0) return false;
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        std::string l = text.substr(at, end - at);
        at = end + 1;
        size_t tab = l.find('\t');
        if (l[0] != 'V' || tab == std::string::npos || l[tab + 1] != 'V') return false;
        long i = number(l.c_str() + 1), j = number(l.c_str() + tab + 2);
        if (i < 1 || i > nv || j < 1 || j > nv) return false;
        a->par.push_back(int32_t(i - 1));
        a->child.push_back(int32_t(j - 1));
    }
    return true;
}

uint64_t pairkey(int32_t i, int32_t j) {
    if (i > j) std::swap(i, j);
    return (uint64_t(uint32_t(i)) << 32) | uint32_t(j);
}

// The pairs of a space file of nv variables as sorted keys; empty if it
// cannot be read or used.
std::vector<uint64_t> readspace(const std::string& path, int32_t nv) {
    std::vector<uint64_t> keys;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return keys;
    std::vector<int32_t> ends;
    velmor::spacecheck c = velmor::spacescanfile(f, nv, &ends);
    std::fclose(f);
    if (c.fault != velmor::spacegood) return keys;
    for (size_t k = 0; k < ends.size(); k += 2) keys.push_back(pairkey(ends[k], ends[k + 1]));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Arcs of a whose pair is in the sorted keys.
int32_t covered(const arclist& a, const std::vector<uint64_t>& keys) {
    int32_t n = 0;
    for (size_t k = 0; k < a.par.size(); k++)
        n += std::binary_search(keys.begin(), keys.end(), pairkey(a.par[k], a.child[k]));
    return n;
}

std::vector<uint8_t> dense(int32_t nv, const arclist& a) {
    std::vector<uint8_t> m(size_t(nv) * size_t(nv), 0);
    for (size_t k = 0; k < a.par.size(); k++) m[size_t(a.par[k]) * size_t(nv) + size_t(a.child[k])] = 1;
    return m;
}

// Sampling steps and the time they took.
struct pace {
    int64_t steps = 0;
    double secs = 0;
    double startup = NAN;    // to the first stamp of the annealing
    double annealing = NAN;  // from there to the first stamp of sampling
};

// What one learning run gave.
struct learnt {
    outcome run;
    bool ok = false;   // run, save and edge list all went through
    long before = -1;  // pairs of the space before growth (from its line)
    int32_t rounds = 0;
    std::vector<uint64_t> space;  // after growth
    arclist model;                // the best final model, as the run printed it
    int32_t restored = -1;        // arcs in which velmor-graph's final model 1 differs from it
    double gap = NAN;             // its cost less the true graph's, nits
    pace step;                    // its sampling runs
};

std::string largename(int32_t nv, const char* what) { return "large" + std::to_string(nv) + what; }

bool makelarge(int32_t nv) {
    std::string data = benchdir + "/" + largename(nv, ".txt"), mod = benchdir + "/" + largename(nv, ".mod");
    if (exists(data) && exists(mod)) return true;
    std::printf("making %s with simulate --random %d %.1f %d (%d cases) ...\n", largename(nv, ".txt").c_str(), nv,
                largeavg, largeseed, largecases);
    std::fflush(stdout);
    clk::time_point t = clk::now();
    char avg[16];
    std::snprintf(avg, sizeof avg, "%.1f", largeavg);
    pid_t pid = launch({VELMOR_SIMULATE, "--random", std::to_string(nv), avg, std::to_string(largeseed),
                        mod + ".part", std::to_string(largecases), data + ".part"},
                       "/dev/null", "/dev/null", benchdir + "/simulate.err");
    if (finish(pid, t).status != 0 || rename((mod + ".part").c_str(), mod.c_str()) != 0 ||
        rename((data + ".part").c_str(), data.c_str()) != 0) {
        std::printf("simulate failed for %d variables\n", nv);
        return false;
    }
    return true;
}

// The automatic space before any growth, as velmor builds it at start-up,
// written to a file by a child of its own: the bench stays small, and the
// peak memory of the runs it starts is theirs alone.
std::vector<uint64_t> screened(int32_t nv) {
    std::string path = benchdir + "/" + largename(nv, ".space0");
    if (!exists(path)) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            mute();
            int32_t rc = velmor::startdata(benchdir + "/" + largename(nv, ".txt"));
            if (rc == 0) {
                velmor::spaceauto(velmor::spacedefaultk);
                rc = velmor::spacewrite(path + ".part");
            }
            _exit(rc == 0 && rename((path + ".part").c_str(), path.c_str()) == 0 ? 0 : 1);
        }
        finish(pid, clk::now());
    }
    return readspace(path, nv);
}

// A run's standard output through a pipe, copied to its file by a thread of
// the bench that notes when each piece came: velmor prints its cost every
// stampsteps steps and flushes it, so the stamps' arrival times the sampling
// without a byte of the run's output changed.
constexpr int64_t stampsteps = 131072;

struct arrival {
    size_t end;   // bytes come so far
    double secs;  // since the runs started
};

struct tap {
    int rd = -1, wr = -1;
    FILE* file = nullptr;
    std::thread reader;
    std::vector<arrival> seen;
};

bool tapopen(tap* t, const std::string& path) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    t->file = std::fopen(path.c_str(), "wb");
    if (!t->file) {
        close(p[0]);
        close(p[1]);
        return false;
    }
    t->rd = p[0];
    t->wr = p[1];
    return true;
}

// After every run is started: a thread forked from would leave its locks
// held in the child.
void tapstart(tap* t, clk::time_point start) {
    if (t->rd < 0) return;
    close(t->wr);  // the run holds the only write end left: its exit ends the reads
    t->wr = -1;
    t->reader = std::thread([t, start] {
        char b[65536];
        size_t total = 0;
        for (;;) {
            ssize_t n = read(t->rd, b, sizeof b);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            double at = since(start);
            std::fwrite(b, 1, size_t(n), t->file);
            total += size_t(n);
            t->seen.push_back({total, at});
        }
    });
}

void tapend(tap* t) {
    if (t->reader.joinable()) t->reader.join();
    if (t->file) std::fclose(t->file);
    if (t->rd >= 0) close(t->rd);
    if (t->wr >= 0) close(t->wr);
    t->file = nullptr;
    t->rd = t->wr = -1;
}

// The sampling runs of an output ("Sampling for ..." up to the counts of the
// moves): the steps from the first stamp of each to its last, and the time
// between their arrivals. Start-up, annealing and the reports stay out.
pace samplingpace(const std::string& out, const std::vector<arrival>& seen) {
    pace p;
    auto when = [&seen](size_t end) {
        auto it = std::lower_bound(seen.begin(), seen.end(), end,
                                   [](const arrival& a, size_t e) { return a.end < e; });
        return it == seen.end() ? NAN : it->secs;
    };
    auto blank = [&out](size_t i) { return out[i] == ' ' || out[i] == '\n'; };
    size_t cooking = out.find("\nCooking\n");
    if (cooking != std::string::npos) {
        size_t i = cooking + 9;
        while (i < out.size() && blank(i)) i++;
        while (i < out.size() && !blank(i)) i++;
        p.startup = when(i);
    }
    for (size_t at = out.find("Sampling for "); at != std::string::npos; at = out.find("Sampling for ", at)) {
        size_t from = out.find('\n', at), stop = out.find(" swaps", at);
        if (from == std::string::npos || stop == std::string::npos) break;
        stop = out.rfind('\n', stop);
        size_t first = 0, last = 0;
        int64_t k = 0;
        for (size_t i = from; i < stop; i++)
            if (!blank(i) && (i + 1 == stop || blank(i + 1))) {
                if (k++ == 0) first = i + 1;
                last = i + 1;
            }
        if (k >= 1 && std::isnan(p.annealing)) p.annealing = when(first) - p.startup;
        if (k >= 2) {
            p.steps += (k - 1) * stampsteps;
            p.secs += when(last) - when(first);
        }
        at = stop + 1;
    }
    return p;
}

// Starts velmor on the script: G, the full report of the best final model,
// then a save for velmor-graph to read it back from. Its output goes through
// the tap.
pid_t startlearn(const std::string& program, const std::vector<std::string>& options, int32_t nv,
                 const std::string& tag, tap* out) {
    std::string base = benchdir + "/" + largename(nv, "") + tag;
    std::string sav = largename(nv, "") + tag + ".sav";
    std::remove((benchdir + "/" + sav).c_str());
    FILE* f = std::fopen((base + ".in").c_str(), "w");
    if (!f) return -1;
    std::fprintf(f, "%s\nG\nn 1f\n>\n%s\nq\n", largename(nv, ".txt").c_str(), sav.c_str());
    std::fclose(f);
    if (!tapopen(out, base + ".out")) return -1;
    std::vector<std::string> args{program};
    args.insert(args.end(), options.begin(), options.end());
    return launch(args, base + ".in", base + ".out", base + ".err", out->wr);
}

// pcalg's PC beside velmor: the same data file, alpha 0.01, gaussCItest;
// the correlations are PC's work, so they are inside its time. It writes
// that time and then its graph, one "from to" line an edge, an undirected
// edge both ways, variables from 1.
const char pcscript[] = R"(args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(pcalg))
x <- scan(args[1], quiet = TRUE)
nv <- x[1]
X <- matrix(x[-(1:2)], ncol = nv, byrow = TRUE)
t0 <- proc.time()[["elapsed"]]
fit <- pc(list(C = cor(X), n = nrow(X)), indepTest = gaussCItest, alpha = 0.01,
          labels = as.character(seq_len(nv)))
secs <- proc.time()[["elapsed"]] - t0
m <- as(fit@graph, "matrix")
e <- which(m != 0, arr.ind = TRUE)
writeLines(c(sprintf("%.3f", secs), sprintf("%d %d", e[, 1], e[, 2])), paste0(args[2], ".part"))
invisible(file.rename(paste0(args[2], ".part"), args[2]))
)";

// Whether PC can run here: empty if so, else why not.
std::string pcmissing() {
    pid_t pid = launch({"Rscript", "-e", "if (!requireNamespace('pcalg', quietly = TRUE)) quit(status = 3)"},
                       "/dev/null", "/dev/null", "/dev/null");
    int status = finish(pid, clk::now()).status;
    const char* libs = std::getenv("R_LIBS");
    if (status == 0) return "";
    if (status == 127) return "no Rscript on the PATH";
    if (status == 3) return std::string("R_LIBS (") + (libs ? libs : "not set") + ") does not find pcalg";
    return "R failed to start (exit status " + std::to_string(status) + ")";
}

pid_t startpc(int32_t nv) {
    std::string base = benchdir + "/" + largename(nv, ".pc");
    // a script a size, as benches of other sizes may run at the same time
    FILE* f = std::fopen((base + ".R").c_str(), "w");
    if (!f) return -1;
    std::fputs(pcscript, f);
    std::fclose(f);
    std::remove((base + ".edges").c_str());
    return launch({"Rscript", largename(nv, ".pc.R"), largename(nv, ".txt"), largename(nv, ".pc.edges")}, "/dev/null",
                  base + ".out", base + ".err");
}

// What PC gave: nv*nv bytes, g[i*nv+j] for its mark i -> j.
struct pcresult {
    outcome run;
    bool ok = false;
    double inner = NAN;  // PC's own time, start-up and reading left out
    std::vector<uint8_t> g;
};

void readpc(pcresult* r, int32_t nv) {
    FILE* f = std::fopen((benchdir + "/" + largename(nv, ".pc.edges")).c_str(), "r");
    if (!f) return;
    r->g.assign(size_t(nv) * size_t(nv), 0);
    bool ok = std::fscanf(f, "%lf", &r->inner) == 1;
    int i, j;
    while (ok && std::fscanf(f, "%d %d", &i, &j) == 2) {
        ok = i >= 1 && i <= nv && j >= 1 && j <= nv && i != j;
        if (ok) r->g[size_t(i - 1) * size_t(nv) + size_t(j - 1)] = 1;
    }
    ok = ok && std::feof(f);
    std::fclose(f);
    r->ok = ok && r->run.status == 0;
}

// The pairs whose marks differ in two partially directed graphs (nv*nv
// bytes, both set for an undirected edge), as CPDAG-SHD counts them.
int32_t marksapart(int32_t nv, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t n = 0;
    size_t m = size_t(nv);
    for (size_t i = 0; i < m; i++)
        for (size_t j = i + 1; j < m; j++)
            n += (a[i * m + j] | a[j * m + i] << 1) != (b[i * m + j] | b[j * m + i] << 1);
    return n;
}

// The arcs of the last full report of final model 1 in a run's output: its
// rows "V child <- parents", a parent perhaps marked with ? or ~.
bool printedfinal(const std::string& out, int32_t nv, arclist* a) {
    size_t at = out.rfind("    1-th final model.");
    if (at == std::string::npos) return false;
    size_t end = out.find("Fun: ", at);
    if (end == std::string::npos) end = out.size();
    int32_t rows = 0;
    for (size_t p = out.find('\n', at); p < end;) {
        size_t e = out.find('\n', p + 1);
        if (e == std::string::npos || e > end) e = end;
        std::string l = out.substr(p + 1, e - p - 1);
        p = e;
        size_t arrow = l.find("<-");
        if (l.compare(0, 2, "V ") != 0 || arrow == std::string::npos) continue;
        long c = std::strtol(l.c_str() + 2, nullptr, 10);
        if (c < 1 || c > nv) return false;
        rows++;
        for (const char* q = l.c_str() + arrow + 2; *q;) {
            if (*q < '0' || *q > '9') {
                q++;
                continue;
            }
            char* after;
            long par = std::strtol(q, &after, 10);
            if (par < 1 || par > nv) return false;
            a->par.push_back(int32_t(par - 1));
            a->child.push_back(int32_t(c - 1));
            q = after;
        }
    }
    return rows == nv;
}

// Arcs in one list and not the other.
int32_t arcsapart(int32_t nv, const arclist& a, const arclist& b) {
    std::vector<uint8_t> x = dense(nv, a), y = dense(nv, b);
    int32_t n = 0;
    for (size_t k = 0; k < x.size(); k++) n += x[k] != y[k];
    return n;
}

// Reads what a finished run left: its lines, the space, the best final model.
void readlearn(learnt* l, int32_t nv, const std::string& tag) {
    std::string base = benchdir + "/" + largename(nv, "") + tag;
    std::string out = slurp(base + ".out");
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        // A prompt may stand before either line.
        size_t at1 = line.find("Search space: "), at2 = line.find("Space round ");
        if (at1 != std::string::npos && l->before < 0) l->before = number(line.c_str() + at1 + 14);
        if (at2 != std::string::npos) {
            size_t colon = line.find(": ", at2);
            if (colon != std::string::npos && number(line.c_str() + colon + 2) > 0) l->rounds++;
        }
    }
    l->space = readspace(base + ".space", nv);
    if (l->run.status != 1) return;  // q ends velmor with status 1
    clk::time_point t = clk::now();
    pid_t pid = launch({VELMOR_GRAPH, "--no-names", "-o", largename(nv, "") + tag, largename(nv, ".txt"),
                        largename(nv, "") + tag + ".sav"},
                       "/dev/null", "/dev/null", base + ".graph.err");
    arclist back;
    l->ok = printedfinal(out, nv, &l->model) && finish(pid, t).status == 0 &&
            readedges(base + "-final1.tsv", nv, &back);
    if (l->ok) l->restored = arcsapart(nv, l->model, back);
}

// RawCost on the first line after from that has it, NAN if none.
double rawcost(const std::string& out, size_t from) {
    size_t at = out.find("RawCost ", from);
    return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 8, nullptr);
}

// The best final model's cost less the true graph's under the arc prior the
// savefile restores (the run's own, space and all), from another run of the
// program (whose memory is not the run's): positive, the search missed a
// model the data prefer.
void costgap(learnt* l, int32_t nv, const std::string& tag, const arclist& truth) {
    std::string arcs = benchdir + "/" + largename(nv, ".arcs");
    if (!exists(arcs)) {
        FILE* f = std::fopen(arcs.c_str(), "w");
        if (!f) return;
        // Coefficients 0: the structure alone, costed from the data.
        std::fprintf(f, "%d\n", nv);
        for (size_t k = 0; k < truth.par.size(); k++) std::fprintf(f, "%d %d 0\n", truth.par[k] + 1, truth.child[k] + 1);
        std::fprintf(f, "0\n");
        std::fclose(f);
    }
    std::string base = benchdir + "/" + largename(nv, "") + tag;
    FILE* f = std::fopen((base + ".gap.in").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%s\n<\n%s.sav\nn 1\ni\n%s\nq\n", largename(nv, ".txt").c_str(), (largename(nv, "") + tag).c_str(),
                 largename(nv, ".arcs").c_str());
    std::fclose(f);
    pid_t pid = launch({VELMOR_PROGRAM}, base + ".gap.in", base + ".gap.out", "/dev/null");
    finish(pid, clk::now());
    std::string out = slurp(base + ".gap.out");
    size_t found = out.find("1-th final model."), truemodel = out.find("File model.");
    if (found != std::string::npos && truemodel != std::string::npos)
        l->gap = rawcost(out, found) - rawcost(out, truemodel);
}

std::string ratio(int32_t n, int32_t d) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", d ? double(n) / d : 0.0);
    return b;
}

void largeline(int32_t nv, const char* mode, const learnt& l, const arclist& truth, const std::vector<uint8_t>& t,
               const std::vector<uint64_t>& first) {
    int32_t ntrue = int32_t(truth.par.size());
    std::printf("%6d %6d %-6s %9.1f %8.1f", nv, ntrue, mode, l.run.secs, l.run.peakkb / 1024.0);
    if (l.before >= 0)
        std::printf(" %9ld %7s", l.before, ratio(covered(truth, first), ntrue).c_str());
    else
        std::printf(" %9s %7s", "-", "-");
    if (!l.space.empty())
        std::printf(" %9zu %7s %6d", l.space.size(), ratio(covered(truth, l.space), ntrue).c_str(), l.rounds);
    else
        std::printf(" %9s %7s %6s", "-", "-", "-");
    if (!l.ok) {
        std::printf("  failed (exit status %d; see %s.*)\n", l.run.status,
                    (benchdir + "/" + largename(nv, "") + (mode[0] == 's' ? "" : ".full")).c_str());
        return;
    }
    velmor::graphcmp c = velmor::graphcompare(nv, t, dense(nv, l.model));
    std::printf(" %6d %5d %5d %5d %9d %6.2f %%", c.arcs, c.fp, c.fn, c.rev, c.cpdagshd,
                ntrue ? 100.0 * c.cpdagshd / ntrue : 0.0);
    if (std::isnan(l.gap))
        std::printf(" %9s", "-");
    else
        std::printf(" %9.1f", l.gap);
    if (l.step.steps > 0)
        std::printf(" %7.1f\n", 1e9 * l.step.secs / double(l.step.steps));
    else
        std::printf(" %7s\n", "-");
}

// PC's row: its edges, the joined pairs the truth does not join (extra), the
// true arcs whose pair it leaves apart (miss), the true arcs it turns round
// (rev), and its distance from the true class.
void pcline(int32_t nv, const pcresult& r, const arclist& truth, const std::vector<uint8_t>& t,
            const std::vector<uint8_t>& tclass, int32_t* shd) {
    int32_t ntrue = int32_t(truth.par.size());
    std::printf("%6d %6d %-6s %9.1f %8.1f %9s %7s %9s %7s %6s", nv, ntrue, "pc", r.run.secs, r.run.peakkb / 1024.0,
                "-", "-", "-", "-", "-");
    if (!r.ok) {
        std::printf("  failed (exit status %d; see %s.*)\n", r.run.status,
                    (benchdir + "/" + largename(nv, ".pc")).c_str());
        return;
    }
    size_t m = size_t(nv);
    int32_t edges = 0, extra = 0, miss = 0, rev = 0;
    for (size_t i = 0; i < m; i++)
        for (size_t j = i + 1; j < m; j++) {
            bool joined = r.g[i * m + j] || r.g[j * m + i],real = t[i * m + j] || t[j * m + i];
            edges += joined;
            extra += joined && !real;
        }
    for (size_t k = 0; k < truth.par.size(); k++) {
        size_t i = size_t(truth.par[k]), j = size_t(truth.child[k]);
        miss += !r.g[i * m + j] && !r.g[j * m + i];
        rev += !r.g[i * m + j] && r.g[j * m + i];
    }
    *shd = marksapart(nv, tclass, r.g);
    std::printf(" %6d %5d %5d %5d %9d %6.2f %% %9s %7s   (pc() itself %.1f s)\n", edges, extra, miss, rev, *shd,
                ntrue ? 100.0 * *shd / ntrue : 0.0, "-", "-", r.inner);
}

int largemain(int argc, char** argv) {
    std::string old;
    std::vector<int32_t> sizes;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--old" && i + 1 < argc) {
            old = absolute(argv[++i]);
        } else {
            char* end;
            long n = std::strtol(a.c_str(), &end, 10);
            if (*end != '\0' || n < 2 || n > 100000) {
                std::fprintf(stderr, "bench: large takes numbers of variables from 2 to 100000, not %s\n", a.c_str());
                return 2;
            }
            sizes.push_back(int32_t(n));
        }
    }
    if (sizes.empty()) sizes.assign(std::begin(largesizes), std::end(largesizes));
    if (!old.empty() && !exists(old)) {
        std::fprintf(stderr, "bench: no program %s\n", old.c_str());
        return 2;
    }
    // One thread each: neither PC nor velmor takes more than a core.
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    std::string nopc = pcmissing();
    if (nopc.empty())
        std::printf("PC (pcalg, alpha 0.01, gaussCItest) runs on the same data, started with velmor\n");
    else
        std::printf("PC not run: %s\n", nopc.c_str());
    std::printf("%6s %6s %-6s %9s %8s %9s %7s %9s %7s %6s %6s %5s %5s %5s %9s %8s %9s %7s\n", "vars", "true", "search",
                "seconds", "peak MB", "space", "recall", "grown", "recall", "rounds", "arcs", "extra", "miss",
                "rev", "CPDAG-SHD", "of true", "cost gap", "ns/step");
    std::fflush(stdout);
    int rc = 0;
    struct bysize {
        int32_t nv;
        double secs, pcsecs, ns;
        int32_t shd, pcshd;
    };
    std::vector<bysize> table;
    for (int32_t nv : sizes) {
        if (!makelarge(nv)) return 2;
        arclist truth;
        if (!readmodel(benchdir + "/" + largename(nv, ".mod"), nv, &truth)) {
            std::printf("cannot read %s\n", largename(nv, ".mod").c_str());
            return 2;
        }
        std::vector<uint8_t> t = dense(nv, truth), tclass = velmor::cpdag(nv, t);
        bool full = nv == largefull;
        learnt sp, fu;
        pcresult pc;
        // All at once, so that every run meets the same machine.
        clk::time_point start = clk::now();
        tap tsp, tfu;
        pid_t ps = startlearn(VELMOR_PROGRAM, {"--space", "auto", "--space-out", largename(nv, ".space")}, nv, "", &tsp);
        pid_t pf = -1, pp = nopc.empty() ? startpc(nv) : -1;
        if (full) {
            if (old.empty())
                pf = startlearn(VELMOR_PROGRAM, {"--space", "none"}, nv, ".full", &tfu);
            else
                pf = startlearn(old, {}, nv, ".full", &tfu);
        }
        tapstart(&tsp, start);
        tapstart(&tfu, start);
        std::vector<std::pair<pid_t, outcome*>> runs;
        if (ps >= 0) runs.push_back({ps, &sp.run});
        if (pf >= 0) runs.push_back({pf, &fu.run});
        if (pp >= 0) runs.push_back({pp, &pc.run});
        finishall(runs, start);
        tapend(&tsp);
        tapend(&tfu);
        readlearn(&sp, nv, "");
        sp.step = samplingpace(slurp(benchdir + "/" + largename(nv, ".out")), tsp.seen);
        if (pp >= 0) readpc(&pc, nv);
        if (sp.ok) costgap(&sp, nv, "", truth);
        std::vector<uint64_t> first = screened(nv);
        if (sp.before >= 0 && size_t(sp.before) != first.size())
            std::printf("%6d the screened space has %zu pairs, velmor said %ld\n", nv, first.size(), sp.before);
        largeline(nv, "space", sp, truth, t, first);
        if (!sp.ok) rc = 1;
        bysize row{nv, sp.run.secs, NAN, NAN, -1, -1};
        if (sp.ok) {
            row.shd = velmor::graphcompare(nv, t, dense(nv, sp.model)).cpdagshd;
            // PC's distance is counted by marksapart: it must agree with the comparison's
            std::vector<uint8_t> mclass = velmor::cpdag(nv, dense(nv, sp.model));
            if (!mclass.empty() && marksapart(nv, tclass, mclass) != row.shd) {
                std::printf("%6d the classes' distance counted two ways: %d and %d\n", nv, row.shd,
                            marksapart(nv, tclass, mclass));
                rc = 1;
            }
        }
        if (sp.step.steps > 0) {
            row.ns = 1e9 * sp.step.secs / double(sp.step.steps);
            std::printf("%6d space: start-up %.1f s, annealing %.1f s, sampling %.1f s (%lld steps), the rest %.1f s\n",
                        nv, sp.step.startup, sp.step.annealing, sp.step.secs, (long long)sp.step.steps,
                        sp.run.secs - sp.step.startup - sp.step.annealing - sp.step.secs);
        }
        if (pp >= 0) {
            pcline(nv, pc, truth, t, tclass, &row.pcshd);
            row.pcsecs = pc.run.secs;
        }
        table.push_back(row);
        if (pf >= 0) {
            readlearn(&fu, nv, ".full");
            fu.step = samplingpace(slurp(benchdir + "/" + largename(nv, ".full.out")), tfu.seen);
            if (fu.ok) costgap(&fu, nv, ".full", truth);
            largeline(nv, old.empty() ? "full" : "old", fu, truth, t, {});
            if (!fu.ok) rc = 1;
        }
        for (const learnt* l : {&sp, &fu})
            if (l->restored > 0) {
                std::printf("%6d %s: velmor-graph's final model 1 differs from the printed one in %d arcs\n", nv,
                            l == &sp ? "space" : "full", l->restored);
                rc = 1;
            }
        // The chains' verdict on this cell: four chains, seeds 1 to 4, on
        // the space they share, after the run above.
        if (nv == largechains && sp.ok) {
            std::string dir = largename(nv, ".chains");
            clk::time_point t = clk::now();
            outcome o = finish(launch({dirof(VELMOR_PROGRAM) + "/velmor-chains", "run", "-k", "4", "--space", "auto",
                                       "--plot", "none", "--force", "-o", dir, largename(nv, ".txt")},
                                      "/dev/null", dir + ".out", dir + ".err"),
                               t);
            std::string summary = slurp(benchdir + "/" + dir + "/summary.txt");
            const std::string lead = "Largest difference between two chains: ";
            size_t at = summary.find(lead);
            std::string gap = at == std::string::npos
                                  ? "-"
                                  : summary.substr(at + lead.size(), summary.find(" points", at) - at - lead.size());
            std::printf("%6d 4 chains on the shared space: %s, largest difference %s points on an arc; %.1f s\n", nv,
                        (o.status == 0 ? "agree" : o.status == 3 ? "DISAGREE" : "failed (see " + dir + ".err)").c_str(),
                        gap.c_str(), o.secs);
            if (o.status != 0) rc = 1;
        }
        if (sp.ok && fu.ok) {
            velmor::graphcmp c = velmor::graphcompare(nv, dense(nv, fu.model), dense(nv, sp.model));
            std::printf("%6d full/space time %.2f; the two best final models: CPDAG-SHD %d; "
                        "arcs of the full G's outside the grown space: %d\n",
                        nv, fu.run.secs / sp.run.secs, c.cpdagshd,
                        int32_t(fu.model.par.size()) - covered(fu.model, sp.space));
        }
        std::fflush(stdout);
    }
    // velmor beside PC, and the sampling step against the one at the first size.
    std::printf("\n%6s %10s %10s %9s %10s %10s %9s %9s\n", "vars", "velmor s", "PC s", "velmor/PC", "SHD velmor",
                "SHD PC", "ns/step", "step/1st");
    for (const bysize& r : table) {
        auto figure = [](double x, const char* form) {
            char b[32];
            if (std::isnan(x)) return std::string("-");
            std::snprintf(b, sizeof b, form, x);
            return std::string(b);
        };
        std::printf("%6d %10.1f %10s %9s %10s %10s %9s %9s\n", r.nv, r.secs, figure(r.pcsecs, "%.1f").c_str(),
                    figure(r.secs / r.pcsecs, "%.2f").c_str(), r.shd < 0 ? "-" : std::to_string(r.shd).c_str(),
                    r.pcshd < 0 ? "-" : std::to_string(r.pcshd).c_str(), figure(r.ns, "%.1f").c_str(),
                    figure(r.ns / table[0].ns, "%.2f").c_str());
    }
    return rc;
}

}  // namespace

// One run of a program in benchdir, timed, its standard output kept in out.
outcome timed(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    clk::time_point t = clk::now();
    return finish(launch(args, in, out, "/dev/null"), t);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Two ways of running the same thing, in turns (the first way first in odd
// rounds, second in even ones); prints each round and the medians. Returns 1
// when their outputs differ.
int turns(const char* name, const std::vector<std::string>& a, const std::vector<std::string>& b, const char* alabel,
          const char* blabel, const std::string& in, int32_t repeat) {
    std::vector<double> ta, tb, ma, mb;
    int rc = 0;
    for (int32_t r = 0; r < repeat; r++) {
        outcome oa, ob;
        std::string sa, sb;
        for (int32_t w = 0; w < 2; w++) {
            bool first = (w == 0) == (r % 2 == 0);
            outcome o = timed(first ? a : b, in, benchdir + "/turns.out");
            (first ? oa : ob) = o;
            (first ? sa : sb) = slurp(benchdir + "/turns.out");
        }
        bool same = sa == sb && oa.status == ob.status;
        if (!same) rc = 1;
        std::printf("%-8s %8.2f s %9.1f MB   %8.2f s %9.1f MB   %s\n", name, oa.secs, oa.peakkb / 1024.0, ob.secs,
                    ob.peakkb / 1024.0, same ? "same bytes" : "DIFFERENT");
        std::fflush(stdout);
        ta.push_back(oa.secs);
        tb.push_back(ob.secs);
        ma.push_back(oa.peakkb / 1024.0);
        mb.push_back(ob.peakkb / 1024.0);
    }
    std::printf("%-8s median %s %.2f s %.1f MB, %s %.2f s %.1f MB; %s/%s time %.3f, memory %.3f\n", name, alabel,
                median(ta), median(ma), blabel, median(tb), median(mb), alabel, blabel, median(ta) / median(tb),
                median(ma) / median(mb));
    return rc;
}

// --repeat R; any other word is passed over.
void repeatof(int argc, char** argv, int32_t* repeat) {
    for (int i = 2; i < argc; i++)
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) *repeat = std::max(1, std::atoi(argv[++i]));
}

int memomain(int argc, char** argv) {
    int32_t repeat = 5;
    repeatof(argc, argv, &repeat);
    std::string in = benchdir + "/memo20.in";
    FILE* f = std::fopen(in.c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "%s/net20.txt\nG\nq\n", VELMOR_DATA);
    std::fclose(f);
    std::printf("G on net20: %-23s %-27s %s\n", "default memo", "--memo 0", "output");
    return turns("net20", {VELMOR_PROGRAM}, {VELMOR_PROGRAM, "--memo", "0"}, "default", "off", in, repeat);
}

// ---------------------------------------------------------------------------
// log: crlog against the C library's log on the arguments of real runs.

std::vector<double> readrecord(const std::string& path) {
    std::string b = slurp(path);
    std::vector<double> v(b.size() / 8);
    for (size_t i = 0; i < v.size(); i++) {
        uint64_t u = 0;
        for (int32_t k = 7; k >= 0; k--) u = (u << 8) | uint64_t(uint8_t(b[8 * i + size_t(k)]));
        v[i] = std::bit_cast<double>(u);
    }
    return v;
}

// The sum of f over the arguments, in a function of its own as a loop of the
// core's would be: inlined into logmain, the compiler kept the sum in memory
// around every call, and crlog's inline stage paid for a call it rarely makes.
template <typename F>
[[gnu::noinline]] double sumover(const std::vector<double>& a, F f) {
    double sum = 0;
    for (double x : a) sum = sum + f(x);
    return sum;
}

// Nanoseconds a call of f over the arguments, the best of rounds of at least
// 0.2 s; the two functions take turns so that both see the same machine.
volatile double sink;
template <typename F>
double pertime(const std::vector<double>& a, F f) {
    int64_t reps = 0;
    double sum = 0;
    clk::time_point t = clk::now();
    do {
        sum = sum + sumover(a, f);
        reps++;
    } while (since(t) < 0.2);
    sink = sum;
    return since(t) * 1e9 / double(reps) / double(a.size());
}

int logmain(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 2; i < argc; i++) files.push_back(absolute(argv[i]));
    if (files.empty())
        for (const char* n : {"chain5.txt", "collider7.txt", "net20.txt"}) files.push_back(std::string(VELMOR_DATA) + "/" + n);
    if (!exists(VELMOR_LOGRECORDER)) {
        std::fprintf(stderr, "bench: no recorder %s (cmake --build BUILD --target logrecord)\n", VELMOR_LOGRECORDER);
        return 1;
    }
    std::printf("%-14s %9s %7s %7s %6s %9s %9s %8s\n", "G on", "calls", "near 1", "slow", "glibc", "cr", "glibc",
                "cr/glibc");
    for (const std::string& file : files) {
        std::string base = file.substr(file.rfind('/') + 1);
        std::string in = benchdir + "/" + base + ".login", rec = benchdir + "/" + base + ".logargs";
        FILE* f = std::fopen(in.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "%s\nG\nq\n", file.c_str());
        std::fclose(f);
        setenv("VELMOR_LOGRECORD", rec.c_str(), 1);
        pid_t pid = launch({VELMOR_LOGRECORDER}, in, "/dev/null", "/dev/null");
        int32_t st = finish(pid, clk::now()).status;
        unsetenv("VELMOR_LOGRECORD");
        std::vector<double> a = readrecord(rec), ex = readrecord(rec + ".exp");
        if (st != 1 || a.empty()) {
            std::printf("%-14s the recording run failed (status %d)\n", base.c_str(), st);
            continue;
        }
        // Calls within 2^-20 of 1, calls the fast path cannot round, and
        // calls where the C library's log is not correctly rounded.
        int64_t near = 0, slow = 0, wrong = 0;
        for (double x : a) {
            if (std::fabs(x - 1) < 0x1p-20) near++;
            double h, l;
            if (x > 0x1p-1022 && x < INFINITY) {
                double err = velmor::crlogfast(x, &h, &l);
                if (h + (l + err) != h + (l - err)) slow++;
            }
            if (std::bit_cast<uint64_t>(velmor::crlog(x)) != std::bit_cast<uint64_t>(std::log(x))) wrong++;
        }
        double cr = 1e30, lib = 1e30;
        for (int32_t round = 0; round < 5; round++) {
            cr = std::min(cr, pertime(a, [](double x) { return velmor::crlog(x); }));
            lib = std::min(lib, pertime(a, [](double x) { return std::log(x); }));
        }
        std::printf("%-14s %9zu %6.1f%% %7lld %6lld %6.2f ns %6.2f ns %8.2f\n", base.c_str(), a.size(),
                    100.0 * double(near) / double(a.size()), (long long)slow, (long long)wrong, cr, lib, cr / lib);
        if (ex.empty()) continue;
        // The same for exp, which G calls far less often.
        slow = 0;
        wrong = 0;
        for (double x : ex) {
            double h, l;
            if (std::fabs(x) <= 708 && std::fabs(x) >= 0x1p-54) {
                double err = velmor::crexpfast(x, &h, &l);
                if (h + (l + err) != h + (l - err)) slow++;
            }
            if (std::bit_cast<uint64_t>(velmor::crexp(x)) != std::bit_cast<uint64_t>(std::exp(x))) wrong++;
        }
        cr = 1e30;
        lib = 1e30;
        for (int32_t round = 0; round < 5; round++) {
            cr = std::min(cr, pertime(ex, [](double x) { return velmor::crexp(x); }));
            lib = std::min(lib, pertime(ex, [](double x) { return std::exp(x); }));
        }
        std::printf("%-14s %9zu %7s %7lld %6lld %6.2f ns %6.2f ns %8.2f\n", " exp", ex.size(), "-", (long long)slow,
                    (long long)wrong, cr, lib, cr / lib);
    }
    std::printf("(slow: calls that take the accurate path; glibc: calls where the C library's function is not correctly\n"
                " rounded; the exp rows time crexp and the C library's exp on the same run's arguments of exp)\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "cells") == 0) return cellmain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "memo") == 0) return memomain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "log") == 0) return logmain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "large") == 0) return largemain(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "steps") == 0)
        return steps(argv[2], int32_t(std::atoi(argv[3])), argc >= 5 && std::strcmp(argv[4], "off") == 0);
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench | bench steps FILE COUNT [off] | bench cells [--old VELMOR] [--repeat R] [CELL ...]\n"
                             "       bench memo [--repeat R] | bench log [DATAFILE ...]\n"
                             "       bench large [--old VELMOR] [NV ...]\n");
        return 2;
    }
    int rc = table();
    std::printf("%ld heap allocations in the whole benchmark (start-ups)\n", allocs);
    return rc;
}

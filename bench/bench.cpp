// bench: times the annealing schedule and one sampling run on the shipped
// examples, with the node-cost cache on and off, and counts every heap
// allocation made while cook runs (there must be none).
//
//   bench                        the table for data/chain5, collider7, net20
//   bench steps FILE COUNT [off] anneal FILE, then sample COUNT steps; under
//                                valgrind --tool=callgrind --instr-atstart=no
//                                only that sampling run is measured
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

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
#include "sampler/start.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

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

int saved = -1;  // the real standard output while the program's own is muted

void mute() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
}

void unmute() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "steps") == 0)
        return steps(argv[2], int32_t(std::atoi(argv[3])), argc >= 5 && std::strcmp(argv[4], "off") == 0);
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench | bench steps FILE COUNT [off]\n");
        return 2;
    }
    int rc = table();
    std::printf("%ld heap allocations in the whole benchmark (start-ups)\n", allocs);
    return rc;
}

// tools/chains/stop.cpp: stopping with the chains, and holding back the core's
// output.
#include "inner.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "../lib/run.h"

namespace velmor {

// TERM, HUP or INT sent to the driver alone goes on to its chains' velmors,
// which it reaps before it ends by the same signal; a driver killed outright
// takes them along by the parent-death signal each velmor is started with.
const int stopsignals[3] = {SIGTERM, SIGHUP, SIGINT};
static struct sigaction stopwas[3];        // their dispositions before catchstops
bool stopcaught[3];                 // caught: not ignored when the driver started (nohup)
volatile sig_atomic_t stopsig = 0;  // the signal that asked to stop; 0 none
static pid_t stoppids[maxchains];          // the chains' velmors, for the handler
static volatile sig_atomic_t stopcount = 0;

static void onstop(int sig) {
    stopsig = sig;
    for (sig_atomic_t i = 0; i < stopcount; i++) kill(stoppids[i], sig);
}

sigset_t stopset() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopsignals) sigaddset(&set, sig);
    return set;
}

void catchstops() {
    stopsig = 0;
    stopcount = 0;
    for (size_t i = 0; i < 3; i++) {
        sigaction(stopsignals[i], nullptr, &stopwas[i]);
        stopcaught[i] = stopwas[i].sa_handler != SIG_IGN;
        if (!stopcaught[i]) continue;
        struct sigaction a{};
        a.sa_handler = onstop;
        sigemptyset(&a.sa_mask);
        a.sa_flags = 0;  // no SA_RESTART: waitpid returns, and the loop sees the stop
        sigaction(stopsignals[i], &a, nullptr);
    }
}

void releasestops() {
    for (size_t i = 0; i < 3; i++)
        if (stopcaught[i]) sigaction(stopsignals[i], &stopwas[i], nullptr);
    stopcount = 0;
}

// Called with the stop signals blocked.
void watch(pid_t pid) {
    if (stopcount >= maxchains) return;
    stoppids[stopcount] = pid;
    stopcount = stopcount + 1;
}

void unwatch(pid_t pid) {
    sigset_t stops = stopset(), was;
    sigprocmask(SIG_BLOCK, &stops, &was);
    for (sig_atomic_t i = 0; i < stopcount; i++)
        if (stoppids[i] == pid) {
            stoppids[i] = stoppids[stopcount - 1];
            stopcount = stopcount - 1;
            break;
        }
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

const char* signame(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT"; }

// Ends the driver by the signal that stopped it, as if it had not caught it,
// so that a shell or a scheduler sees the stop.
[[noreturn]] void endbystop(int sig) {
    if (heldfolder) unlockfolder(heldfolder);
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// ---- holding back the core's output

FILE* chainserr = nullptr;   // where a stop inside the core is reported
static std::string chainsdoing;     // what the core was doing, for that report
static bool chainsincore = false;   // the core's output is held back

void quotecore(FILE* err, const std::string& text) { toolquote(err, "velmor-chains", text); }

// The core ends the process itself on a broken internal check; its status 3
// would read as "the chains disagree", so the process ends with 1 instead.
static void chainsatexit() {
    if (!chainsincore) return;
    chainsincore = false;
    FILE* err = chainserr ? chainserr : stderr;
    quotecore(err, toolunmute());
    std::fprintf(err, "velmor-chains: velmor stopped on a failed internal check %s; nothing written\n",
                 chainsdoing.c_str());
    std::fflush(err);
    _exit(1);
}

void hold(const std::string& doing) {
    static bool hooked = false;
    if (!hooked) std::atexit(chainsatexit);
    hooked = true;
    chainsdoing = doing;
    toolmute();
    chainsincore = true;
}

std::string release() {
    chainsincore = false;
    return toolunmute();
}

}  // namespace velmor

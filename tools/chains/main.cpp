// tools/chains/main.cpp: the program: the command taken, the folder found, the
// work handed on.
#include "inner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../lib/toolkit.h"

namespace velmor {

// For chain and more, in the chains' folder: what its plan gives every
// chain's velmor for the space and run size, which --space and --runsize
// must match (asked: --space's plan value); without a plan, what is asked
// (spacepath: a space file's absolute path). Returns -1 to go on with *search,
// else the exit status, the reason on err.
int32_t foldersearch(const chainsopts& o, const std::string& dir, bool planned, const chainplan& plan,
                     const std::string& asked, const std::string& spacepath, std::vector<std::string>* search,
                     FILE* err) {
    // By now the process stands in the chains' folder, where a relative space file name would
    // point elsewhere. Element 1 of the arguments, the space's value, is therefore replaced by the
    // absolute path taken before the chdir.
    if (!planned) {
        chainplan p;
        p.space = o.space;
        p.runsize = o.runsize;
        *search = searchargs(p);
        if (!spacepath.empty()) (*search)[1] = spacepath;
        return -1;
    }
    // An option that was not given is filled in from the plan, so it compares equal to itself.
    // Only a --space or --runsize that was given and contradicts the plan can make a difference
    // here.
    std::string d = searchdiffers(plan, o.space.empty() ? plan.space : asked, o.runsize ? o.runsize : plan.runsize);
    if (!d.empty()) {
        std::fprintf(err, "velmor-chains: the chains of %s were made with %s\n", dir.c_str(), d.c_str());
        return 2;
    }
    // For a space file the plan holds "file " and a checksum, not the name. The folder's own
    // space.txt is summed again, so an edited or missing copy is caught before a chain samples a
    // space unlike that of the others.
    if (plan.space.compare(0, 5, "file ") == 0 && "file " + chainschecksum("space.txt") != plan.space) {
        std::fprintf(err, "velmor-chains: %s/space.txt is missing or not the one its chains.plan was made for\n",
                     dir.c_str());
        return 1;
    }
    // chain grows the space first, when it is not there yet
    if (growing(plan) && !toolexists(sharedname) && o.cmd == "more") {
        std::fprintf(err, "velmor-chains: %s has no %s, the space its chains share: finish them with velmor-chains "
                          "run and the same options\n", dir.c_str(), sharedname);
        return 1;
    }
    *search = growing(plan) && toolexists(sharedname) ? sharedargs(plan) : searchargs(plan);
    return -1;
}

// The wait status of chain pid started by startchain (none when pid < 0),
// once it has ended; it is watched no longer.
static int waitchain(pid_t pid) {
    // A stop signal can interrupt waitpid, which then fails with EINTR although the chain still
    // runs; the loop waits on until the child is really reaped. For pid < 0 the 0 returned looks
    // like a clean exit, so callers must test pid before they trust the status. unwatch follows at
    // once, as the system may give a reaped number to another process.
    int st = 0;
    if (pid < 0) return st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    unwatch(pid);
    return st;
}

// Takes the commands from the least needy on: merge needs no velmor, more and chain work in a
// folder that is there already, and slurm, parallel and run first go through prepare. Options that
// contradict the folder's plan or are out of range return 2 in the chain branch; work that could
// not be done returns 1.
int32_t chainsmain(int argc, char** argv, FILE* out, FILE* err) {
    chainsopts o;
    int32_t status = parseopts(argc, argv, out, err, &o);
    if (status >= 0) return status;
    chainserr = err;
    if (o.threads) std::fputs("velmor-chains: --threads is no longer used: each chain's sampler runs alone\n", err);
    // Handled before velmor is looked for, so that chains can be merged on a machine that does not
    // have it.
    if (o.cmd == "merge") return merge(o.args[0], o.threshold, o.plot, o.partial, out, err);

    std::string velmor = findvelmor(o.velmor);
    if (velmor.empty()) {
        std::fprintf(err, "velmor-chains: cannot find %s to run (give --velmor PATH)\n",
                     o.velmor.empty() ? "velmor" : o.velmor.c_str());
        return 1;
    }
    // A space file named to chain or more is read where it was named.
    std::string asked, why;
    if ((o.cmd == "more" || o.cmd == "chain") && !spacevalue(o.space, &asked, &why)) {
        std::fprintf(err, "velmor-chains: %s\n", why.c_str());
        return 1;
    }
    // Empty when no space was given or it is one of the known words. A file's path is made
    // absolute here because the chdir further down would change what a relative one means.
    std::string spacepath = o.space.empty() || spaceword(o.space) ? "" : absolute(o.space);
    if (o.cmd == "more") return morechains(o, velmor, asked, spacepath, out, err);
    if (o.cmd == "chain") {
        uint64_t k;
        // Zero is refused because chain numbers start at 1: lock 0 is the folder's, and the seed
        // S+K-1 would fall below S.
        if (!toolwhole(o.args[0], uint64_t(maxchains), &k) || k == 0) {
            std::fprintf(err, "velmor-chains chain: K is a chain number from 1 to %d, not \"%s\"\n", maxchains,
                         o.args[0].c_str());
            return 2;
        }
        herekeeper here;
        // From here on the data, the plan, the locks and the grown spaces are named relative to
        // this folder, while messages still use o.dir as the user gave it.
        if (chdir(o.dir.c_str()) != 0 || !toolexists("data.txt")) {
            std::fprintf(err, "velmor-chains: %s/data.txt is missing: prepare the folder with velmor-chains slurm "
                              "or parallel\n", o.dir.c_str());
            return 1;
        }
        // The folder's plan gives the seeds; a --seed against it would make
        // the chain one of another run.
        chainplan plan;
        // The plan is optional. Without it the chain runs on the options given, with no upper
        // bound from a chain count and no growing pass.
        bool planned = toolexists("chains.plan");
        if (planned) {
            if (!readplan(".", &plan)) {
                std::fprintf(err, "velmor-chains: %s/chains.plan is damaged: not the plan of a chains' folder\n",
                             o.dir.c_str());
                return 1;
            }
            if (o.haveseed && o.seed != plan.seed) {
                std::fprintf(err, "velmor-chains: the chains of %s run from seed %u, not --seed %u\n", o.dir.c_str(),
                             plan.seed, o.seed);
                return 2;
            }
            if (k > uint64_t(plan.chains)) {
                std::fprintf(err, "velmor-chains: %s was made for %d chain%s, not chain %llu\n", o.dir.c_str(),
                             plan.chains, plan.chains == 1 ? "" : "s", (unsigned long long)k);
                return 2;
            }
            // Needed when --seed was not given: the chain's own seed below is counted from o.seed,
            // which must then be the plan's.
            o.seed = plan.seed;
        }
        std::vector<std::string> search;
        int32_t bad = foldersearch(o, o.dir, planned, plan, asked, spacepath, &search, err);
        if (bad >= 0) return bad;
        // Velmor's seeds here are 32 bits wide, so the sum is made in 64 bits to see an overflow
        // instead of wrapping to a small seed. From --seed 4294967290 chain 6 still gets
        // 4294967295, but chain 7 would need 4294967296 and is refused.
        if (uint64_t(o.seed) + k - 1 > 0xFFFFFFFFull) {
            std::fprintf(err, "velmor-chains: --seed %u for chain %llu goes past 4294967295\n", o.seed,
                         (unsigned long long)k);
            return 2;
        }
        uint32_t seed = uint32_t(uint64_t(o.seed) + k - 1);
        // A task run again (a requeued job, or by hand while the first
        // still runs) must not sample over it.
        std::vector<std::pair<int32_t, std::string>> busy = tidy(o.dir, int32_t(k), true, true, err);
        std::string holder;
        // The lock is tried only when tidy found the chain idle. Another process may still take it
        // in between, so the holder to name comes from tidy in one case and from lockchain in the
        // other. A -2 keeps lockchain's own reason in why.
        int lock = busy.empty() ? lockchain(int32_t(k), &holder, &why) : -1;
        if (lock < 0) {
            if (lock == -1) why = runningtext({{int32_t(k), busy.empty() ? holder : busy[0].second}}, o.dir);
            std::fprintf(err, "velmor-chains: %s; nothing run\n", why.c_str());
            return 1;
        }
        // Set before the chain starts, so that a stop arriving while it runs shows up in stopsig
        // and the branches below can give up the lock before the program ends.
        catchstops();
        // On a growing space the jobs run twice: first every chain grows its
        // space, the last one to finish unites them, then every chain samples.
        if (planned && growing(plan) && !toolexists(sharedname)) {
            // A chain whose grown space is already there is not grown again. Its job goes straight
            // to the count below, so running it once more can still unite the spaces.
            if (!toolexists(grownname(int32_t(k)))) {
                pid_t pid = startchain(velmor, int32_t(k), seed, false, searchargs(plan), lock, &why, growstep);
                int st = waitchain(pid);
                // A stop counts only if the chain never started or died by a signal. One that
                // ended by itself in spite of the stop is judged by its result like any other.
                if (stopsig && (pid < 0 || WIFSIGNALED(st))) {
                    unlockchain(int32_t(k), lock);
                    std::fprintf(err, "velmor-chains: stopped by %s; chain %llu did not finish\n", signame(stopsig),
                                 (unsigned long long)k);
                    endbystop(stopsig);
                }
                // When the chain could not start, why already holds startchain's reason, and the
                // status of 0 from waitchain must not be taken for a success.
                if (pid >= 0) why = finishgrow(int32_t(k), st);
                if (!why.empty()) {
                    releasestops();
                    unlockchain(int32_t(k), lock);
                    std::fprintf(err, "velmor-chains: chain %llu failed: %s; see %s/chain%llu.grow.log\n",
                                 (unsigned long long)k, why.c_str(), o.dir.c_str(), (unsigned long long)k);
                    return 1;
                }
            }
            releasestops();
            unlockchain(int32_t(k), lock);
            // Counted after finishgrow, so that this chain's own space is included. Of four chains
            // the third to finish counts 3 and just returns; the last counts 4 and unites them.
            // The first word of data.txt gives uniteshared the number that the run command passes
            // as p.nv.
            int32_t grown = 0;
            for (int32_t c = 1; c <= plan.chains; c++) grown += toolexists(grownname(c));
            std::string data, unite;
            std::vector<std::string> w;
            if (grown == plan.chains && toolread("data.txt", &data) && !(w = toolwords(data.substr(0, 64))).empty())
                unite = uniteshared(plan.chains, std::atoi(w[0].c_str()));
            if (!unite.empty()) {
                std::fprintf(err, "velmor-chains: %s\n", unite.c_str());
                return 1;
            }
            std::fprintf(err, "velmor-chains: chain %llu has grown its space (seed %u); %s\n", (unsigned long long)k,
                         seed, grown == plan.chains ? "every chain has: run the jobs again to sample the space they share"
                                                    : "it samples once every chain has, when the jobs run again");
            // Growing alone is a success for the job, although nothing has been sampled yet: the
            // sampling is left to the second pass over the same jobs.
            return 0;
        }
        // One chain of a job array or a job list.
        pid_t pid = startchain(velmor, int32_t(k), seed, false, search, lock, &why,
                               planned && growing(plan) ? sharestep : 0);
        int st = waitchain(pid);
        releasestops();
        if (stopsig && (pid < 0 || WIFSIGNALED(st))) {
            // Recovery comes before the unlock, because once the lock is free another job may
            // start this chain and write the same files.
            std::vector<std::string> gone, notes;
            recoverchain(int32_t(k), &gone, &notes);
            unlockchain(int32_t(k), lock);
            std::fprintf(err, "velmor-chains: stopped by %s; chain %llu did not finish\n", signame(stopsig),
                         (unsigned long long)k);
            endbystop(stopsig);
        }
        // Also done under the lock, so that no second run of the chain can change its files while
        // they are checked.
        if (pid >= 0) why = finishchain(int32_t(k), seed, st, false);
        unlockchain(int32_t(k), lock);
        if (!why.empty()) {
            std::fprintf(err, "velmor-chains: chain %llu failed: %s; see %s/chain%llu.log\n", (unsigned long long)k,
                         why.c_str(), o.dir.c_str(), (unsigned long long)k);
            return 1;
        }
        std::fprintf(err, "velmor-chains: chain %llu finished (seed %u)\n", (unsigned long long)k, seed);
        return 0;
    }

    if (o.cmd == "slurm") {
        // Tested on the absolute path, so that a line break in a parent folder is found too when
        // -o is relative, and before prepare starts its work on the folder.
        std::string bad = slurmbad(std::filesystem::absolute(o.dir).lexically_normal().string());
        if (!bad.empty()) {
            std::fprintf(err, "velmor-chains: a Slurm job file cannot carry the folder %s: %s; choose another -o DIR\n",
                         o.dir.c_str(), bad.c_str());
            return 1;
        }
    }
    prepared p;
    if (prepare(o, err, &p)) return 1;
    if (o.cmd != "run") return writejobs(o, p, velmor, out, err);

    int64_t j = o.j ? o.j : cores();
    // Declared outside the block below, so its destructor runs only after the final merge has
    // returned. It covers the early returns as well, and since the lock's path is kept absolute it
    // can be removed from whatever folder is current then.
    folderlock held;  // through the merge
    {
        herekeeper here;
        if (chdir(p.dir.c_str()) != 0) {
            std::fprintf(err, "velmor-chains: cannot enter %s: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        if (!lockfolder(&held, o.dir, "nothing run", err)) return 1;
        // Chain 0 asks tidy about all chains. The folder's lock does not show a job array at work,
        // since the chain command takes only its own chain's lock, so those locks have to be
        // looked at separately.
        std::vector<std::pair<int32_t, std::string>> busy = tidy(o.dir, 0, true, true, err);
        if (!busy.empty()) {
            std::fprintf(err, "velmor-chains: %s, then run again; nothing run\n", busytext(busy, o.dir).c_str());
            return 1;
        }
        // The plan asks for the added chains from now on, so that a merge
        // misses them until they have run.
        if (p.added) {
            std::string why;
            if (!stagedwrite("chains.plan", chainsplantext(p.plan), &why)) {
                std::fprintf(err, "velmor-chains: cannot write into %s: %s; nothing run\n", o.dir.c_str(), why.c_str());
                return 1;
            }
        }
        // Until the shared space is there, no chain has sampled on it.
        bool shared = !growing(p.plan) || toolexists(sharedname);
        if (!shared) {
            // A fresh run grows every chain, a resumed one only those whose grown space is
            // missing: with 1 and 3 of four there, 2 and 4 are grown. If none is missing, the run
            // goes straight to uniting, which picks up one that stopped between the two steps.
            std::vector<int32_t> grow;
            for (int32_t c = 1; c <= int32_t(o.k); c++)
                if (!p.resumed || !toolexists(grownname(c))) grow.push_back(c);
            int64_t n = int64_t(grow.size());
            if (n && runchains(velmor, o.dir, grow, o.k, j, o.seed, false, searchargs(p.plan), err, growstep))
                return 1;
            std::string why = uniteshared(int32_t(o.k), p.nv);
            if (!why.empty()) {
                std::fprintf(err, "velmor-chains: %s\n", why.c_str());
                return 1;
            }
        }
        std::vector<int32_t> todo, kept;
        // A chain is kept only if it passes checkchain and its record names the seed it would get
        // now; from seed 10, chain 3 must show 12. shared still tells how things stood before the
        // growing above, so after uniting the spaces in this run every chain is sampled afresh.
        for (int32_t c = 1; c <= int32_t(o.k); c++) {
            chainrecord r;
            std::string why;
            bool good = p.resumed && shared && checkchain(c, p.plan.data, p.plan.constraints, "", &r, &why) == 0 &&
                        r.seed == uint32_t(uint64_t(o.seed) + uint64_t(c) - 1);
            (good ? kept : todo).push_back(c);
        }
        if (p.resumed)
            std::fprintf(err, "velmor-chains: %s holds an earlier run of these chains: %s kept%s\n", o.dir.c_str(),
                         kept.empty() ? "none" : (kept.size() == size_t(o.k) ? "all" : chainlist(kept)).c_str(),
                         todo.empty() ? "" : ("; running " + chainlist(todo)).c_str());
        // With nothing left to do no chain is started, and the command comes down to merging what
        // is there.
        int64_t n = int64_t(todo.size());
        if (n && runchains(velmor, o.dir, todo, o.k, j, o.seed, false,
                           growing(p.plan) ? sharedargs(p.plan) : searchargs(p.plan), err,
                           growing(p.plan) ? sharestep : 0))
            return 1;
    }
    // The partial argument is fixed at false here; only the merge command and a waited-for Slurm
    // job pass on the user's choice.
    return merge(o.dir, o.threshold, o.plot, false, out, err);
}

}  // namespace velmor

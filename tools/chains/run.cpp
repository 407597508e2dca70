// tools/chains/run.cpp: running chains: each chain a velmor of its own,
// started, watched and finished; what kills left put right.
#include "inner.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>

#include "../csv/csv.h"
#include "../lib/toolkit.h"

namespace velmor {

// What one chain types into velmor's dialogue: a whole G saved as
// chainK.sav; or, to sample longer, chainK.sav restored (constraints and
// all), one more run of g and the whole saved as chainK.more.sav.
static std::string dialogue(int32_t k, const std::string& constraints, bool more) {
    std::string ks = std::to_string(k);
    if (more) return "data.txt\n<\nchain" + ks + ".sav\ng\n>\nchain" + ks + ".more.sav\nq\n";
    std::string s = "data.txt\n";
    for (size_t b = 0; b < constraints.size();) {
        size_t e = constraints.find('\n', b);
        if (e == std::string::npos) e = constraints.size();
        if (e > b) s += "A " + constraints.substr(b, e - b) + "\n";
        b = e + 1;
    }
    return s + "G\n>\nchain" + ks + ".sav\nq\n";
}

// Chains whose space grows where their best models ask would each sample a
// space of their own. So each chain first runs a whole G that grows it
// (chainK.grow.sav, and its space chainK.space); the union of these,
// shared.space, is then the one space on which every chain, restored,
// samples again, not growing it further: annealing anew on it instead left
// one chain of four at 1000 variables frozen 7.7 nits above the others.
bool growing(const chainplan& p) { return !p.space.empty() && p.space != "none"; }
std::string grownname(int32_t k) { return "chain" + std::to_string(k) + ".space"; }
static std::string grownsave(int32_t k) { return "chain" + std::to_string(k) + ".grow.sav"; }

// The savefile that chain k's velmor writes.
static std::string savename(int32_t k, bool more) { return "chain" + std::to_string(k) + (more ? ".more.sav" : ".sav"); }

struct chainjob {
    int32_t k;
    uint32_t seed;
    pid_t pid;
    int lock;  // chainK.lock, held
};

// Starts chain k in the current folder (the chains' folder), anew or (more)
// one run longer. Returns the process, or -1 with *why, "" when a stop came first.
// search: the space and run size options every chain's velmor is given.
// step: growstep or sharestep for the runs of a growing chain.
// lock: chainK.lock, held by the caller and handed on to velmor.
pid_t startchain(const std::string& velmor, int32_t k, uint32_t seed, bool more,
                 const std::vector<std::string>& search, int lock, std::string* why, int32_t step) {
    std::string ks = std::to_string(k);
    bool grow = step == growstep;
    std::string part = grownname(k) + ".part";
    if (grow) unlink(part.c_str());
    // Else velmor's > would ask before replacing it; with the lock held no
    // other chain K writes it meanwhile.
    unlink(grow ? grownsave(k).c_str() : savename(k, more).c_str());
    if (!more && !grow) {
        unlink(("chain" + ks + ".done").c_str());
        unlink(savename(k, true).c_str());
    }
    std::string constraints;
    if (toolexists("constraints.txt") && !toolread("constraints.txt", &constraints)) {
        *why = "cannot read constraints.txt";
        return -1;
    }
    std::string script = dialogue(k, constraints, more);
    if (grow) script = script.substr(0, script.rfind("G\n") + 2) + ">\n" + grownsave(k) + "\nq\n";
    if (step == sharestep) script = "data.txt\n<\n" + grownsave(k) + "\ng\n>\n" + savename(k, false) + "\nq\n";
    FILE* in = std::tmpfile();
    if (!in || std::fwrite(script.data(), 1, script.size(), in) != script.size() || std::fflush(in) != 0) {
        if (in) std::fclose(in);
        *why = "cannot make the dialogue's scratch file";
        return -1;
    }
    std::rewind(in);
    std::string logname = "chain" + ks + (grow ? ".grow.log" : ".log");
    int log = open(logname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (log < 0) {
        std::fclose(in);
        *why = "cannot write " + logname + ": " + std::strerror(errno);
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // A stop between the fork and the pid's watch would miss this velmor.
    sigset_t stops = stopset(), was;
    sigprocmask(SIG_BLOCK, &stops, &was);
    if (stopsig) {
        sigprocmask(SIG_SETMASK, &was, nullptr);
        std::fclose(in);
        close(log);
        why->clear();
        return -1;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        for (size_t i = 0; i < 3; i++)
            if (stopcaught[i]) std::signal(stopsignals[i], SIG_DFL);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the driver is already gone
#else
        (void)parent;
#endif
        sigprocmask(SIG_SETMASK, &was, nullptr);
        if (lock >= 0) fcntl(lock, F_SETFD, 0);  // velmor holds the lock too
        dup2(fileno(in), 0);
        dup2(log, 1);
        dup2(log, 2);
        std::string s = std::to_string(seed);
        std::vector<const char*> args = {velmor.c_str(), "--seed", s.c_str()};
        if (grow) args.insert(args.end(), {"--space-out", part.c_str()});
        for (const std::string& a : search) args.push_back(a.c_str());
        args.push_back(nullptr);
        execv(velmor.c_str(), const_cast<char* const*>(args.data()));
        std::string m = "velmor-chains: cannot run " + velmor + ": " + std::strerror(errno) + "\n";
        if (write(2, m.data(), m.size()) < 0) {
        }
        _exit(127);
    }
    if (pid < 0) *why = std::string("cannot start velmor: ") + std::strerror(errno);
    if (pid > 0) {
        watch(pid);
        if (lock >= 0) lockwrite(lock, pid);
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
    std::fclose(in);
    close(log);
    return pid;
}

// The last line of a chain's log that says something: prompts taken off,
// the quit and the refusals of the commands typed after a failure skipped.
static std::string lastline(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        lines.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    for (size_t n = lines.size(); n-- > 0;) {
        std::string line = lines[n];
        for (const char* prompt : {"Fun: ", "Savefile name: "})
            while (line.compare(0, std::strlen(prompt), prompt) == 0) line.erase(0, std::strlen(prompt));
        if (line.find_first_not_of(" \t\r") != std::string::npos && line != "Program QUITs" && line != "????")
            return line;
    }
    return "";
}

// Whether velmor's output log says it saved on the file save.
static bool savedin(const std::string& log, const std::string& save) {
    return log.find("::::::::: Save on file " + save + " ::::::") != std::string::npos &&
           log.find("Write error on") == std::string::npos;
}

// Puts chain k's longer savefile chainK.more.sav in place of chainK.sav,
// with its record. The record is written beside the old one first, so that
// a stop between the two renames leaves it there for the next run, more or
// merge to put in place: never a chain without a record, whose longer run
// a resume would sample again from scratch. Returns "" or what went wrong.
static std::string putlonger(int32_t k, uint32_t seed) {
    std::string ks = std::to_string(k), longer = savename(k, true), save = savename(k, false);
    std::string done = "chain" + ks + ".done", why;
    chainrecord r{k, seed, chainschecksum("data.txt"),
                  constraintsum(), chainschecksum(longer)};
    std::string tmp = r.data.empty() || r.constraints.empty() || r.save.empty()
                          ? ""
                          : csvtemp(done, chainsrecordtext(r), &why);
    if (tmp.empty()) {
        unlink(longer.c_str());
        return "cannot write " + done + (why.empty() ? "" : ": " + why);
    }
    if (std::rename(longer.c_str(), save.c_str()) != 0) {
        why = "cannot put " + longer + " in place of " + save + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        unlink(longer.c_str());
        return why;
    }
    if (std::rename(tmp.c_str(), done.c_str()) != 0)
        return "cannot put " + done + " in place: " + std::strerror(errno) +
               " (the next run, more or merge of the folder does)";
    return "";
}

// After chain k's velmor has ended with wait status st: checks that it saved
// and writes chainK.done; a longer chain's savefile replaces the shorter
// one only once complete. Returns "" or what went wrong.
std::string finishchain(int32_t k, uint32_t seed, int st, bool more) {
    std::string ks = std::to_string(k);
    std::string save = savename(k, more), log;
    toolread("chain" + ks + ".log", &log);
    bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 1 && savedin(log, save) && toolexists(save);
    if (!ok) {
        std::string why = WIFEXITED(st) && WEXITSTATUS(st) == 1 ? "velmor ended without saving " + save
                                                                  : statustext("velmor", st);
        std::string last = lastline(log);
        if (!last.empty()) why += " (its last words: \"" + last + "\")";
        if (more) unlink(save.c_str());
        return why;
    }
    if (more) return putlonger(k, seed);
    chainrecord r{k, seed, chainschecksum("data.txt"),
                  constraintsum(), chainschecksum(save)};
    std::string why;
    if (r.data.empty() || r.constraints.empty() || r.save.empty() ||
        !stagedwrite("chain" + ks + ".done", chainsrecordtext(r), &why)) {
        return "cannot write chain" + ks + ".done" + (why.empty() ? "" : ": " + why);
    }
    return "";
}

// After the growing run of chain k has ended with wait status st: its space
// goes in place as chainK.space only when velmor wrote it whole.
std::string finishgrow(int32_t k, int st) {
    std::string ks = std::to_string(k), part = grownname(k) + ".part", log;
    toolread("chain" + ks + ".grow.log", &log);
    bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 1 && toolexists(part) && toolexists(grownsave(k)) &&
              savedin(log, grownsave(k)) && log.find("Cannot write space file") == std::string::npos;
    if (ok && std::rename(part.c_str(), grownname(k).c_str()) == 0) return "";
    std::string why = !ok ? WIFEXITED(st) && WEXITSTATUS(st) == 1 ? "velmor ended without saving its grown space"
                                                                  : statustext("velmor", st)
                          : "cannot put " + part + " in place: " + std::strerror(errno);
    std::string last = lastline(log);
    if (!last.empty()) why += " (its last words: \"" + last + "\")";
    unlink(part.c_str());
    return why;
}

// The union of the k chains' grown spaces, written as shared.space. Returns
// "" or what went wrong; nothing is written then.
std::string uniteshared(int32_t k, int32_t nv) {
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t c = 1; c <= k; c++) {
        std::string text, name = grownname(c);
        if (!toolread(name, &text)) return "cannot read " + name;
        std::vector<int32_t> ends;
        std::string problem = spaceproblem(text, nv, &ends);
        if (!problem.empty()) return name + " is damaged: " + problem;
        for (size_t i = 0; i + 1 < ends.size(); i += 2)
            pairs.insert({std::min(ends[i], ends[i + 1]) + 1, std::max(ends[i], ends[i + 1]) + 1});
    }
    std::string text, why;
    for (const auto& p : pairs) text += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
    if (!stagedwrite(sharedname, text, &why)) {
        return "cannot write " + std::string(sharedname) + ": " + why;
    }
    return "";
}

int64_t cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

// Chain k's leftovers of a kill, its lock held so that their writer is gone:
// a record or a longer savefile that was complete when the run stopped is
// put in place (a longer run is never lost), the rest removed. *gone gets
// the names removed, *notes what was put in place.
void recoverchain(int32_t k, std::vector<std::string>* gone, std::vector<std::string>* notes) {
    std::vector<std::string> mine;
    for (const std::string& n : entries(".")) {
        chainsleftover l;
        if (chainsreadleftover(n, &l) && l.chain == k) mine.push_back(n);
    }
    if (mine.empty()) return;
    std::string ks = std::to_string(k), save = savename(k, false), longer = savename(k, true);
    std::string done = "chain" + ks + ".done";
    std::string datasum = chainschecksum("data.txt");
    std::string consum = constraintsum();
    chainrecord r;
    std::string why;
    bool good = checkchain(k, datasum, consum, "", &r, &why) == 0;
    if (!good && toolexists(save)) {
        // Stopped between a savefile's rename and its record's.
        std::string sum = chainschecksum(save);
        for (const std::string& n : mine) {
            std::string text;
            chainrecord t;
            if (n.compare(0, done.size() + 4, done + ".tmp") != 0 || !toolread(n, &text) ||
                !chainsreadrecord(text, &t) || t.chain != k || t.data != datasum || t.constraints != consum ||
                t.save != sum || std::rename(n.c_str(), done.c_str()) != 0)
                continue;
            notes->push_back("chain " + ks + "'s record, written as its run was stopped, put in place");
            r = t;
            good = true;
            break;
        }
    }
    std::string log;
    if (good && toolexists(longer) && toolread("chain" + ks + ".log", &log) && savedin(log, longer)) {
        // velmor had saved the longer run when it or its driver was stopped.
        why = putlonger(k, r.seed);
        notes->push_back("chain " + ks + "'s longer savefile" +
                         (why.empty() ? ", complete as its more was stopped, put in place" : ": " + why));
    }
    for (const std::string& n : mine)
        if (toolexists(n) && unlink(n.c_str()) == 0) gone->push_back(n);
}

// Before run, more or merge works in the current folder (dir, as the user
// named it), or chain works on chain only: finds the chains still running,
// and puts right or removes what kills left (with mend; else only stale
// locks), telling err what it did. Patient, it gives a chain whose driver
// was just killed two seconds to end. Returns the chains still running with
// the processes their locks name.
std::vector<std::pair<int32_t, std::string>> tidy(const std::string& dir, int32_t only, bool mend, bool patient,
                                                  FILE* err) {
    std::set<int32_t> ks;
    std::vector<std::string> gone, notes;
    if (only) ks.insert(only);
    for (const std::string& n : entries(".")) {
        chainsleftover l;
        size_t at = 0;
        int32_t k = chainat(n, &at);
        if (k && n.substr(at) == ".lock") {
            if (!only) ks.insert(k);
        } else if (mend && !only && chainsreadleftover(n, &l)) {
            if (l.chain) ks.insert(l.chain);
            else if (l.pid != getpid() && kill(pid_t(l.pid), 0) != 0 && errno == ESRCH && unlink(n.c_str()) == 0)
                gone.push_back(n);
        }
    }
    if (mend && !only && toolexists(lockname(0))) {  // a run's or more's; free when it was killed
        std::string holder, why;
        int fd = lockchain(0, &holder, &why);
        if (fd >= 0) unlockchain(0, fd);
    }
    std::vector<std::pair<int32_t, std::string>> busy;
    std::vector<int32_t> wait(ks.begin(), ks.end());
    for (int32_t round = 0; !wait.empty(); round++) {
        std::vector<int32_t> again;
        busy.clear();
        for (int32_t k : wait) {
            std::string holder, why;
            int fd = lockchain(k, &holder, &why);
            if (fd == -1) {
                again.push_back(k);
                busy.push_back({k, holder});
            } else if (fd >= 0) {
                if (mend) recoverchain(k, &gone, &notes);
                unlockchain(k, fd);
            }
        }
        wait = again;
        if (wait.empty() || !patient || round == 40) break;
        struct timespec pause = {0, 50000000};
        nanosleep(&pause, nullptr);
    }
    for (const std::string& n : notes) std::fprintf(err, "velmor-chains: %s\n", n.c_str());
    if (!gone.empty()) {
        std::string list;
        for (size_t i = 0; i < gone.size() && i < 5; i++) list += (i ? ", " : "") + gone[i];
        if (gone.size() > 5) list += " and " + std::to_string(gone.size() - 5) + " more";
        std::fprintf(err, "velmor-chains: removed from %s what a stopped run left: %s\n", dir.c_str(), list.c_str());
    }
    return busy;
}

// Runs the chains todo (numbers from 1, of k asked for), j at a time, in the
// current folder: anew, or (more) each one run longer. Returns 0, or 1 when
// some chain failed (each reported). Stopped by a signal, it stops the
// chains, tidies after them, says what is left to do and ends by the signal.
int32_t runchains(const std::string& velmor, const std::string& dir, const std::vector<int32_t>& todo,
                  int64_t k, int64_t j, uint32_t seed, bool more,
                  const std::vector<std::string>& search, FILE* err, int32_t step) {
    bool grow = step == growstep;
    int64_t n = int64_t(todo.size());
    std::fprintf(err, "velmor-chains: %s %lld chain%s of %s, %lld at a time, in %s\n",
                 more ? "sampling longer" : grow ? "growing the search space of" : "running", (long long)n,
                 n == 1 ? "" : "s", velmor.c_str(), (long long)std::min(j, n), dir.c_str());
    catchstops();
    std::vector<chainjob> running;
    std::vector<int32_t> unfinished;  // by a stop
    size_t next = 0;
    int64_t done = 0, failed = 0;
    while ((next < todo.size() && !stopsig) || !running.empty()) {
        while (next < todo.size() && !stopsig && int64_t(running.size()) < j) {
            std::string why, holder;
            int32_t c = todo[next++];
            uint32_t s = uint32_t(uint64_t(seed) + uint64_t(c) - 1);
            int lock = lockchain(c, &holder, &why);
            pid_t pid = -1;
            if (lock == -1) why = runningtext({{c, holder}}, dir);
            if (lock >= 0) {
                pid = startchain(velmor, c, s, more, search, lock, &why, step);
                if (pid < 0) unlockchain(c, lock);
            }
            if (pid < 0 && why.empty()) {
                next--;  // the stop came first
            } else if (pid < 0) {
                std::fprintf(err, "velmor-chains: chain %d failed: %s\n", c, why.c_str());
                failed++;
                done++;
            } else {
                running.push_back({c, s, pid, lock});
            }
        }
        if (running.empty()) continue;
        int st = 0;
        pid_t pid = waitpid(-1, &st, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            std::fprintf(err, "velmor-chains: lost the chains: %s\n", std::strerror(errno));
            releasestops();
            return 1;
        }
        auto it = std::find_if(running.begin(), running.end(), [&](const chainjob& c) { return c.pid == pid; });
        if (it == running.end()) continue;
        chainjob c = *it;
        running.erase(it);
        unwatch(pid);
        done++;
        if (stopsig && WIFSIGNALED(st)) {
            std::vector<std::string> gone, notes;
            recoverchain(c.k, &gone, &notes);
            unlockchain(c.k, c.lock);
            unfinished.push_back(c.k);
            continue;
        }
        std::string why = grow ? finishgrow(c.k, st) : finishchain(c.k, c.seed, st, more);
        unlockchain(c.k, c.lock);
        if (why.empty()) {
            std::fprintf(err, "velmor-chains: chain %d of %lld %s (seed %u); %lld done, %zu running\n", c.k,
                         (long long)k, grow ? "has grown its space" : "finished", c.seed, (long long)done,
                         running.size());
        } else {
            failed++;
            std::fprintf(err, "velmor-chains: chain %d failed: %s; see %s/chain%d%s\n", c.k, why.c_str(),
                         dir.c_str(), c.k, grow ? ".grow.log" : ".log");
        }
    }
    releasestops();
    if (stopsig) {
        unfinished.insert(unfinished.end(), todo.begin() + long(next), todo.end());
        std::sort(unfinished.begin(), unfinished.end());
        bool one = unfinished.size() == 1;
        std::string again = more ? "velmor-chains more " + dir : "the same command";
        std::string what = " before the merge; " + again + " merges";
        if (!unfinished.empty() && more)
            what = "; " + chainlist(unfinished) + (one ? " was" : " were") + " not sampled longer: " + again +
                   " samples only " + (one ? "it" : "them");
        else if (!unfinished.empty())
            what = "; " + chainlist(unfinished) + " did not finish: the same command again finishes " +
                   (one ? "it" : "them");
        std::fprintf(err, "velmor-chains: stopped by %s%s\n", signame(stopsig), what.c_str());
        endbystop(stopsig);
    }
    if (failed)
        std::fprintf(err, "velmor-chains: %lld of %lld chains failed; no merge\n", (long long)failed, (long long)n);
    return failed ? 1 : 0;
}

}  // namespace velmor

// tools/chains/jobs.cpp: the job files for a Slurm job array and for GNU
// parallel.
#include "inner.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "../lib/run.h"

namespace velmor {

// Paths as Slurm's #SBATCH lines and file patterns can carry them.
static bool slurmsafe(const std::string& path) {
    // A blank would split the unquoted name on an #SBATCH line, and % starts a pattern such as %A
    // in Slurm's output names. The quotes, backslash, $ and backtick mean something to the shell.
    // For "/data/my run" the blank makes this false, and writejobs then has the job submitted from
    // inside the folder.
    return path.find_first_of(" \t\n\r%\"'\\$`") == std::string::npos;
}

// "" when a job file can name the folder, else the part of the path that it
// cannot: the body quotes the folder for the shell and the #SBATCH lines
// then name files relative to it, but a line break would end the comment
// lines that name it.
std::string slurmbad(const std::string& path) {
    size_t at = path.find_first_of("\n\r");
    if (at == std::string::npos) return "";
    // Only the path component around the first break is shown. For "/a/b\nc/d" the break is at 4,
    // b is 2 and e is 6, so three characters from 3 on give "b\nc". With no slash before the
    // break, b is npos and e - b - 1 wraps round to e, still the right length from 0.
    size_t b = path.rfind('/', at), e = path.find('/', at);
    std::string part = path.substr(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
    std::string shown;
    // The breaks are spelled out as \n and \r so that the message itself stays on one line.
    for (char c : part) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return "its part \"" + shown + "\" holds a line break";
}

int32_t writejobs(const chainsopts& o, const prepared& p, const std::string& velmor, FILE* out, FILE* err) {
    // The jobs start later, from other folders or on other hosts, so they must name this program
    // by its absolute path.
    std::string self = absolute(selfpath());
    if (self.empty()) {
        std::fprintf(err, "velmor-chains: cannot find this program's own path for the jobs\n");
        return 1;
    }
    // Everything but the chain number, which each job appends as the last word. The seed is the
    // base seed S, not the chain's own: the chain command adds K-1 itself, so with --seed 10 chain
    // 3 samples from 12. It also refuses a --seed that differs from the folder's plan.
    std::string chain = shellquote(self) + " chain --velmor " + shellquote(velmor) + " --seed " +
                        std::to_string(o.seed) + " -o " + shellquote(p.dir);
    std::string why;
    std::string name;
    if (o.cmd == "parallel") {
        name = p.dir + "/jobs.txt";
        std::string text;
        // With three chains the file holds the same command three times, ending in 1, 2 and 3.
        for (int64_t c = 1; c <= o.k; c++) text += chain + " " + std::to_string(c) + "\n";
        if (!stagedwrite(name, text, &why)) {
            std::fprintf(err, "velmor-chains: cannot write %s: %s\n", name.c_str(), why.c_str());
            return 1;
        }
        // On a growing space the first pass grows, the second samples.
        std::string how = growing(p.plan) ? "Run them twice with GNU parallel,\n"
                                            "the second pass after the first (which grows each chain's search space\n"
                                            "for the second to sample the space they share), here or over hosts\n"
                                            "that see "
                                          : "Run them with GNU parallel, here or over\nhosts that see ";
        // The -j printed is the smaller of the chains and this machine's cores, since more slots
        // than chains would stay empty: 4 chains on 16 cores give -j 4.
        std::fprintf(out,
                     "Wrote %s: %lld chains, one a line. %s%s at the same path:\n"
                     "  parallel --will-cite -j %lld < %s\n"
                     "  parallel --will-cite --sshlogin 4/host1,4/host2 < %s\n"
                     "then merge them:\n"
                     "  velmor-chains merge %s\n",
                     name.c_str(), (long long)o.k, how.c_str(), p.dir.c_str(), (long long)std::min(o.k, cores()),
                     shellquote(name).c_str(), shellquote(name).c_str(), shellquote(p.dir).c_str());
        return 0;
    }

    name = p.dir + "/chains.sbatch";
    // A folder that #SBATCH lines cannot carry is submitted from inside, where
    // the tasks' output is named relative to it.
    bool inside = !slurmsafe(p.dir);
    // The bare name works here because the submit command then begins with a cd into the folder.
    std::string script = inside ? "chains.sbatch" : name;
    // On a growing space the array runs twice, the second after the first.
    bool twice = growing(p.plan);
    // For two passes the inner sbatch runs first, and its --parsable output, the job id, becomes
    // the outer one's dependency. With afterany the second array starts once the first has ended,
    // even if some of its tasks failed.
    std::string submit = (inside ? "cd " + shellquote(p.dir) + " && " : "") + "sbatch " +
                         (twice ? "--dependency=afterany:$(sbatch --parsable " + script + ") " : "") + script;
    // Eight chains with -j 2 give "1-8%2", where Slurm runs at most two tasks at a time. Without
    // -j there is no % part and no such limit.
    std::string array = "1-" + std::to_string(o.k) + (o.j ? std::string("%") + std::to_string(o.j) : "");
    // sbatch stops reading #SBATCH lines at the first command, so exec must stay last. In the
    // output name %A is the array's job id and %a the task's index, which keeps the tasks' logs
    // apart. With exec the chain takes the shell's place, so its exit status is the task's.
    std::string text = "#!/bin/sh\n"
                       "# velmor-chains: " + std::to_string(o.k) + " chains of velmor on " + p.dir +
                       "/data.txt as a Slurm job array,\n"
                       "# one array task per chain (chain k runs velmor --seed S+k-1, S = " +
                       std::to_string(o.seed) + "). Submit with\n"
                       "#   " + submit + "\n" +
                       (twice ? "# (twice: the first array grows each chain's search space, the second\n"
                                "# samples the space they share)\n" : "") +
                       "# and, once every task has ended, merge with\n"
                       "#   velmor-chains merge " + (inside ? shellquote(p.dir) : p.dir) + "\n"
                       "#SBATCH --job-name=velmor-chains\n"
                       "#SBATCH --array=" + array + "\n"
                       "#SBATCH --ntasks=1\n"
                       "#SBATCH --cpus-per-task=1\n"
                       "#SBATCH --output=" + (inside ? "" : p.dir + "/") + "slurm-%A_%a.out\n"
                       "exec " + chain + " \"$SLURM_ARRAY_TASK_ID\"\n";
    std::string sbatch;
    // Looked up before the script is written, so that a missing sbatch ends the command without
    // leaving a new job file behind.
    if (o.submit) {
        sbatch = toolwhich("sbatch");
        if (sbatch.empty()) {
            std::fprintf(err, "velmor-chains: --submit needs Slurm's sbatch on the PATH; nothing submitted\n");
            return 1;
        }
    }
    if (!stagedwrite(name, text, &why)) {
        std::fprintf(err, "velmor-chains: cannot write %s: %s\n", name.c_str(), why.c_str());
        return 1;
    }
    // sbatch reads the script without needing the execute bit, so the result of chmod does not
    // decide whether the job can be submitted.
    chmod(name.c_str(), 0755);
    if (!o.submit) {
        std::fprintf(out, "Wrote %s: a job array of %lld tasks, one chain each. Submit it with\n"
                          "  %s\n"
                          "and once every task has ended, merge the chains with\n"
                          "  velmor-chains merge %s\n",
                     name.c_str(), (long long)o.k, submit.c_str(), inside ? shellquote(p.dir).c_str() : p.dir.c_str());
        return 0;
    }
    // Run from the folder, so that relative output names land there.
    std::string id, first;
    int st = 0;
    // Pass 1 is the one that samples; pass 0 comes before it only on a growing space. A plain
    // space therefore starts at 1 and submits once.
    for (int32_t pass = twice ? 0 : 1; pass < 2; pass++) {
        // The child starts in the chains' folder, where an sbatch found through a relative PATH
        // entry would no longer resolve.
        std::vector<std::string> args = {absolute(sbatch), "--parsable"};
        // Only the last array is waited for. The first just has to be queued, since the second
        // depends on its end.
        if (o.wait && pass) args.push_back("--wait");
        if (!first.empty()) args.push_back("--dependency=afterany:" + first);
        args.push_back(name);
        FILE* said = std::tmpfile();
        st = toolspawn(args, p.dir, -1, said ? fileno(said) : -1, -1, &why);
        id.clear();
        if (said) {
            std::rewind(said);
            for (int c; (c = std::fgetc(said)) != EOF;)
                if (c != '\n') id.push_back(char(c));
            std::fclose(said);
        }
        // With --wait sbatch also exits non-zero when a task of the job fails. An id in its output
        // shows that the submission itself worked, so on the last pass status 1 with "4711" goes
        // on to the merge, while status 1 with no output is an error.
        if (st < 0 || !WIFEXITED(st) || (WEXITSTATUS(st) != 0 && !(o.wait && pass && !id.empty()))) {
            std::fprintf(err, "velmor-chains: sbatch %s: %s\n", name.c_str(), st < 0 ? why.c_str() : statustext("sbatch", st).c_str());
            return 1;
        }
        // --parsable may print "4711;cluster"; the dependency takes the job id alone, here "4711".
        if (!pass) first = id.substr(0, id.find(';'));
    }
    if (!first.empty()) id = first + " and " + id;
    if (!o.wait) {
        std::fprintf(out, "Submitted %s as job%s %s. Once every task has ended, merge the chains with\n"
                          "  velmor-chains merge %s\n", name.c_str(), first.empty() ? "" : "s", id.c_str(),
                     inside ? shellquote(p.dir).c_str() : p.dir.c_str());
        return 0;
    }
    // st is the last pass's status. A failed task does not end the command here: the merge still
    // runs, and its result is the exit status.
    std::fprintf(err, "velmor-chains: job%s %s ended%s\n", first.empty() ? "" : "s", id.c_str(),
                 WEXITSTATUS(st) ? " with a failed task" : "");
    return merge(p.dir, o.threshold, o.plot, o.partial, out, err);
}

}  // namespace velmor

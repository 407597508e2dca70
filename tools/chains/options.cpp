// tools/chains/options.cpp: the command line.
#include "inner.h"

#include <cstring>
#include <set>

#include "../lib/toolkit.h"

namespace velmor {

// Written to out when help was asked for and to err when no command was given. The text is a
// printf format whose one conversion takes maxchains, so a percent sign added to it has to be
// doubled.
static void chainsusage(FILE* f) {
    std::fprintf(f,
        "usage: velmor-chains run [options] DATA\n"
        "       velmor-chains merge [--threshold T] [--plot FMT] [--partial] DIR\n"
        "       velmor-chains more [-j J] [--threads N] [--space SPACE] [--runsize N]\n"
        "                          [--threshold T] [--plot FMT] DIR\n"
        "       velmor-chains slurm [options] [--submit [--wait]] DATA\n"
        "       velmor-chains parallel [options] DATA\n"
        "       velmor-chains chain [-o DIR] [--seed S] [--space SPACE] [--runsize N]\n"
        "                           [--velmor PATH] K\n"
        "Runs K independent chains of velmor on one data file, each a whole G with its\n"
        "own seed (chain k runs velmor --seed S+k-1) saved as DIR/chainK.sav, and\n"
        "merges them: per arc, each chain's posterior (the percent of its sampling\n"
        "steps with the arc, as velmor's h prints it), the posterior pooled over all\n"
        "chains and the largest difference between two chains; each chain's best\n"
        "final model; whether the chains agree.\n"
        "\n"
        "  run       runs the chains on this machine, J at a time, then merges\n"
        "  merge     merges the chains of DIR, wherever they ran\n"
        "  more      samples every chain of DIR one run longer (velmor's g), then\n"
        "            merges\n"
        "  slurm     writes DIR/chains.sbatch, a Slurm job array of one task per chain\n"
        "  parallel  writes DIR/jobs.txt, one chain a line, for GNU parallel\n"
        "  chain     runs chain K in a folder prepared by slurm or parallel (what\n"
        "            their jobs run)\n"
        "\n"
        "DATA is a velmor data file, or a .csv file whose first row names the columns\n"
        "(converted as velmor-csv does). DIR receives data.txt, data.names (when the\n"
        "names are known), constraints.txt (with --constraints), space.txt (with a\n"
        "--space file), and per chain chainK.sav, chainK.log (velmor's output) and\n"
        "chainK.done (its record: seed and checksums); chains.plan records the chains\n"
        "asked for, their seeds, and the space and run size when given.\n"
        "The merge writes arcs.tsv, summary.txt (also printed) and scatter.svg or\n"
        "scatter.png; beyond 2000 variables arcs.tsv has rows only for the pairs\n"
        "some chain sampled (every other pair is 0.0 in every chain) and the summary\n"
        "lists the 50 arcs that differ most. run on a folder of the same data,\n"
        "constraints, seed and number of chains runs only the chains that have not\n"
        "finished.\n"
        "\n"
        "  -k, --chains K       chains (default 4; 1 to %d)\n"
        "  -j, --jobs J         chains at a time (default: the cores of this machine;\n"
        "                       for slurm, the most array tasks at a time)\n"
        "  -o, --dir DIR        the chains' folder (default chains)\n"
        "  --seed S             seed of chain 1 (default 1; S+K-1 at most 4294967295)\n"
        "  --names FILE         variable names, one a line (default: the CSV header, or\n"
        "                       DATA with the extension .names when it exists)\n"
        "  --no-names           call the variables V1, V2, ...\n"
        "  --constraints FILE   pairs \"I J\" (variables from 1): I earlier than J, typed\n"
        "                       as velmor's A I J before G\n"
        "  --threshold T        chains disagree when two differ by more than T points on\n"
        "                       an arc (default 10; 0 to 100)\n"
        "  --plot FMT           the scatter plot as svg (default), png or none; drawn\n"
        "                       with gnuplot (Debian: gnuplot-nox)\n"
        "  --velmor PATH        the velmor to run (default: the one beside velmor-chains,\n"
        "                       else velmor on the PATH)\n"
        "  --threads N          accepted (0 to 64) for older scripts and not used: each\n"
        "                       chain's sampler runs alone\n"
        "  --space SPACE        velmor's search space for every chain: auto, auto:K,\n"
        "                       none, or a file of pairs \"I J\" (copied into DIR as\n"
        "                       space.txt); kept in chains.plan for resume and more.\n"
        "                       Every chain grows a space of its own first\n"
        "                       (chainK.grow.sav, chainK.space), then samples again\n"
        "                       on their union (shared.space), not grown further\n"
        "  --runsize N          velmor's unit of run length for every chain (5 to\n"
        "                       10737418); kept in chains.plan like --space\n"
        "  --force              replace an earlier run in DIR\n"
        "  --resume             run: finish the chains of the earlier run in DIR\n"
        "  --partial            merge: merge the chains there are when some are missing\n"
        "  --submit             slurm: submit chains.sbatch with sbatch\n"
        "  --wait               slurm: with --submit, wait for the array and merge\n"
        "  -h, --help           this text\n"
        "  --version            the version\n"
        "\n"
        "Exit status: 0 done and the chains agree; 1 error (bad input, a failed chain,\n"
        "a damaged or foreign savefile, an empty folder), nothing half-written; 2 bad\n"
        "command line; 3 done, but the chains disagree beyond the threshold.\n",
        maxchains);
}

// Returns -1 to go on, else the exit status (help, version, or refused).
int32_t parseopts(int argc, char** argv, FILE* out, FILE* err, chainsopts* o) {
    // Turned off by "--", after which a word with a leading dash is an argument: a data file
    // called -x.csv can be given that way.
    bool options = true;
    // The threshold and the plot format have defaults, so their values cannot tell whether the
    // user typed them; the slurm test at the end needs to know that.
    bool haveplot = false, havethreshold = false;
    // Holds long names, so that -k 2 followed by --chains 3 is noticed as the same option given
    // twice.
    std::set<std::string> used;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Help and version are looked for ahead of the command, so both work without one. As the
        // value of another option they are not seen here, because the value is taken together with
        // its option further down.
        if (a == "-h" || a == "--help") {
            chainsusage(out);
            return 0;
        }
        if (a == "--version") {
            std::fprintf(out, "velmor-chains %s\n", VELMOR_VERSION);
            return 0;
        }
        // The command has to come before the other options, since each option is checked against
        // it as soon as it is read.
        if (o->cmd.empty()) {
            if (a == "run" || a == "merge" || a == "more" || a == "slurm" || a == "parallel" || a == "chain") {
                o->cmd = a;
                continue;
            }
            std::fprintf(err, "velmor-chains: first comes run, merge, more, slurm, parallel or chain, not \"%s\" "
                              "(velmor-chains --help)\n", a.c_str());
            return 2;
        }
        // A lone "-" is an argument and not an option. The length is tested before the first
        // character is looked at, which also covers an empty word.
        if (!options || a.size() < 2 || a[0] != '-') {
            o->args.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        // The option's long name, and its value when it takes one.
        struct optdef {
            const char* shortname;
            const char* longname;
            bool value;
            const char* cmds;  // the commands that take it
        } optdefs[] = {
            {"-k", "--chains", true, "run slurm parallel"},
            {"-j", "--jobs", true, "run more slurm"},
            {"-o", "--dir", true, "run slurm parallel chain"},
            {"", "--seed", true, "run slurm parallel chain"},
            {"", "--names", true, "run slurm parallel"},
            {"", "--no-names", false, "run slurm parallel"},
            {"", "--constraints", true, "run slurm parallel"},
            {"", "--threshold", true, "run merge more slurm"},
            {"", "--plot", true, "run merge more slurm"},
            {"", "--velmor", true, "run more slurm parallel chain"},
            {"", "--threads", true, "run more chain"},
            {"", "--space", true, "run slurm parallel chain more"},
            {"", "--runsize", true, "run slurm parallel chain more"},
            {"", "--force", false, "run slurm parallel"},
            {"", "--resume", false, "run"},
            {"", "--partial", false, "merge slurm"},
            {"", "--submit", false, "slurm"},
            {"", "--wait", false, "slurm"},
        };
        const optdef* s = nullptr;
        std::string v;
        // Kept apart from v because a value may be given and empty: "--dir=" has a value, and the
        // word after it must not be taken in its place.
        bool hasv = false;
        for (const optdef& c : optdefs) {
            std::string sn = c.shortname, ln = c.longname;
            // An option is matched as the whole word, as "--seed=5", or as "-k4" with the value
            // joined to the short name. The last two forms are tried only for options that take a
            // value, so "--force=1" matches nothing and is reported as unknown.
            if (a == ln || (!sn.empty() && a == sn)) s = &c;
            else if (c.value && a.compare(0, ln.size() + 1, ln + "=") == 0) s = &c, v = a.substr(ln.size() + 1), hasv = true;
            else if (c.value && !sn.empty() && a.size() > 2 && a.compare(0, 2, sn) == 0 && a[1] != '-')
                s = &c, v = a.substr(2), hasv = true;
            if (s) break;
        }
        if (!s) {
            std::fprintf(err, "velmor-chains: unknown option %s (velmor-chains --help lists them)\n", a.c_str());
            return 2;
        }
        // The long name stands for the option from here on, in the messages and in the choice
        // below, even when the short one was typed.
        std::string name = s->longname;
        // The spaces on both sides make the search match whole command names. For --jobs the list
        // is " run more slurm ", so " more " is found and " merge " is not.
        std::string cmds = std::string(" ") + s->cmds + " ";
        if (cmds.find(" " + o->cmd + " ") == std::string::npos) {
            std::fprintf(err, "velmor-chains: %s does not take %s\n", o->cmd.c_str(), name.c_str());
            return 2;
        }
        if (!used.insert(name).second) {
            std::fprintf(err, "velmor-chains: %s given twice\n", name.c_str());
            return 2;
        }
        if (s->value && !hasv) {
            if (i + 1 >= argc) {
                std::fprintf(err, "velmor-chains: %s needs a value\n", name.c_str());
                return 2;
            }
            // The next word is taken whatever it looks like, so "--dir --force" names a folder
            // --force. Moving i on keeps the loop from reading that word again as an option.
            v = argv[++i];
        }
        uint64_t n = 0;
        // Returns 2 so that a refusal is a single return statement. It refers to v itself and so
        // quotes the value as it was finally read, from either form.
        auto bad = [&](const char* what) {
            std::fprintf(err, "velmor-chains: %s takes %s, not \"%s\"\n", name.c_str(), what, v.c_str());
            return 2;
        };
        if (name == "--chains") {
            // toolwhole is given the upper limit and zero is refused separately. The message
            // spells its limit out, so it has to be changed along with maxchains.
            if (!toolwhole(v, uint64_t(maxchains), &n) || n == 0) return bad("a number of chains from 1 to 1000");
            o->k = int64_t(n);
        } else if (name == "--jobs") {
            // Zero is refused because a j of 0 stands for "not given": morechains then uses the
            // number of cores.
            if (!toolwhole(v, 100000, &n) || n == 0) return bad("a number from 1 to 100000");
            o->j = int64_t(n);
        } else if (name == "--dir") {
            if (v.empty()) return bad("a folder");
            o->dir = v;
        } else if (name == "--seed") {
            if (!toolwhole(v, 0xFFFFFFFFull, &n)) return bad("a whole number from 0 to 4294967295");
            o->seed = uint32_t(n);
            // Recorded because a typed seed can equal the default and would then look as if none
            // had been given.
            o->haveseed = true;
        } else if (name == "--threads") {
            if (!toolwhole(v, 64, &n)) return bad("a whole number from 0 to 64");
            // The number is checked but not kept; what is noted is that the option was given.
            o->threads = true;
        } else if (name == "--space") {
            // Only a word starting with "auto:" is held to that form here, so "auto:x" is refused.
            // Anything else that is neither empty nor longer than 4096 characters passes, since it
            // may be the name of a file.
            if (v.empty() || v.size() > 4096 || (v.compare(0, 5, "auto:") == 0 && !spaceword(v)))
                return bad("auto, auto:K (K from 1 to 100000), none or a space file");
            o->space = v;
        } else if (name == "--runsize") {
            // A run takes 200 N steps. N = 5 gives 1000, the least that merge accepts as a sample;
            // N = 10737418 gives 2147483600, which still fits a signed 32-bit count, while one
            // more would give 2147483800 and pass its limit of 2147483647.
            if (!toolwhole(v, maxrunsize, &n) || n < minrunsize)
                return bad("a whole number from 5 to 10737418 (200 N sampling steps, at least 1000 and within "
                           "velmor's counts)");
            o->runsize = uint32_t(n);
        } else if (name == "--resume") {
            o->resume = true;
        } else if (name == "--partial") {
            o->partial = true;
        } else if (name == "--names") {
            if (v.empty()) return bad("a file");
            o->names = v;
        } else if (name == "--no-names") {
            o->nonames = true;
        } else if (name == "--constraints") {
            if (v.empty()) return bad("a file");
            o->constraints = v;
        } else if (name == "--threshold") {
            double t = 0;
            // Written as "not within the range" so that a NaN, which fails every comparison, is
            // refused as well.
            if (!toolreal(v, &t) || !(t >= 0 && t <= 100)) return bad("points from 0 to 100");
            o->threshold = t;
            havethreshold = true;
        } else if (name == "--plot") {
            // merge uses the word as the ending of the scatter file's name and to choose gnuplot's
            // terminal, so no other word may get through.
            if (v != "svg" && v != "png" && v != "none") return bad("svg, png or none");
            o->plot = v;
            haveplot = true;
        } else if (name == "--velmor") {
            if (v.empty()) return bad("a program");
            o->velmor = v;
        } else if (name == "--force") {
            o->force = true;
        } else if (name == "--submit") {
            o->submit = true;
        } else if (name == "--wait") {
            o->wait = true;
        }
    }
    // Reached when there were no words at all: the usage goes to err with status 2, while a
    // request for help prints it to out with status 0.
    if (o->cmd.empty()) {
        chainsusage(err);
        return 2;
    }
    const char* what = o->cmd == "merge" || o->cmd == "more" ? "DIR" : o->cmd == "chain" ? "K" : "DATA";
    // Every command takes exactly one argument, and morechains reads args[0] without asking, so
    // none and two are both refused here.
    if (o->args.size() != 1) {
        std::fprintf(err, "velmor-chains %s: give one %s (velmor-chains --help)\n", o->cmd.c_str(), what);
        return 2;
    }
    // The options that exclude or need each other are compared after the whole line has been read,
    // so their order on it does not matter.
    if (o->nonames && !o->names.empty()) {
        std::fprintf(err, "velmor-chains: --names and --no-names exclude each other\n");
        return 2;
    }
    if (o->force && o->resume) {
        std::fprintf(err, "velmor-chains: --force and --resume exclude each other\n");
        return 2;
    }
    // slurm merges only when it waits for its jobs, so --partial means nothing without --wait.
    // Given --partial and --wait but no --submit, this test passes and the next one refuses.
    if (o->partial && o->cmd == "slurm" && !o->wait) {
        std::fprintf(err, "velmor-chains: slurm takes --partial only with --submit --wait\n");
        return 2;
    }
    if (o->wait && !o->submit) {
        std::fprintf(err, "velmor-chains: --wait goes with --submit\n");
        return 2;
    }
    // Asks whether the options were typed and not what they hold, because the defaults are there
    // in any case.
    if (o->cmd == "slurm" && !o->wait && (haveplot || havethreshold)) {
        std::fprintf(err, "velmor-chains: slurm takes --threshold and --plot only with --submit --wait\n");
        return 2;
    }
    // The last chain's seed must fit 32 bits, and the sum is made in 64 so that it cannot wrap
    // round unnoticed: seed 4294967295 is fine with one chain and refused with two. The chain
    // command is left out because its K is an argument and --chains is not open to it.
    if (o->cmd != "chain" && uint64_t(o->seed) + uint64_t(o->k) - 1 > 0xFFFFFFFFull) {
        std::fprintf(err, "velmor-chains: --seed %u with %lld chains goes past 4294967295\n", o->seed,
                     (long long)o->k);
        return 2;
    }
    // No exit status is negative, so -1 tells the caller to carry on with the options in o.
    return -1;
}

}  // namespace velmor

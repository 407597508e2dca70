// tools/chains/merge.cpp: the merge of the chains' savefiles.
#include "inner.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "../../model/data.h"  // maxnv, the widest space a chain can share
#include "../../sampler/space.h"
#include "../../startup/start.h"
#include "../../savefile/savefile.h"
#include "../../store/keep.h"
#include "../../store/tally.h"
#include "../graph/graph.h"
#include "../lib/run.h"
#include "../lib/toolkit.h"

namespace velmor {

// The gnuplot script of the scatter plot: each chain's posteriors against
// the pooled ones, the diagonal and the threshold's band around it.
static std::string plotscript(const std::string& fmt, const std::string& table, const std::string& output,
                              size_t k, double threshold) {
    // This text goes into both band formulas and the legend, so it has to be something gnuplot
    // reads as a plain number.
    std::string t = graphpercent(threshold);
    std::string s = fmt == "svg" ? "set terminal svg size 720,720 noenhanced font 'sans,12' background '#ffffff'\n"
                                 : "set terminal pngcairo size 720,720 noenhanced font 'sans,11'\n";
    s += "set output '" + output + "'\n";
    s += "set datafile separator tab\n"
         "set title 'Arc posteriors: each chain against all chains pooled'\n"
         "set xlabel 'pooled posterior (% of sampling steps)'\n"
         "set ylabel 'posterior in the chain (% of sampling steps)'\n"
         "set xrange [0:100]\nset yrange [0:100]\nset size square\nset grid\nset key left top\n";
    // Each piece ends in a comma, a backslash and a newline, which gnuplot reads as one continued
    // command. The lower band leaves its comma off because the loop below puts one in front of
    // each chain.
    s += "plot x with lines lc rgb '#808080' title 'equal', \\\n";
    s += "     x + " + t + " with lines dt 2 lc rgb '#b0b0b0' title '+/- " + t + " points', \\\n";
    s += "     x - " + t + " with lines dt 2 lc rgb '#b0b0b0' notitle";
    // gnuplot counts columns from 1, and the script expects two leading columns, then one per
    // chain, then the pooled one. With k = 4 the first chain reads column 3, the last column 6,
    // and the pooled posterior is column 7. A change to the table's columns must be matched here;
    // "skip 1" passes over its header row.
    for (size_t c = 0; c < k; c++)
        s += ", \\\n     '" + table + "' skip 1 using " + std::to_string(k + 3) + ":" + std::to_string(c + 3) +
             " with points pt 7 ps 0.8 title 'chain " + std::to_string(c + 1) + "'";
    return s + "\n";
}

// The message promises that nothing was written, so this belongs where the outputs have not yet
// been put in place. It returns 1 so that a caller can report and leave in one statement.
static int32_t mergefail(FILE* err, const std::string& what) {
    std::fprintf(err, "velmor-chains: %s; nothing written\n", what.c_str());
    return 1;
}

// Chain c's savefile and record in the current folder (at: its name and a
// slash, for messages): 0 when the record vouches for the savefile (*r), 1
// when either is missing, 2 when they do not belong together; *why says so.
int32_t checkchain(int32_t c, const std::string& datasum, const std::string& consum, const std::string& at,
                   chainrecord* r, std::string* why) {
    std::string cs = std::to_string(c), save = "chain" + cs + ".sav", done = "chain" + cs + ".done";
    std::string text;
    if (!toolexists(save)) {
        *why = at + save + " is missing: chain " + cs + " did not finish" +
               (toolexists("chain" + cs + ".log") ? " (see " + at + "chain" + cs + ".log)" : "");
        return 1;
    }
    if (!toolexists(done)) {
        *why = at + done + " is missing: chain " + cs + " did not finish, or its savefile was not made by velmor-chains";
        return 1;
    }
    // The order of these tests matters: r's fields mean something only once chainsreadrecord has
    // accepted the text, and the savefile's checksum is computed last, after chain number, data
    // and constraints have matched.
    if (!toolread(done, &text) || !chainsreadrecord(text, r) || r->chain != c)
        *why = at + done + " is damaged: not the record of chain " + cs;
    else if (r->data != datasum)
        *why = at + save + " belongs to another data file: " + done + " records data.txt as " + r->data + ", " + at +
               "data.txt is " + datasum;
    else if (r->constraints != consum)
        *why = at + save + " was sampled under other constraints than " + at + "constraints.txt (" + done + ")";
    else if (r->save != chainschecksum(save))
        *why = at + save + " is damaged or was replaced after chain " + cs + " finished: its checksum is not the one in " +
               done;
    else
        return 0;
    return 2;
}

// Merges the chains of dir (as the user named it). Returns the exit status.
int32_t merge(const std::string& dir, double threshold, const std::string& plot, bool partial, FILE* out,
              FILE* err) {
    // Made before the chdir below and alive until merge returns, whichever way it leaves.
    herekeeper here;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return mergefail(err, "no folder " + dir);
    if (chdir(dir.c_str()) != 0) return mergefail(err, "cannot enter " + dir + ": " + std::strerror(errno));
    // From here on files are opened by their bare names in the current folder; this prefix serves
    // the messages, which name files the way the user named the folder.
    std::string at = dir + "/";
    tidy(dir, 0, true, false, err);  // a chain still running is missed as any unfinished one
    // This is a warning and no refusal: the chains are checked one by one below, and a merge of
    // chains of unequal length goes ahead.
    if (toolexists("chains.more"))
        std::fprintf(err, "velmor-chains: a more of %s was stopped before it sampled every chain longer; "
                          "velmor-chains more %s finishes it\n", dir.c_str(), dir.c_str());

    // Both endings are collected so that a chain with just one of its two files is still noticed
    // and explained by checkchain. The set keeps chain3.sav and chain3.done as a single 3 and
    // sorts the numbers, which the uses of rbegin below rely on.
    std::set<int32_t> numbers;
    for (const std::string& n : entries(".")) {
        for (const char* ext : {".sav", ".done"})
            if (int32_t k = chainof(n, ext)) numbers.insert(k);
    }
    chainplan plan;
    bool planned = toolexists("chains.plan");
    if (planned && !readplan(".", &plan))
        return mergefail(err, at + "chains.plan is damaged: not the plan of a chains' folder");
    if (numbers.empty() && !planned) return mergefail(err, dir + " holds no chains (no chainK.sav)");
    if (!toolexists("data.txt")) return mergefail(err, dir + " has no data.txt, which every chain typed as its data file");
    std::string datasum = chainschecksum("data.txt");
    std::string consum = constraintsum();
    if (datasum.empty() || consum.empty()) return mergefail(err, "cannot read " + at + "data.txt or its constraints");
    if (planned && (plan.data != datasum || plan.constraints != consum))
        return mergefail(err, at + "data.txt or its constraints are not those " + at + "chains.plan was made for");
    // Without a plan the highest number found stands for the count. Files of chains 1, 2 and 5
    // give k = 5, so the loop below stops at chain 3 as missing and does not pool a folder with
    // gaps.
    int32_t k = planned ? plan.chains : *numbers.rbegin();
    // The loop below ends at k, so without this test a chain6.sav in a folder planned for 4 chains
    // would be left out of the merge without a word.
    if (planned && !numbers.empty() && *numbers.rbegin() > k)
        return mergefail(err, at + "chain" + std::to_string(*numbers.rbegin()) + ".sav is not one of the " +
                                  std::to_string(k) + " chains of " + at + "chains.plan");

    std::vector<chainrecord> records;
    // Maps each seed to the first chain that recorded it, so that the message about a repeated
    // seed can name both chains.
    std::map<uint32_t, int32_t> seeds;
    std::vector<int32_t> missing;
    for (int32_t c = 1; c <= k; c++) {
        std::string cs = std::to_string(c), why;
        chainrecord r;
        int32_t got = checkchain(c, datasum, consum, at, &r, &why);
        // A missing chain is put aside only when a plan says how many there should be; without one
        // it falls through to the error below. Files that do not belong together (2) end the merge
        // in either case, even with --partial.
        if (got == 1 && planned) {
            missing.push_back(c);
            continue;
        }
        if (got) return mergefail(err, why);
        // Chain c must have run with the plan's seed plus c - 1: with a plan seed of 7, chain 3
        // has to record 9. The sum is made in 64 bits and then cut to the record's 32.
        if (planned && r.seed != uint32_t(uint64_t(plan.seed) + uint64_t(c) - 1))
            return mergefail(err, at + "chain" + cs + ".done records seed " + std::to_string(r.seed) + ", but " + at +
                                      "chains.plan gives chain " + cs + " seed " +
                                      std::to_string(uint64_t(plan.seed) + uint64_t(c) - 1));
        // insert leaves an existing entry alone, so seen.first still points at the earlier chain.
        // Two chains of one seed would agree because they are copies and would count twice in the
        // pool. In a planned folder the seed test above already keeps them apart, so this one
        // matters for folders without a plan.
        auto seen = seeds.insert({r.seed, c});
        if (!seen.second)
            return mergefail(err, "chains " + std::to_string(seen.first->second) + " and " + cs + " ran with the same seed " +
                                      std::to_string(r.seed) + ": they are copies, not independent chains");
        records.push_back(r);
    }
    // Tested ahead of --partial, because even a partial merge needs one chain to work on.
    if (records.empty())
        return mergefail(err, dir + " holds none of its " + std::to_string(k) + " chains yet (no chain has a record)");
    if (!missing.empty() && !partial)
        return mergefail(err, dir + " holds " + std::to_string(records.size()) + " of the " + std::to_string(k) +
                                  " chains asked for: no record of " + chainlist(missing) +
                                  " (not run, or not finished); finish them with velmor-chains run and the same "
                                  "options, or merge what there is with --partial");

    // Chains that grew a space each are compared only on the one they share.
    std::vector<int64_t> sharedkeys;
    if (planned && growing(plan)) {
        std::string text;
        if (!toolread(sharedname, &text))
            return mergefail(err, dir + " has no " + sharedname + ", the space its chains share: finish them with "
                                  "velmor-chains run and the same options");
        std::vector<int32_t> ends;
        std::string problem = spaceproblem(text, maxnv, &ends);
        if (!problem.empty()) return mergefail(err, at + sharedname + " is damaged: " + problem);
        // A pair is packed into one 64-bit key, its first variable in the upper half: the pair 3 7
        // becomes 3 * 2^32 + 7 = 12884901895. The keys keep the order of the file, and the
        // comparison with each chain below depends on that order.
        for (size_t i = 0; i + 1 < ends.size(); i += 2) sharedkeys.push_back(int64_t(ends[i]) << 32 | ends[i + 1]);
    }

    chainsmerge m;
    m.threshold = threshold;
    // Zero stands for a folder without a plan, where no number of chains was asked for.
    m.asked = planned ? k : 0;
    // Every run draws the same signature keys, so any start restores alike,
    // and a restore replaces all that sampling left, as velmor's < does
    // mid-session: one start serves every chain (at 5000 variables the
    // start takes seconds, the restore a fraction).
    hold("reading " + at + "data.txt");
    if (startdata("data.txt")) {
        quotecore(err, release());
        return mergefail(err, "cannot use " + at + "data.txt");
    }
    release();
    for (const chainrecord& r : records) {
        std::string save = "chain" + std::to_string(r.chain) + ".sav";
        hold("reading " + at + save);
        if (!restorefrom(save)) {
            std::string said = release();
            // On failure the text after that line is quoted. If the line is not there, all of it
            // is quoted; if the line is there but has no end, nothing follows it and nothing is
            // quoted.
            size_t from = said.find("::::::::: Restore from file");  // that line only names the file
            from = from == std::string::npos ? 0 : said.find('\n', from);
            quotecore(err, from == std::string::npos ? "" : said.substr(from));
            return mergefail(err, "cannot restore " + at + save);
        }
        // A savefile can restore well and still hold too short a sample: 999 steps are refused and
        // 1000 pass. The smallest --runsize, 5, gives 200 * 5 = 1000 steps, just enough.
        if (samplesteps <= 999) {
            release();
            return mergefail(err, at + save + " holds no valid sample");
        }
        if (planned && growing(plan)) {
            // The sizes are compared first, which keeps the index into sharedkeys within range.
            // The keys are then compared place by place, so the same pairs in another order count
            // as a different space.
            bool same = spaceon && size_t(npairs) == sharedkeys.size();
            for (int32_t q = 0; same && q < npairs; q++)
                same = sharedkeys[size_t(q)] == (int64_t(pairlo[q]) << 32 | pairhi[q]);
            if (!same) {
                release();
                return mergefail(err, at + save + " was not sampled on " + at + sharedname +
                                          ", the space the chains share; run it again with velmor-chains run");
            }
        }
        // Everything wanted from this chain is taken out of the sampler's globals now, since the
        // next restore replaces them.
        chainrun c{r.chain, r.seed, samplesteps, chainstallies(nv, linkhist), false, {}};
        if (numinorder >= 1) {
            graphmodel best = graphfinal(1);  // not the others: the arc-frequency model is slow at size
            // Set apart from the arcs because a best model may have none: an empty list with this
            // flag set is a model without arcs, while an empty list without it means there was no
            // model to report.
            c.hasbest = true;
            for (const grapharc& a : best.arcs) c.best.push_back({a.parent, a.child});
        }
        release();
        m.chains.push_back(c);
    }
    m.nv = nv;
    m.nc = nc;
    m.sparse = nv > listvars;  // a row for each of nv^2 pairs is too many to read
    if (m.sparse) m.shown = 50;  // and so would be thousands of disagreeing arcs
    if (toolexists("data.names")) {
        std::string why;
        if (!graphnames("data.names", nv, &m.names, &why)) return mergefail(err, at + why);
    } else {
        for (int32_t v = 1; v <= nv; v++) m.names.push_back("V" + std::to_string(v));
    }

    bool disagree = false;
    // Both texts are finished in memory before any file is made. chainssummary also sets disagree,
    // which decides the exit status at the very end.
    std::string table = chainstable(m);
    std::string summary = chainssummary(m, &disagree);
    staged files;
    std::string why;
    if (!files.add("arcs.tsv", table, &why) || !files.add("summary.txt", summary, &why)) {
        files.drop();
        return mergefail(err, "cannot write into " + dir + ": " + why);
    }
    std::string drawn;  // the scatter file written, if any
    std::string note;
    if (plot != "none") {
        std::string gnuplot = toolwhich("gnuplot");
        if (gnuplot.empty()) {
            note = "gnuplot is not installed (Debian: apt-get install gnuplot-nox): no scatter plot drawn";
        } else {
            std::string name = "scatter." + plot;
            // Added empty to obtain a staged name, which gnuplot then writes to. It is added after
            // the table and the summary, because the script below takes the first entry as the
            // table and the last as the picture.
            if (!files.add(name, "", &why)) {
                files.drop();
                return mergefail(err, "cannot write into " + dir + ": " + why);
            }
            // gnuplot works on the staged names: it reads the new table before that is put in
            // place, and a failed drawing leaves the table of an earlier merge as it was.
            std::string script = plotscript(plot, files.files[0].second, files.files.back().second, m.chains.size(), threshold);
            FILE* in = std::tmpfile();
            FILE* msgs = std::tmpfile();
            // The flush is needed because gnuplot reads through the file descriptor and would not
            // see what is still in this process's buffer.
            if (!in || !msgs || std::fwrite(script.data(), 1, script.size(), in) != script.size() ||
                std::fflush(in) != 0) {
                if (in) std::fclose(in);
                if (msgs) std::fclose(msgs);
                files.drop();
                return mergefail(err, "cannot make gnuplot's scratch file");
            }
            // The child shares this file's position, so without the rewind gnuplot would start at
            // the end and read an empty script.
            std::rewind(in);
            int ps = toolspawn({gnuplot}, "", fileno(in), -1, fileno(msgs), &why);
            std::string said;
            // gnuplot's writes have moved the shared position to the end of its messages, hence
            // back to the start before they are read.
            std::rewind(msgs);
            toolreadrest(msgs, &said);
            std::fclose(in);
            std::fclose(msgs);
            // A negative ps means gnuplot could not be run, and why says so. Otherwise it is a
            // wait status, whose exit code counts only after WIFEXITED; an end by a signal is a
            // failure too.
            if (ps < 0 || !WIFEXITED(ps) || WEXITSTATUS(ps) != 0) {
                files.drop();
                // Quotes gnuplot's messages line by line under this program's name and leaves out
                // empty lines. A last line without a newline runs to the end of the text, and b
                // then goes past it and ends the loop.
                for (size_t b = 0; b < said.size();) {
                    size_t e = said.find('\n', b);
                    if (e == std::string::npos) e = said.size();
                    if (e > b) std::fprintf(err, "velmor-chains: gnuplot: %s\n", said.substr(b, e - b).c_str());
                    b = e + 1;
                }
                return mergefail(err, "cannot draw " + at + name + ": " + (ps < 0 ? why : statustext("gnuplot", ps)));
            }
            drawn = name;
        }
    }
    if (!files.commit(&why)) return mergefail(err, "cannot write into " + dir + ": " + why);
    // The picture asked for shows these chains or, without gnuplot, goes;
    // a picture in another format is the user's and stays.
    if (plot != "none" && drawn.empty()) unlink(("scatter." + plot).c_str());
    if (!note.empty()) std::fprintf(err, "velmor-chains: %s\n", note.c_str());
    // The summary goes to out and the messages to err, so that out can be piped or saved by
    // itself.
    std::fputs(summary.c_str(), out);
    std::fprintf(err, "velmor-chains: wrote %sarcs.tsv, %ssummary.txt%s\n", at.c_str(), at.c_str(),
                 drawn.empty() ? "" : (", " + at + drawn).c_str());
    // With 3 the files are written and the summary printed just as with 0; only 1 stands for a
    // merge that failed.
    return disagree ? 3 : 0;
}

}  // namespace velmor

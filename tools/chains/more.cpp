// tools/chains/more.cpp: more: every chain of a folder sampled one run longer.
#include "inner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "../lib/toolkit.h"

namespace velmor {

// more: every chain of the folder one sampling run longer, then the merge.
int32_t morechains(const chainsopts& o, const std::string& velmor, const std::string& asked,
                   const std::string& spacepath, FILE* out, FILE* err) {
    const std::string& dir = o.args[0];
    std::vector<int32_t> todo;
    uint32_t seed = 1;
    // Declared outside the block below, so that it outlives the block and still holds while merge
    // runs.
    folderlock held;  // through the merge
    {
        // Ends with this block, before merge looks dir up again by the name the user gave. A
        // relative name has to be resolved from the same folder both times.
        herekeeper here;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || chdir(dir.c_str()) != 0) {
            std::fprintf(err, "velmor-chains: no folder %s\n", dir.c_str());
            return 1;
        }
        std::string at = dir + "/";
        chainplan plan;
        bool planned = toolexists("chains.plan");
        if (planned && !readplan(".", &plan)) {
            std::fprintf(err, "velmor-chains: %schains.plan is damaged: not the plan of a chains' folder\n", at.c_str());
            return 1;
        }
        int32_t k = planned ? plan.chains : 0;
        // Without a plan the highest numbered record gives the count; a savefile without a record
        // does not raise it.
        if (!planned)
            for (const std::string& n : entries("."))
                k = std::max(k, chainof(n, ".done"));
        if (planned) seed = plan.seed;
        std::vector<std::string> search;
        int32_t bad = foldersearch(o, dir, planned, plan, asked, spacepath, &search, err);
        // A negative value means go on; anything else is the exit status to leave with.
        if (bad >= 0) return bad;
        // Taken before the folder is tidied and its chains are checked, so that what is found
        // below still holds when sampling starts.
        if (!lockfolder(&held, dir, "nothing sampled", err)) return 1;
        std::vector<std::pair<int32_t, std::string>> busy = tidy(dir, 0, true, true, err);
        if (!busy.empty()) {
            std::fprintf(err, "velmor-chains: %s, then sample longer; nothing sampled\n", busytext(busy, dir).c_str());
            return 1;
        }
        std::string datasum = chainschecksum("data.txt");
        std::string consum = constraintsum();
        std::vector<int32_t> missing;
        std::vector<std::pair<int32_t, std::string>> sums;  // each chain's savefile now
        for (int32_t c = 1; c <= k; c++) {
            chainrecord r;
            std::string why;
            int32_t got = checkchain(c, datasum, consum, at, &r, &why);
            if (got == 1) {
                missing.push_back(c);
                continue;
            }
            if (got) {
                std::fprintf(err, "velmor-chains: %s; nothing sampled\n", why.c_str());
                return 1;
            }
            // Without a plan the seed of chain 1 is read from its record, as the start of the row
            // of seeds handed to runchains.
            if (!planned && c == 1) seed = r.seed;
            todo.push_back(c);
            sums.push_back({c, r.save});
        }
        // One unfinished chain is enough to refuse, since the others would end a run ahead of it.
        if (todo.empty() || !missing.empty()) {
            std::fprintf(err, "velmor-chains: %s %s; finish %s first with velmor-chains run and the same "
                              "options; nothing sampled\n", dir.c_str(),
                         todo.empty() ? "holds no finished chain" : ("has no record of " + chainlist(missing)).c_str(),
                         todo.empty() ? "the chains" : "them");
            return 1;
        }
        // A more that was stopped is finished, so that the chains end one
        // run longer each; only then does a more start anew.
        std::string text;
        std::map<int32_t, std::string> before;
        if (toolread("chains.more", &text)) {
            if (!readjournal(text, &before)) {
                std::fprintf(err, "velmor-chains: %schains.more is damaged: not the journal of a more (remove it to "
                                  "sample every chain longer); nothing sampled\n", at.c_str());
                return 1;
            }
            std::vector<int32_t> left, longer;
            // The journal holds each savefile's checksum from before the more. A chain whose
            // checksum is still the same has yet to be sampled; a changed one is done. If chains 1
            // to 3 were listed and only chain 1 has changed, 2 and 3 are left. count comes first
            // so that the lookup adds no entry.
            for (const auto& c : sums)
                (before.count(c.first) && before[c.first] == c.second ? left : longer).push_back(c.first);
            std::fprintf(err, "velmor-chains: %s holds a more that was stopped: %s sampled longer%s\n", dir.c_str(),
                         longer.empty() ? "none" : chainlist(longer).c_str(),
                         left.empty() ? "" : ("; sampling " + chainlist(left)).c_str());
            todo = left;
        } else {
            std::string why;
            // Written before any chain is sampled, because afterwards the old checksums could no
            // longer be had from the folder.
            if (!stagedwrite("chains.more", journaltext(sums), &why)) {
                std::fprintf(err, "velmor-chains: cannot write %schains.more: %s; nothing sampled\n", at.c_str(),
                             why.c_str());
                return 1;
            }
        }
        int64_t j = o.j ? o.j : cores();
        int64_t n = int64_t(todo.size());
        // n is 0 when the earlier more stopped after its last chain; then only the journal and the
        // merge remain. If runchains fails, the journal stays and the next more takes up from
        // there.
        if (n && runchains(velmor, dir, todo, k, j, seed, true, search, err)) return 1;
        // Removed before the merge, which would otherwise warn of a stopped more.
        unlink("chains.more");
    }
    return merge(dir, o.threshold, o.plot, false, out, err);
}

}  // namespace velmor

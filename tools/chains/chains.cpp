// tools/chains/chains.cpp: velmor-chains' chains, merge and program.
//
// Every chain is a velmor process of its own, driven through its dialogue
// exactly as a user would type it, in the chains' folder: the data file
// data.txt, the constraints, G, > chainK.sav, q. So a chain is a plain velmor
// run, and the merge reads each savefile back with velmor's own restore
// (every run draws the same signature keys, whatever its seed). Because every
// chain types the same name data.txt, a savefile alone cannot tell which data
// it was sampled from: each chain therefore leaves a record chainK.done, with
// its seed and the checksums of data.txt, the constraints and chainK.sav,
// written only after the savefile is complete, and the merge trusts no
// savefile whose record does not match. The folder's chains.plan, written
// when it is made, says how many chains were asked for and their seeds, so
// that a chain that never finished is missed and not merged over.
//
// The core prints its messages on standard output; they are held back while
// it works and shown on standard error only when something fails.
#include "chains.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "../../base/shared.h"
#include "../../model/data.h"
#include "../../network/arcs.h"
#include "../../network/links.h"
#include "../../sampler/space.h"
#include "../../sampler/start.h"
#include "../../savefile/savefile.h"
#include "../../store/keep.h"
#include "../../store/tally.h"
#include "../graph/cpdag.h"  // cpdagarcs: the best models are compared by class
#include "../csv/csv.h"    // csvconvert for CSV input, csvtemp, csvswapext
#include "../graph/graph.h"  // graphfinal for the best final model, graphnames, graphpercent, graphfield
#include "../lib/run.h"
#include "../lib/toolkit.h"

namespace velmor {

constexpr int32_t maxchains = 1000;  // columns of the table stay readable

std::string chainspercent(int64_t count, int64_t steps) { return graphpercent(double(count) * 100.0 / double(steps)); }

// What the table and the summary say about one ordered pair.
struct pairstat {
    int32_t parent, child;
    double pooled;            // percent of all chains' steps
    double lo, hi;            // smallest and largest chain percentage
    size_t lochain, hichain;  // the chains (indexes) that have them
    std::string maxdiff;      // hi - lo as printed
};

static pairstat statof(const chainsmerge& m, int32_t i, int32_t j, const std::vector<int32_t>& counts) {
    pairstat s{i, j, 0, 0, 0, 0, 0, ""};
    int64_t count = 0, steps = 0;
    for (const chainrun& c : m.chains) steps += c.steps;
    for (size_t k = 0; k < m.chains.size(); k++) {
        const chainrun& c = m.chains[k];
        count += counts[k];
        double p = counts[k] * 100.0 / c.steps;
        if (k == 0 || p < s.lo) s.lo = p, s.lochain = k;
        if (k == 0 || p > s.hi) s.hi = p, s.hichain = k;
    }
    s.pooled = double(count) * 100.0 / double(steps);
    s.maxdiff = graphpercent(s.hi - s.lo);
    return s;
}

// Calls f(parent, child, counts) for the ordered pairs in order, counts
// holding each chain's tally: every pair with all, else only the pairs some
// chain sampled (the others are 0 in every chain). The chains' lists are
// walked side by side, so no nv x nv table is made.
template <class F>
static void eachpair(const chainsmerge& m, bool all, F f) {
    size_t k = m.chains.size();
    std::vector<size_t> at(k, 0);
    std::vector<int32_t> counts(k);
    int64_t nv = m.nv, next = 0;  // all: the next pair, parent * nv + child
    for (;;) {
        int64_t key = -1;
        if (all) {
            if (next / nv == next % nv) next++;  // no arc i -> i
            if (next >= nv * nv) break;
            key = next++;
        } else {
            for (size_t c = 0; c < k; c++)
                if (at[c] < m.chains[c].hist.size()) {
                    const chaintally& t = m.chains[c].hist[at[c]];
                    int64_t here = t.parent * nv + t.child;
                    if (key < 0 || here < key) key = here;
                }
            if (key < 0) break;
        }
        for (size_t c = 0; c < k; c++) {
            const std::vector<chaintally>& h = m.chains[c].hist;
            counts[c] = 0;
            if (at[c] < h.size() && h[at[c]].parent * nv + h[at[c]].child == key) counts[c] = h[at[c]++].count;
        }
        f(int32_t(key / nv), int32_t(key % nv), counts);
    }
}

std::vector<chaintally> chainstallies(int32_t nv, int32_t* const* hist) {
    std::vector<chaintally> t;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (j != i && hist[i][j] > 0) t.push_back({i, j, hist[i][j]});
    return t;
}

std::string chainstable(const chainsmerge& m) {
    std::string s = "parent\tchild";
    for (const chainrun& c : m.chains) s += "\tchain" + std::to_string(c.chain);
    s += "\tpooled\tmaxdiff\n";
    eachpair(m, !m.sparse, [&](int32_t i, int32_t j, const std::vector<int32_t>& counts) {
        pairstat p = statof(m, i, j, counts);
        s += graphfield(m.names[size_t(i)]) + "\t" + graphfield(m.names[size_t(j)]);
        for (size_t c = 0; c < m.chains.size(); c++)
            s.append("\t").append(chainspercent(counts[c], m.chains[c].steps));
        s.append("\t").append(graphpercent(p.pooled)).append("\t").append(p.maxdiff).append("\n");
    });
    return s;
}

static std::string arcname(const chainsmerge& m, int32_t parent, int32_t child) {
    return graphfield(m.names[size_t(parent)]) + " -> " + graphfield(m.names[size_t(child)]);
}

// A best final model: its size, then a line per child with its parents
// (parted by semicolons, since names may hold commas), in velmor's order.
static std::string graphtext(const chainsmerge& m, const chainrun& c, const std::string& indent) {
    if (!c.hasbest) return "no final model\n";
    std::string s = std::to_string(c.best.size()) + (c.best.size() == 1 ? " arc" : " arcs") +
                    (c.best.empty() ? "\n" : ":\n");
    for (size_t a = 0; a < c.best.size(); a++) {
        bool first = a == 0 || c.best[a - 1].second != c.best[a].second;
        bool last = a + 1 == c.best.size() || c.best[a + 1].second != c.best[a].second;
        if (first) s += indent + graphfield(m.names[size_t(c.best[a].second)]) + " <- ";
        else s += "; ";
        s += graphfield(m.names[size_t(c.best[a].first)]);
        if (last) s += "\n";
    }
    return s;
}

// The class of a chain's best final model: each edge as (lower, higher
// variable, 1 compelled up, 2 compelled down, 3 undirected), sorted.
static std::vector<std::array<int32_t, 3>> classkey(const chainsmerge& m, const chainrun& c) {
    std::vector<int32_t> pa, ch;
    for (const auto& a : c.best) pa.push_back(a.first), ch.push_back(a.second);
    std::vector<uint8_t> comp;
    bool ok = cpdagarcs(m.nv, pa, ch, &comp);
    std::vector<std::array<int32_t, 3>> key;
    for (size_t a = 0; a < pa.size(); a++) {
        bool up = pa[a] < ch[a];
        int32_t mark = ok && !comp[a] ? 3 : up ? 1 : 2;
        key.push_back({up ? pa[a] : ch[a], up ? ch[a] : pa[a], mark});
    }
    std::sort(key.begin(), key.end());
    return key;
}

std::string chainssummary(const chainsmerge& m, bool* disagree) {
    size_t k = m.chains.size();
    std::string s = "velmor-chains: " + std::to_string(k) + (k == 1 ? " chain" : " chains") + " on data.txt (" +
                    std::to_string(m.nv) + " variables, " + std::to_string(m.nc) + " cases)\n";
    if (m.asked > int32_t(k)) {
        s += "Partial: merged " + std::to_string(k) + " of " + std::to_string(m.asked) + " chains; no record of chain";
        std::string which;
        int32_t missing = 0;
        for (int32_t c = 1, at = 0; c <= m.asked; c++) {
            if (size_t(at) < k && m.chains[size_t(at)].chain == c) {
                at++;
                continue;
            }
            which += (missing++ ? ", " : " ") + std::to_string(c);
        }
        s += (missing == 1 ? "" : "s") + which + "\n";
    }
    int32_t lo = m.chains[0].steps, hi = lo;
    bool consecutive = true;
    for (size_t c = 0; c < k; c++) {
        lo = std::min(lo, m.chains[c].steps);
        hi = std::max(hi, m.chains[c].steps);
        if (c && uint64_t(m.chains[c].seed) != uint64_t(m.chains[c - 1].seed) + 1) consecutive = false;
    }
    s += "Sampling steps: " + std::to_string(lo) + (lo == hi ? (k == 1 ? "" : " each") : " to " + std::to_string(hi));
    if (k == 1) s += "; seed " + std::to_string(m.chains[0].seed) + "\n";
    else if (consecutive)
        s += "; seeds " + std::to_string(m.chains[0].seed) + " to " + std::to_string(m.chains[k - 1].seed) + "\n";
    else {
        s += "; seeds";
        for (const chainrun& c : m.chains) s += " " + std::to_string(c.seed);
        s += "\n";
    }
    s += "Arc posteriors, in arcs.tsv: percent of each chain's sampling steps with the arc\n"
         "(as velmor's h prints them), pooled over all chains, largest difference.\n";
    if (m.sparse)
        s += "arcs.tsv lists only the pairs some chain sampled; every other pair is 0.0 in\n"
             "every chain.\n";

    // A pair no chain sampled differs by 0 and cannot be the largest
    // difference before a sampled one, so the sampled pairs decide.
    std::string limit = graphpercent(m.threshold);
    std::vector<pairstat> over;
    std::vector<std::vector<int32_t>> overcounts;
    pairstat top{0, 0, 0, 0, 0, 0, 0, graphpercent(0)};
    bool first = true;
    eachpair(m, false, [&](int32_t i, int32_t j, const std::vector<int32_t>& counts) {
        pairstat p = statof(m, i, j, counts);
        if (first || p.hi - p.lo > top.hi - top.lo) top = p;
        first = false;
        if (std::strtod(p.maxdiff.c_str(), nullptr) > m.threshold) over.push_back(p), overcounts.push_back(counts);
    });
    int64_t pairs = int64_t(m.nv) * (m.nv - 1);
    *disagree = !over.empty();
    if (k == 1) {
        s += "Only one chain: nothing to compare it with (run two or more).\n";
    } else {
        s += "Largest difference between two chains: " + top.maxdiff + " points";
        if (top.hi > top.lo)
            s += ", on " + arcname(m, top.parent, top.child) + " (chain " +
                 std::to_string(m.chains[top.lochain].chain) + " " + graphpercent(top.lo) + ", chain " +
                 std::to_string(m.chains[top.hichain].chain) + " " + graphpercent(top.hi) + ")";
        s += "\n";
        if (over.empty()) {
            s += "No arc differs by more than " + limit + " points between two chains: the chains agree.\n";
        } else {
            s += std::to_string(over.size()) + " of " + std::to_string(pairs) +
                 (over.size() == 1 ? " arcs differs by more than " : " arcs differ by more than ") + limit + " points between two chains: the chains DISAGREE.\n";
            std::vector<size_t> rank(over.size());
            for (size_t r = 0; r < rank.size(); r++) rank[r] = r;
            std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) {
                return over[a].hi - over[a].lo > over[b].hi - over[b].lo;
            });
            if (m.shown >= 0 && rank.size() > size_t(m.shown)) rank.resize(size_t(m.shown));
            for (size_t r : rank) {
                const pairstat& p = over[r];
                s += "  " + arcname(m, p.parent, p.child) + ": maxdiff " + p.maxdiff + ", pooled " +
                     graphpercent(p.pooled) + "; per chain:";
                for (size_t c = 0; c < k; c++)
                    s.append(" ").append(chainspercent(overcounts[r][c], m.chains[c].steps));
                s += "\n";
            }
            if (rank.size() < over.size())
                s += "  and " + std::to_string(over.size() - rank.size()) + " more (arcs.tsv has every arc)\n";
        }
    }

    // Chains grouped by the equivalence class of their best final model,
    // first appearance first: graphs that differ only in directions the data
    // cannot tell are one finding.
    std::vector<std::vector<size_t>> groups;
    std::vector<std::vector<std::array<int32_t, 3>>> keys;
    for (size_t c = 0; c < k; c++) keys.push_back(classkey(m, m.chains[c]));
    size_t dags = 0;  // different graphs among the groups' members, summed
    for (size_t c = 0; c < k; c++) {
        bool placed = false;
        for (std::vector<size_t>& g : groups) {
            const chainrun& o = m.chains[g[0]];
            if (o.hasbest == m.chains[c].hasbest && keys[g[0]] == keys[c]) {
                g.push_back(c);
                placed = true;
                break;
            }
        }
        if (!placed) groups.push_back({c});
    }
    std::vector<size_t> graphs;  // for each group, its different graphs
    for (const std::vector<size_t>& g : groups) {
        size_t n = 0;
        for (size_t a = 0; a < g.size(); a++) {
            bool seen = false;
            for (size_t b = 0; b < a && !seen; b++) seen = m.chains[g[a]].best == m.chains[g[b]].best;
            n += !seen;
        }
        graphs.push_back(n);
        dags += n;
    }
    if (groups.size() == 1 && dags == 1) {
        s += std::string("Best final model (velmor's n 1): ") + (k == 1 ? "" : "the same graph in every chain, ") +
             graphtext(m, m.chains[0], "  ");
    } else if (groups.size() == 1) {
        s += "Best final model (velmor's n 1): the same equivalence class in every chain, " + std::to_string(dags) +
             " graphs that differ only in directions the data cannot tell; chain " +
             std::to_string(m.chains[0].chain) + "'s has " + graphtext(m, m.chains[0], "  ");
    } else {
        s += "Best final models (velmor's n 1): " + std::to_string(groups.size()) +
             (dags == groups.size() ? " different graphs\n" : " different equivalence classes\n");
        for (size_t gi = 0; gi < groups.size(); gi++) {
            const std::vector<size_t>& g = groups[gi];
            s += g.size() == 1 ? "  chain" : "  chains";
            for (size_t c : g) s.append(" ").append(std::to_string(m.chains[c].chain));
            if (graphs[gi] > 1)
                s += " (" + std::to_string(graphs[gi]) + " graphs of the class), chain " +
                     std::to_string(m.chains[g[0]].chain) + "'s";
            s += ": " + graphtext(m, m.chains[g[0]], "    ");
        }
    }
    if (*disagree)
        s += "Chains that disagree have not all found the same posterior: do not trust their\n"
             "arc posteriors yet; sample longer (velmor-chains more DIR) or on more data.\n";
    return s;
}

// ---- files

static std::string textsum(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}

std::string chainschecksum(const std::string& path) {
    std::string text;
    if (!toolread(path, &text)) return "";
    return textsum(text);
}

std::string chainsrecordtext(const chainrecord& r) {
    return "velmor-chains record\nchain " + std::to_string(r.chain) + "\nseed " + std::to_string(r.seed) +
           "\ndata " + r.data + "\nconstraints " + r.constraints + "\nsave " + r.save + "\n";
}

// The lines of a file this program wrote; false when it was cut short.
static bool wholelines(const std::string& text, std::vector<std::string>* lines) {
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) return false;
        lines->push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return true;
}

bool chainsreadrecord(const std::string& text, chainrecord* r) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    const char* keys[] = {"chain ", "seed ", "data ", "constraints ", "save "};
    if (lines.size() != 6 || lines[0] != "velmor-chains record") return false;
    std::string v[5];
    for (size_t i = 0; i < 5; i++) {
        if (lines[i + 1].compare(0, std::strlen(keys[i]), keys[i]) != 0) return false;
        v[i] = lines[i + 1].substr(std::strlen(keys[i]));
    }
    uint64_t chain, seed;
    if (!toolwhole(v[0], uint64_t(maxchains), &chain) || chain == 0) return false;
    if (!toolwhole(v[1], 0xFFFFFFFFull, &seed)) return false;
    auto hex = [](const std::string& s) {
        return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    if (!hex(v[2]) || !hex(v[4]) || !(hex(v[3]) || v[3] == "none")) return false;
    *r = {int32_t(chain), uint32_t(seed), v[2], v[3], v[4]};
    return true;
}

std::string chainsplantext(const chainplan& p) {
    return "velmor-chains folder\nchains " + std::to_string(p.chains) + "\nseeds " + std::to_string(p.seed) + " to " +
           std::to_string(uint64_t(p.seed) + uint64_t(p.chains) - 1) + "\ndata " + p.data + "\nconstraints " +
           p.constraints + "\n" + (p.space.empty() ? "" : "space " + p.space + "\n") +
           (p.runsize ? "runsize " + std::to_string(p.runsize) + "\n" : "");
}

// The longest run size whose 200 N sampling steps fit velmor's counts.
constexpr uint64_t maxrunsize = 2147483647ull / 200;
// The shortest velmor takes: results need 1000 sampling steps.
constexpr uint64_t minrunsize = 5;

// A --space value as velmor takes it: auto, auto:K, none, else a file.
static bool spaceword(const std::string& s) {
    if (s == "auto" || s == "none") return true;
    if (s.compare(0, 5, "auto:") != 0) return false;
    uint64_t k;
    return toolwhole(s.substr(5), 100000, &k) && k > 0;
}

bool chainsreadplan(const std::string& text, chainplan* p) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    chainplan got;
    // The optional lines, last first.
    if (lines.size() > 5 && lines.back().compare(0, 8, "runsize ") == 0) {
        uint64_t n;
        if (!toolwhole(lines.back().substr(8), maxrunsize, &n) || n == 0) return false;
        got.runsize = uint32_t(n);
        lines.pop_back();
    }
    if (lines.size() > 5 && lines.back().compare(0, 6, "space ") == 0) {
        got.space = lines.back().substr(6);
        std::string sum = got.space.compare(0, 5, "file ") == 0 ? got.space.substr(5) : "";
        bool hex = sum.size() == 16 && sum.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!hex && !spaceword(got.space)) return false;
        lines.pop_back();
    }
    const char* keys[] = {"chains ", "seeds ", "data ", "constraints "};
    if (lines.size() != 5 || lines[0] != "velmor-chains folder") return false;
    std::string v[4];
    for (size_t i = 0; i < 4; i++) {
        if (lines[i + 1].compare(0, std::strlen(keys[i]), keys[i]) != 0) return false;
        v[i] = lines[i + 1].substr(std::strlen(keys[i]));
    }
    uint64_t chains, first, last;
    size_t to = v[1].find(" to ");
    if (!toolwhole(v[0], uint64_t(maxchains), &chains) || chains == 0 || to == std::string::npos ||
        !toolwhole(v[1].substr(0, to), 0xFFFFFFFFull, &first) ||
        !toolwhole(v[1].substr(to + 4), 0xFFFFFFFFull, &last) || last != first + chains - 1)
        return false;
    auto hex = [](const std::string& s) {
        return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    if (!hex(v[2]) || !(hex(v[3]) || v[3] == "none")) return false;
    *p = {int32_t(chains), uint32_t(first), v[2], v[3], got.space, got.runsize};
    return true;
}

// A more's journal chains.more: each chain's savefile checksum before the
// more, so that a more that was stopped is finished (the chains still at
// their checksum) rather than every chain lengthened once again. Gone once
// the more has sampled every chain.
static std::string journaltext(const std::vector<std::pair<int32_t, std::string>>& sums) {
    std::string s = "velmor-chains more\n";
    for (const auto& c : sums) s += "chain " + std::to_string(c.first) + " " + c.second + "\n";
    return s;
}

static bool readjournal(const std::string& text, std::map<int32_t, std::string>* sums) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    if (lines.empty() || lines[0] != "velmor-chains more") return false;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string& l = lines[i];
        size_t blank = l.find(' ', 6);
        uint64_t c;
        if (l.compare(0, 6, "chain ") != 0 || blank == std::string::npos ||
            !toolwhole(l.substr(6, blank - 6), uint64_t(maxchains), &c) || c == 0 || l.size() != blank + 17 ||
            l.find_first_not_of("0123456789abcdef", blank + 1) != std::string::npos)
            return false;
        (*sums)[int32_t(c)] = l.substr(blank + 1);
    }
    return true;
}

// Writes every file through a temporary beside it; nothing is in place until
// all of them are complete.
struct staged {
    std::vector<std::pair<std::string, std::string>> files;  // (path, temporary)
    bool add(const std::string& path, const std::string& text, std::string* why) {
        std::string tmp = csvtemp(path, text, why);
        if (tmp.empty()) return false;
        files.push_back({path, tmp});
        return true;
    }
    void drop() {
        for (const auto& f : files) unlink(f.second.c_str());
        files.clear();
    }
    // Renames all into place; on failure removes those already renamed.
    bool commit(std::string* why) {
        for (size_t k = 0; k < files.size(); k++)
            if (std::rename(files[k].second.c_str(), files[k].first.c_str()) != 0) {
                *why = files[k].first + ": " + std::strerror(errno);
                for (size_t j = 0; j < k; j++) unlink(files[j].first.c_str());
                for (size_t j = k; j < files.size(); j++) unlink(files[j].second.c_str());
                files.clear();
                return false;
            }
        files.clear();
        return true;
    }
};

// ---- processes

static std::string statustext(const std::string& prog, int st) {
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) return "cannot run " + prog;
    if (WIFEXITED(st)) return prog + " ended with exit status " + std::to_string(WEXITSTATUS(st));
    return prog + " was stopped by signal " + std::to_string(WTERMSIG(st));
}

static std::string absolute(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return "";
    std::string s = r;
    std::free(r);
    return s;
}

static std::string selfpath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

// The velmor to run: --velmor, else the one beside this program, else the
// one on the PATH; always as an absolute path, since chains run elsewhere.
static std::string findvelmor(const std::string& given) {
    if (!given.empty()) {
        std::string p = given.find('/') == std::string::npos ? toolwhich(given) : given;
        if (p.empty() || access(p.c_str(), X_OK) != 0) return "";
        return absolute(p);
    }
    std::string self = selfpath();
    if (!self.empty()) {
        std::string beside = self.substr(0, self.rfind('/') + 1) + "velmor";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    std::string p = toolwhich("velmor");
    return p.empty() ? "" : absolute(p);
}

static std::string shellquote(const std::string& s) {
    std::string t = "'";
    for (char c : s) {
        if (c == '\'') t += "'\\''";
        else t.push_back(c);
    }
    return t + "'";
}

// "chain 3" or "chains 3, 4".
static std::string chainlist(const std::vector<int32_t>& cs) {
    std::string s = cs.size() == 1 ? "chain" : "chains";
    for (size_t i = 0; i < cs.size(); i++) s += (i ? ", " : " ") + std::to_string(cs[i]);
    return s;
}

// ---- locks: which chains run

// Chain K's lock chainK.lock is held (flock) by the process that runs the
// chain and, inherited, by its velmor, so it stays held while either lives
// and frees itself once both are gone, however they end. It names the
// velmor. A free lock is a kill's leftover, which its next holder removes.
// chains.lock is held by a run or more alone, so that two never share a folder.
static std::string lockname(int32_t k) { return k ? "chain" + std::to_string(k) + ".lock" : "chains.lock"; }

static void lockwrite(int fd, int64_t pid) {
    std::string s = std::to_string(pid) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, s.data(), s.size(), 0) != ssize_t(s.size())) {
        // only the message about a running chain would lack its process
    }
}

// Takes lock k (0: the folder's) in the current folder: its descriptor; -1
// when another process holds it, *holder the process it names ("" unknown);
// -2 when it cannot be made, *why says so.
static int lockchain(int32_t k, std::string* holder, std::string* why) {
    std::string name = lockname(k);
    for (int32_t tries = 0; tries < 100; tries++) {
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            *why = "cannot make " + name + ": " + std::strerror(errno);
            return -2;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {  // a file system without locks: run unguarded, as before
                lockwrite(fd, getpid());
                return fd;
            }
            char buf[24];
            ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
            close(fd);
            std::string s(buf, size_t(n > 0 ? n : 0));
            while (!s.empty() && s.back() == '\n') s.pop_back();
            uint64_t pid;
            *holder = toolwhole(s, 0x7FFFFFFFull, &pid) ? s : "";
            return -1;
        }
        // Locked; but the name may have been removed by the holder before,
        // and then this lock guards nothing.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lockwrite(fd, getpid());
            return fd;
        }
        close(fd);
    }
    *why = "cannot hold " + name + ": it keeps being replaced";
    return -2;
}

static void unlockchain(int32_t k, int fd) {
    unlink(lockname(k).c_str());
    close(fd);
}

// "chain 2 of DIR is still running (process 4711)", for the chains and the
// processes their locks name.
static std::string runningtext(const std::vector<std::pair<int32_t, std::string>>& busy, const std::string& dir) {
    std::string cs, pids;
    size_t npids = 0;
    for (size_t i = 0; i < busy.size(); i++) {
        cs += (i ? ", " : " ") + std::to_string(busy[i].first);
        if (!busy[i].second.empty()) pids += (npids++ ? ", " : "") + busy[i].second;
    }
    return (busy.size() == 1 ? "chain" : "chains") + cs + " of " + dir + (busy.size() == 1 ? " is" : " are") +
           " still running" + (npids ? (npids == 1 ? " (process " : " (processes ") + pids + ")" : "");
}

// The folder's lock, held by a run or more until it ends.
struct folderlock {
    std::string path;  // absolute
    int fd = -1;
    ~folderlock();
};
static folderlock* heldfolder = nullptr;  // for a driver that ends by a stop

static void unlockfolder(folderlock* l) {
    if (l->fd < 0) return;
    unlink(l->path.c_str());
    close(l->fd);
    l->fd = -1;
    if (heldfolder == l) heldfolder = nullptr;
}

folderlock::~folderlock() { unlockfolder(this); }

// Takes the current folder's lock (dir as the user named it); false, the
// reason on err ending with nothing, when it cannot.
static bool lockfolder(folderlock* l, const std::string& dir, const char* nothing, FILE* err) {
    std::string holder, why;
    int fd = lockchain(0, &holder, &why);
    if (fd == -1)
        std::fprintf(err, "velmor-chains: another velmor-chains works in %s%s; %s\n", dir.c_str(),
                     holder.empty() ? "" : (" (process " + holder + ")").c_str(), nothing);
    else if (fd < 0)
        std::fprintf(err, "velmor-chains: %s/%s; %s\n", dir.c_str(), why.c_str(), nothing);
    if (fd < 0) return false;
    l->path = absolute(".") + "/" + lockname(0);
    l->fd = fd;
    heldfolder = l;
    return true;
}

// ---- stopping with the chains

// TERM, HUP or INT sent to the driver alone goes on to its chains' velmors,
// which it reaps before it ends by the same signal; a driver killed outright
// takes them along by the parent-death signal each velmor is started with.
static const int stopsignals[3] = {SIGTERM, SIGHUP, SIGINT};
static struct sigaction stopwas[3];        // their dispositions before catchstops
static bool stopcaught[3];                 // caught: not ignored when the driver started (nohup)
static volatile sig_atomic_t stopsig = 0;  // the signal that asked to stop; 0 none
static pid_t stoppids[maxchains];          // the chains' velmors, for the handler
static volatile sig_atomic_t stopcount = 0;

static void onstop(int sig) {
    stopsig = sig;
    for (sig_atomic_t i = 0; i < stopcount; i++) kill(stoppids[i], sig);
}

static sigset_t stopset() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stopsignals) sigaddset(&set, sig);
    return set;
}

static void catchstops() {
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

static void releasestops() {
    for (size_t i = 0; i < 3; i++)
        if (stopcaught[i]) sigaction(stopsignals[i], &stopwas[i], nullptr);
    stopcount = 0;
}

// Called with the stop signals blocked.
static void watch(pid_t pid) {
    if (stopcount >= maxchains) return;
    stoppids[stopcount] = pid;
    stopcount = stopcount + 1;
}

static void unwatch(pid_t pid) {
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

static const char* signame(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT"; }

// Ends the driver by the signal that stopped it, as if it had not caught it,
// so that a shell or a scheduler sees the stop.
[[noreturn]] static void endbystop(int sig) {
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

static FILE* chainserr = nullptr;   // where a stop inside the core is reported
static std::string chainsdoing;     // what the core was doing, for that report
static bool chainsincore = false;   // the core's output is held back

static void quotecore(FILE* err, const std::string& text) { toolquote(err, "velmor-chains", text); }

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

static void hold(const std::string& doing) {
    static bool hooked = false;
    if (!hooked) std::atexit(chainsatexit);
    hooked = true;
    chainsdoing = doing;
    toolmute();
    chainsincore = true;
}

static std::string release() {
    chainsincore = false;
    return toolunmute();
}

// ---- the command line

struct chainsopts {
    std::string cmd;              // run, merge, more, slurm, parallel, chain
    int64_t k = 4;                // chains
    int64_t j = 0;                // at a time; 0: the cores
    std::string dir = "chains";   // the chains' folder
    uint32_t seed = 1;            // seed of chain 1
    bool haveseed = false;        // --seed was given
    int64_t threads = -1;         // velmor's --threads for each chain; -1: as the cores allow
    std::string names;            // names file
    bool nonames = false;
    std::string constraints;      // constraints file
    std::string space;            // velmor's --space as given; "" not given
    uint32_t runsize = 0;         // velmor's --runsize; 0 not given
    double threshold = 10;        // points
    std::string plot = "svg";     // svg, png or none
    std::string velmor;           // --velmor as given
    bool force = false, submit = false, wait = false, partial = false, resume = false;
    std::vector<std::string> args;  // DATA, DIR or K
};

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
        "  --threads N          velmor's helper threads for each chain (0: none; default:\n"
        "                       only when the chains leave whole cores free)\n"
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
static int32_t parseopts(int argc, char** argv, FILE* out, FILE* err, chainsopts* o) {
    bool options = true;
    bool haveplot = false, havethreshold = false;
    std::set<std::string> used;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            chainsusage(out);
            return 0;
        }
        if (a == "--version") {
            std::fprintf(out, "velmor-chains %s\n", VELMOR_VERSION);
            return 0;
        }
        if (o->cmd.empty()) {
            if (a == "run" || a == "merge" || a == "more" || a == "slurm" || a == "parallel" || a == "chain") {
                o->cmd = a;
                continue;
            }
            std::fprintf(err, "velmor-chains: first comes run, merge, more, slurm, parallel or chain, not \"%s\" "
                              "(velmor-chains --help)\n", a.c_str());
            return 2;
        }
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
        bool hasv = false;
        for (const optdef& c : optdefs) {
            std::string sn = c.shortname, ln = c.longname;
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
        std::string name = s->longname;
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
            v = argv[++i];
        }
        uint64_t n = 0;
        auto bad = [&](const char* what) {
            std::fprintf(err, "velmor-chains: %s takes %s, not \"%s\"\n", name.c_str(), what, v.c_str());
            return 2;
        };
        if (name == "--chains") {
            if (!toolwhole(v, uint64_t(maxchains), &n) || n == 0) return bad("a number of chains from 1 to 1000");
            o->k = int64_t(n);
        } else if (name == "--jobs") {
            if (!toolwhole(v, 100000, &n) || n == 0) return bad("a number from 1 to 100000");
            o->j = int64_t(n);
        } else if (name == "--dir") {
            if (v.empty()) return bad("a folder");
            o->dir = v;
        } else if (name == "--seed") {
            if (!toolwhole(v, 0xFFFFFFFFull, &n)) return bad("a whole number from 0 to 4294967295");
            o->seed = uint32_t(n);
            o->haveseed = true;
        } else if (name == "--threads") {
            if (!toolwhole(v, 64, &n)) return bad("a number of helper threads from 0 to 64");
            o->threads = int64_t(n);
        } else if (name == "--space") {
            if (v.empty() || v.size() > 4096 || (v.compare(0, 5, "auto:") == 0 && !spaceword(v)))
                return bad("auto, auto:K (K from 1 to 100000), none or a space file");
            o->space = v;
        } else if (name == "--runsize") {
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
            if (!toolreal(v, &t) || !(t >= 0 && t <= 100)) return bad("points from 0 to 100");
            o->threshold = t;
            havethreshold = true;
        } else if (name == "--plot") {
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
    if (o->cmd.empty()) {
        chainsusage(err);
        return 2;
    }
    const char* what = o->cmd == "merge" || o->cmd == "more" ? "DIR" : o->cmd == "chain" ? "K" : "DATA";
    if (o->args.size() != 1) {
        std::fprintf(err, "velmor-chains %s: give one %s (velmor-chains --help)\n", o->cmd.c_str(), what);
        return 2;
    }
    if (o->nonames && !o->names.empty()) {
        std::fprintf(err, "velmor-chains: --names and --no-names exclude each other\n");
        return 2;
    }
    if (o->force && o->resume) {
        std::fprintf(err, "velmor-chains: --force and --resume exclude each other\n");
        return 2;
    }
    if (o->partial && o->cmd == "slurm" && !o->wait) {
        std::fprintf(err, "velmor-chains: slurm takes --partial only with --submit --wait\n");
        return 2;
    }
    if (o->wait && !o->submit) {
        std::fprintf(err, "velmor-chains: --wait goes with --submit\n");
        return 2;
    }
    if (o->cmd == "slurm" && !o->wait && (haveplot || havethreshold)) {
        std::fprintf(err, "velmor-chains: slurm takes --threshold and --plot only with --submit --wait\n");
        return 2;
    }
    if (o->cmd != "chain" && uint64_t(o->seed) + uint64_t(o->k) - 1 > 0xFFFFFFFFull) {
        std::fprintf(err, "velmor-chains: --seed %u with %lld chains goes past 4294967295\n", o->seed,
                     (long long)o->k);
        return 2;
    }
    return -1;
}

// ---- the chains' folder

// The files of a folder that this program writes through a temporary.
static const char* const folderfiles[] = {"data.txt",    "data.names",  "constraints.txt", "arcs.tsv",
                                          "summary.txt", "scatter.svg", "scatter.png",     "jobs.txt",
                                          "chains.sbatch", "chains.plan", "space.txt",     "chains.more",
                                          "shared.space"};

// The files a run leaves in its folder, a kill's leftovers and locks included.
static bool ownfile(const std::string& name) {
    for (const char* f : folderfiles)
        if (name == f) return true;
    if (name == "chains.lock") return true;
    chainsleftover l;
    if (chainsreadleftover(name, &l)) return true;
    if (name.compare(0, 6, "slurm-") == 0 && name.size() > 10 && name.compare(name.size() - 4, 4, ".out") == 0)
        return true;
    if (name.compare(0, 5, "chain") != 0) return false;
    size_t d = 5;
    while (d < name.size() && name[d] >= '0' && name[d] <= '9') d++;
    std::string ext = name.substr(d);
    return d > 5 && (ext == ".sav" || ext == ".log" || ext == ".done" || ext == ".more.sav" || ext == ".lock" ||
                     ext == ".space" || ext == ".space.part" || ext == ".grow.log" || ext == ".grow.sav");
}

// The chain number K of "chainK<ext>", or 0.
static int32_t chainof(const std::string& name, const std::string& ext) {
    if (name.size() <= 5 + ext.size() || name.compare(0, 5, "chain") != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return 0;
    std::string digits = name.substr(5, name.size() - 5 - ext.size());
    uint64_t n;
    if (digits[0] == '0' || !toolwhole(digits, uint64_t(maxchains), &n)) return 0;
    return int32_t(n);
}

// K of "chainK" at the start of name, and where the rest begins; 0 when none.
static int32_t chainat(const std::string& name, size_t* rest) {
    size_t d = 5;
    while (d < name.size() && name[d] >= '0' && name[d] <= '9') d++;
    uint64_t n;
    if (name.compare(0, 5, "chain") != 0 || d == 5 || name[5] == '0' ||
        !toolwhole(name.substr(5, d - 5), uint64_t(maxchains), &n))
        return 0;
    *rest = d;
    return int32_t(n);
}

// The writer's pid that a temporary's tail ".tmpPID-N" names; 0 when it is no such tail.
static int64_t temppid(const std::string& tail) {
    size_t dash = tail.find('-');
    uint64_t pid, n;
    if (tail.compare(0, 4, ".tmp") != 0 || dash == std::string::npos || tail[4] == '0' ||
        !toolwhole(tail.substr(4, dash - 4), 0x7FFFFFFFull, &pid) || !toolwhole(tail.substr(dash + 1), 99, &n))
        return 0;
    return int64_t(pid);
}

bool chainsreadleftover(const std::string& name, chainsleftover* l) {
    for (const char* f : folderfiles) {
        size_t n = std::strlen(f);
        if (name.size() > n && name.compare(0, n, f) == 0)
            if (int64_t pid = temppid(name.substr(n))) {
                *l = {0, pid};
                return true;
            }
    }
    size_t at = 0;
    int32_t k = chainat(name, &at);
    if (!k) return false;
    std::string rest = name.substr(at);
    if (rest == ".more.sav") {
        *l = {k, 0};
        return true;
    }
    if (rest.compare(0, 5, ".done") == 0)
        if (int64_t pid = temppid(rest.substr(5))) {
            *l = {k, pid};
            return true;
        }
    // velmor's save: mkstemp's six letters and digits after the savefile's name.
    for (const char* save : {".sav.tmp", ".more.sav.tmp"}) {
        size_t n = std::strlen(save);
        if (rest.size() == n + 6 && rest.compare(0, n, save) == 0 &&
            std::all_of(rest.begin() + long(n), rest.end(), [](char c) { return std::isalnum(uint8_t(c)); })) {
            *l = {k, 0};
            return true;
        }
    }
    return false;
}

static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Goes back to the folder the program started in, however it leaves.
struct herekeeper {
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    ~herekeeper() {
        if (fd < 0) return;
        int back = fchdir(fd);  // nothing better to do should the start folder be gone
        (void)back;
        close(fd);
    }
};

// What prepare found out about the data.
struct prepared {
    int32_t nv = 0;
    std::string dir;      // absolute
    chainplan plan;       // what the folder is for
    bool resumed = false;  // the folder holds an earlier run of the same plan, left as it was
};

// The folder's chains.plan, when it has one that can be read.
static bool readplan(const std::string& dir, chainplan* p) {
    std::string text;
    return toolread(dir + "/chains.plan", &text) && chainsreadplan(text, p);
}

// A space file as velmor reads it (spacescan). Returns "" or what is wrong,
// naming the line.
static std::string spaceproblem(const std::string& text, int32_t nv) {
    spacecheck c = spacescan(text.data(), text.size(), nv, nullptr);
    std::string at = "line " + std::to_string(c.line);
    switch (c.fault) {
    case spacegood: return "";
    case spacelong: return at + " is too long";
    case spacerange: return at + ": variables are numbered 1 to " + std::to_string(nv);
    case spaceself: return at + " pairs variable " + std::to_string(c.var) + " with itself";
    }
    return at + " is not a pair of variable numbers \"I J\"";
}

// How a plan's space or run size reads in a message.
static std::string spacewords(const std::string& v) {
    return v.empty() ? "no --space" : v.compare(0, 5, "file ") == 0 ? "a space file" : "--space " + v;
}
static std::string runsizewords(uint32_t n) { return n ? "--runsize " + std::to_string(n) : "no --runsize"; }

// What a folder's plan was sampled with against what is asked; "" when the same.
static std::string searchdiffers(const chainplan& was, const std::string& space, uint32_t runsize) {
    if (was.space != space) {
        bool files = was.space.compare(0, 5, "file ") == 0 && space.compare(0, 5, "file ") == 0;
        return files ? "another space file" : spacewords(was.space) + ", not " + (space.empty() ? "the default" : spacewords(space));
    }
    if (was.runsize != runsize)
        return runsizewords(was.runsize) + ", not " + (runsize ? runsizewords(runsize) : "the default");
    return "";
}

// The plan's value of a --space option: a file stands as its checksum.
static bool spacevalue(const std::string& space, std::string* v, std::string* why) {
    if (space.empty() || spaceword(space)) {
        *v = space;
        return true;
    }
    std::string text;
    if (!toolread(space, &text)) {
        *why = "cannot read the space file " + space;
        return false;
    }
    *v = "file " + textsum(text);
    return true;
}

// What every chain's velmor is given for the plan's space and run size; a
// file space is the folder's copy.
static std::vector<std::string> searchargs(const chainplan& p) {
    std::vector<std::string> a;
    if (!p.space.empty()) a = {"--space", p.space.compare(0, 5, "file ") == 0 ? "space.txt" : p.space};
    if (p.runsize) a.insert(a.end(), {"--runsize", std::to_string(p.runsize)});
    return a;
}

static std::vector<std::pair<int32_t, std::string>> tidy(const std::string& dir, int32_t only, bool mend, bool patient,
                                                         FILE* err);

// A growing plan's chains, restored, sample the shared space as it is.
static std::vector<std::string> sharedargs(const chainplan& p) {
    std::vector<std::string> a = {"--space-join", "shared.space"};
    if (p.runsize) a.insert(a.end(), {"--runsize", std::to_string(p.runsize)});
    return a;
}

// Reads DATA, the names and the constraints, checks them with velmor's own
// reading, and writes data.txt, data.names, constraints.txt and chains.plan
// into a new or (with --force) cleared folder; run finds an earlier run of
// the same plan and leaves it to be resumed. Returns 0 or 1 with the reason on
// err; on 1 the folder is as it was.
static int32_t prepare(const chainsopts& o, FILE* err, prepared* p) {
    const std::string& data = o.args[0];
    std::string text;
    if (!toolread(data, &text)) {
        std::fprintf(err, "velmor-chains: cannot read the data file %s: %s\n", data.c_str(),
                     errno ? std::strerror(errno) : "read error");
        return 1;
    }
    std::vector<std::string> names;
    std::string namesfile = o.names;
    std::string ext = data.size() >= 4 ? data.substr(data.size() - 4) : "";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    if (ext == ".csv") {
        csvtable t;
        std::string why;
        if (!csvconvert(text, data, 0, false, &t, &why)) {
            // The advice is velmor-csv's; this program takes no --drop.
            const std::string drop = "; --drop leaves such rows out";
            size_t at = why.find(drop);
            if (at != std::string::npos)
                why.replace(at, drop.size(), "; velmor-csv --drop writes a data file without such rows, which "
                                             "velmor-chains takes");
            for (size_t b = 0; b < why.size();) {
                size_t e = why.find('\n', b);
                if (e == std::string::npos) e = why.size();
                std::fprintf(err, "velmor-chains: %s\n", why.substr(b, e - b).c_str());
                b = e + 1;
            }
            std::fprintf(err, "velmor-chains: cannot use the CSV file %s; nothing written\n", data.c_str());
            return 1;
        }
        text = csvdatatext(t);
        if (!o.nonames) names = t.names;
    } else if (namesfile.empty() && !o.nonames) {
        std::string guess = csvswapext(data, ".names");
        if (guess != data && toolexists(guess)) namesfile = guess;
    }

    // velmor's own reading decides whether the data can be used.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = tmpdir && *tmpdir && std::strlen(tmpdir) < 30 ? tmpdir : "/tmp";
    std::string probe = base + "/velmor-chains-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0) {
        std::fprintf(err, "velmor-chains: cannot make a scratch file in %s: %s\n", base.c_str(), std::strerror(errno));
        return 1;
    }
    bool wrote = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    hold("reading " + data);
    int32_t bad = wrote ? startdata(probe) : 2;
    std::string said = release();
    if (bad) {
        unlink(probe.c_str());
        for (size_t at; (at = said.find(probe)) != std::string::npos;) said.replace(at, probe.size(), data);
        quotecore(err, said);
        std::fprintf(err, "velmor-chains: cannot use the data file %s; nothing written\n", data.c_str());
        return 1;
    }
    p->nv = nv;
    if (nv < 3) {
        unlink(probe.c_str());
        std::fprintf(err, "velmor-chains: %s has %d variable%s; velmor samples only from 3 variables on\n",
                     data.c_str(), nv, nv == 1 ? "" : "s");
        return 1;
    }

    std::string why;
    if (!namesfile.empty() && !graphnames(namesfile, nv, &names, &why)) {
        unlink(probe.c_str());
        std::fprintf(err, "velmor-chains: %s%s; nothing written\n", why.c_str(),
                     o.names.empty() ? " (--names FILE names another, --no-names uses V1, V2, ...)" : "");
        return 1;
    }

    // The constraints, tried on velmor's own link matrix so that none would be
    // refused in the chains' dialogue.
    std::string constraints;
    if (!o.constraints.empty()) {
        std::string ctext;
        if (!toolread(o.constraints, &ctext)) {
            unlink(probe.c_str());
            std::fprintf(err, "velmor-chains: cannot read the constraints file %s\n", o.constraints.c_str());
            return 1;
        }
        std::vector<std::string> words = toolwords(ctext);
        std::string problem;
        if (words.size() % 2) problem = "an odd number of variable numbers; give pairs I J";
        hold("checking the constraints");
        for (size_t w = 0; problem.empty() && w < words.size(); w += 2) {
            uint64_t a, b;
            std::string pair = words[w] + " " + words[w + 1];
            if (!toolwhole(words[w], uint64_t(nv), &a) || !toolwhole(words[w + 1], uint64_t(nv), &b) ||
                a == 0 || b == 0)
                problem = "\"" + pair + "\": variables are numbered 1 to " + std::to_string(nv);
            else if (a == b)
                problem = "\"" + pair + "\": a variable cannot come before itself";
            else if (link[b - 1][a - 1] != 0)
                problem = "\"" + pair + "\" closes a cycle with the constraints before it";
            else if (!(link[a - 1][b - 1] & conbit)) {
                addarc(int32_t(a - 1), int32_t(b - 1), conbit);
                constraints += pair + "\n";
            }
        }
        release();
        if (!problem.empty()) {
            unlink(probe.c_str());
            std::fprintf(err, "velmor-chains: %s: %s; nothing written\n", o.constraints.c_str(), problem.c_str());
            return 1;
        }
    }
    unlink(probe.c_str());

    // A space file is checked here and copied, so that every chain, wherever
    // it runs, reads the same pairs from the folder.
    std::string spacetext, space = o.space;
    bool spacefile = !o.space.empty() && !spaceword(o.space);
    if (spacefile) {
        if (!toolread(o.space, &spacetext)) {
            std::fprintf(err, "velmor-chains: cannot read the space file %s; nothing written\n", o.space.c_str());
            return 1;
        }
        std::string problem = spaceproblem(spacetext, nv);
        if (!problem.empty()) {
            std::fprintf(err, "velmor-chains: the space file %s: %s; nothing written\n", o.space.c_str(),
                         problem.c_str());
            return 1;
        }
        space = "file " + textsum(spacetext);
    }
    std::string namestext;
    for (const std::string& n : names) namestext += graphfield(n) + "\n";
    p->plan = {int32_t(o.k), o.seed, textsum(text), constraints.empty() ? "none" : textsum(constraints), space,
               o.runsize};

    // The folder: new, an earlier run's to resume, or one that --force may clear.
    const std::string& dir = o.dir;
    struct stat st;
    std::string made;  // the first folder created, removed again on failure
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(err, "velmor-chains: %s exists and is not a folder\n", dir.c_str());
            return 1;
        }
        std::vector<std::string> old;
        for (const std::string& n : entries(dir))
            if (ownfile(n)) old.push_back(n);
        chainplan was;
        if (!old.empty() && !o.force && o.cmd == "run" && readplan(dir, &was)) {
            // The same plan is resumed; any other is named and refused.
            std::string oldnames;
            bool hadnames = toolread(dir + "/data.names", &oldnames);
            std::string differs;
            if (was.data != p->plan.data || chainschecksum(dir + "/data.txt") != p->plan.data)
                differs = "other data than " + data;
            else if (was.constraints != p->plan.constraints)
                differs = was.constraints == "none" ? "no constraints" : "other constraints";
            else if (was.seed != p->plan.seed)
                differs = "--seed " + std::to_string(was.seed) + ", not " + std::to_string(p->plan.seed);
            else if (was.chains != p->plan.chains)
                differs = "-k " + std::to_string(was.chains) + ", not " + std::to_string(p->plan.chains);
            else if (hadnames != !names.empty() || (hadnames && oldnames != namestext))
                differs = "other variable names";
            else
                differs = searchdiffers(was, p->plan.space, p->plan.runsize);
            if (differs.empty() && spacefile && "file " + chainschecksum(dir + "/space.txt") != space)
                differs = "another space file";
            if (!differs.empty()) {
                std::fprintf(err, "velmor-chains: %s holds a run made with %s; give another -o DIR, or --force to "
                                  "replace it\n", dir.c_str(), differs.c_str());
                return 1;
            }
            p->resumed = true;
            p->dir = absolute(dir);
            return 0;
        }
        if (o.resume) {
            std::fprintf(err, "velmor-chains: %s holds no run of velmor-chains to resume (no chains.plan)\n",
                         dir.c_str());
            return 1;
        }
        if (!old.empty() && !o.force) {
            std::fprintf(err, "velmor-chains: %s already holds a run (%s%s); give another -o DIR, or --force to "
                              "replace it\n", dir.c_str(), old[0].c_str(), old.size() > 1 ? ", ..." : "");
            return 1;
        }
        // Not from under chains that still run.
        {
            herekeeper here;
            folderlock held;
            if (chdir(dir.c_str()) != 0 || !lockfolder(&held, dir, "nothing written", err)) return 1;
            std::vector<std::pair<int32_t, std::string>> busy = tidy(dir, 0, false, true, err);
            if (!busy.empty()) {
                std::fprintf(err, "velmor-chains: %s: let %s finish or stop %s before --force replaces the run; "
                                  "nothing written\n", runningtext(busy, dir).c_str(),
                             busy.size() == 1 ? "it" : "them", busy.size() == 1 ? "it" : "them");
                return 1;
            }
        }
        for (const std::string& n : old)
            if (unlink((dir + "/" + n).c_str()) != 0) {
                std::fprintf(err, "velmor-chains: cannot remove %s/%s: %s\n", dir.c_str(), n.c_str(),
                             std::strerror(errno));
                return 1;
            }
    } else {
        if (o.resume) {
            std::fprintf(err, "velmor-chains: no folder %s to resume\n", dir.c_str());
            return 1;
        }
        std::filesystem::path d = std::filesystem::absolute(dir).lexically_normal();
        while (d.has_parent_path() && d.parent_path() != d && !toolexists(d.parent_path().string())) d = d.parent_path();
        made = d.string();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(err, "velmor-chains: cannot make the folder %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    auto undo = [&]() {
        if (made.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);  // made here and holding nothing of anyone's
    };
    staged out;
    if (!out.add(dir + "/data.txt", text, &why) || (!names.empty() && !out.add(dir + "/data.names", namestext, &why)) ||
        (!constraints.empty() && !out.add(dir + "/constraints.txt", constraints, &why)) ||
        (spacefile && !out.add(dir + "/space.txt", spacetext, &why)) ||
        !out.add(dir + "/chains.plan", chainsplantext(p->plan), &why) || !out.commit(&why)) {
        out.drop();
        undo();
        std::fprintf(err, "velmor-chains: cannot write into %s: %s\n", dir.c_str(), why.c_str());
        return 1;
    }
    p->dir = absolute(dir);
    return 0;
}

// ---- running chains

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
static bool growing(const chainplan& p) { return !p.space.empty() && p.space != "none"; }
static const char* const sharedname = "shared.space";
static std::string grownname(int32_t k) { return "chain" + std::to_string(k) + ".space"; }
static std::string grownsave(int32_t k) { return "chain" + std::to_string(k) + ".grow.sav"; }
constexpr int32_t growstep = 1, sharestep = 2;  // a growing chain's two runs; 0 any other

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
// helpers: velmor's --threads for the chain; the chains that run at once
// share the processors.
// search: the space and run size options every chain's velmor is given.
// step: growstep or sharestep for the runs of a growing chain.
// lock: chainK.lock, held by the caller and handed on to velmor.
static pid_t startchain(const std::string& velmor, int32_t k, uint32_t seed, int64_t helpers, bool more,
                        const std::vector<std::string>& search, int lock, std::string* why, int32_t step = 0) {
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
        std::string s = std::to_string(seed), h = std::to_string(helpers);
        std::vector<const char*> args = {velmor.c_str(), "--seed", s.c_str(), "--threads", h.c_str()};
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
                  toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none", chainschecksum(longer)};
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
static std::string finishchain(int32_t k, uint32_t seed, int st, bool more) {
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
                  toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none", chainschecksum(save)};
    std::string why;
    staged out;
    if (r.data.empty() || r.constraints.empty() || r.save.empty() ||
        !out.add("chain" + ks + ".done", chainsrecordtext(r), &why) || !out.commit(&why)) {
        out.drop();
        return "cannot write chain" + ks + ".done" + (why.empty() ? "" : ": " + why);
    }
    return "";
}

// After the growing run of chain k has ended with wait status st: its space
// goes in place as chainK.space only when velmor wrote it whole.
static std::string finishgrow(int32_t k, int st) {
    std::string ks = std::to_string(k), part = grownname(k) + ".part", log;
    toolread("chain" + ks + ".grow.log", &log);
    std::string saved = "::::::::: Save on file " + grownsave(k) + " ::::::";
    bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 1 && toolexists(part) && toolexists(grownsave(k)) &&
              log.find(saved) != std::string::npos && log.find("Write error on") == std::string::npos &&
              log.find("Cannot write space file") == std::string::npos;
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
static std::string uniteshared(int32_t k, int32_t nv) {
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t c = 1; c <= k; c++) {
        std::string text, name = grownname(c);
        if (!toolread(name, &text)) return "cannot read " + name;
        std::string problem = spaceproblem(text, nv);
        if (!problem.empty()) return name + " is damaged: " + problem;
        std::vector<std::string> w = toolwords(text);
        for (size_t i = 0; i + 1 < w.size(); i += 2) {
            int32_t a = std::atoi(w[i].c_str()), b = std::atoi(w[i + 1].c_str());
            pairs.insert({std::min(a, b), std::max(a, b)});
        }
    }
    std::string text, why;
    for (const auto& p : pairs) text += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
    staged out;
    if (!out.add(sharedname, text, &why) || !out.commit(&why)) {
        out.drop();
        return "cannot write " + std::string(sharedname) + ": " + why;
    }
    return "";
}

static int64_t cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

// velmor's helper threads for each of j chains running at once: the whole
// processors left idle by the chains and by whatever else the machine runs
// (its load average, rounded up), shared out, at most 8 a chain. A helper
// that has to share a processor slows its chain down: measured on a busy
// machine, 4 chains of G on 80 variables with 2 helpers each took 1.6 times
// as long as without.
static int64_t chainhelpers(int64_t j) {
    j = std::max<int64_t>(j, 1);
    double load[1] = {0};
    int64_t busy = getloadavg(load, 1) == 1 && load[0] > 0 ? int64_t(std::min(std::ceil(load[0]), 1e6)) : 0;
    int64_t idle = cores() - busy - j;
    return idle < j ? 0 : std::min<int64_t>(8, idle / j);
}

static int32_t checkchain(int32_t c, const std::string& datasum, const std::string& consum, const std::string& at,
                          chainrecord* r, std::string* why);

// Chain k's leftovers of a kill, its lock held so that their writer is gone:
// a record or a longer savefile that was complete when the run stopped is
// put in place (a longer run is never lost), the rest removed. *gone gets
// the names removed, *notes what was put in place.
static void recoverchain(int32_t k, std::vector<std::string>* gone, std::vector<std::string>* notes) {
    std::vector<std::string> mine;
    for (const std::string& n : entries(".")) {
        chainsleftover l;
        if (chainsreadleftover(n, &l) && l.chain == k) mine.push_back(n);
    }
    if (mine.empty()) return;
    std::string ks = std::to_string(k), save = savename(k, false), longer = savename(k, true);
    std::string done = "chain" + ks + ".done";
    std::string datasum = chainschecksum("data.txt");
    std::string consum = toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none";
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
static std::vector<std::pair<int32_t, std::string>> tidy(const std::string& dir, int32_t only, bool mend, bool patient,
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
static int32_t runchains(const std::string& velmor, const std::string& dir, const std::vector<int32_t>& todo,
                         int64_t k, int64_t j, uint32_t seed, int64_t helpers, bool more,
                         const std::vector<std::string>& search, FILE* err, int32_t step = 0) {
    bool grow = step == growstep;
    int64_t n = int64_t(todo.size());
    std::string each = helpers ? ", each with " + std::to_string(helpers) + " helper thread" + (helpers == 1 ? "" : "s") : "";
    std::fprintf(err, "velmor-chains: %s %lld chain%s of %s, %lld at a time%s, in %s\n",
                 more ? "sampling longer" : grow ? "growing the search space of" : "running", (long long)n,
                 n == 1 ? "" : "s", velmor.c_str(), (long long)std::min(j, n), each.c_str(), dir.c_str());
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
                pid = startchain(velmor, c, s, helpers, more, search, lock, &why, step);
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

// ---- merge

// The gnuplot script of the scatter plot: each chain's posteriors against
// the pooled ones, the diagonal and the threshold's band around it.
static std::string plotscript(const std::string& fmt, const std::string& table, const std::string& output,
                              size_t k, double threshold) {
    std::string t = graphpercent(threshold);
    std::string s = fmt == "svg" ? "set terminal svg size 720,720 noenhanced font 'sans,12' background '#ffffff'\n"
                                 : "set terminal pngcairo size 720,720 noenhanced font 'sans,11'\n";
    s += "set output '" + output + "'\n";
    s += "set datafile separator tab\n"
         "set title 'Arc posteriors: each chain against all chains pooled'\n"
         "set xlabel 'pooled posterior (% of sampling steps)'\n"
         "set ylabel 'posterior in the chain (% of sampling steps)'\n"
         "set xrange [0:100]\nset yrange [0:100]\nset size square\nset grid\nset key left top\n";
    s += "plot x with lines lc rgb '#808080' title 'equal', \\\n";
    s += "     x + " + t + " with lines dt 2 lc rgb '#b0b0b0' title '+/- " + t + " points', \\\n";
    s += "     x - " + t + " with lines dt 2 lc rgb '#b0b0b0' notitle";
    for (size_t c = 0; c < k; c++)
        s += ", \\\n     '" + table + "' skip 1 using " + std::to_string(k + 3) + ":" + std::to_string(c + 3) +
             " with points pt 7 ps 0.8 title 'chain " + std::to_string(c + 1) + "'";
    return s + "\n";
}

static int32_t mergefail(FILE* err, const std::string& what) {
    std::fprintf(err, "velmor-chains: %s; nothing written\n", what.c_str());
    return 1;
}

// Chain c's savefile and record in the current folder (at: its name and a
// slash, for messages): 0 when the record vouches for the savefile (*r), 1
// when either is missing, 2 when they do not belong together; *why says so.
static int32_t checkchain(int32_t c, const std::string& datasum, const std::string& consum, const std::string& at,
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
static int32_t merge(const std::string& dir, double threshold, const std::string& plot, bool partial, FILE* out,
                     FILE* err) {
    herekeeper here;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return mergefail(err, "no folder " + dir);
    if (chdir(dir.c_str()) != 0) return mergefail(err, "cannot enter " + dir + ": " + std::strerror(errno));
    std::string at = dir + "/";
    tidy(dir, 0, true, false, err);  // a chain still running is missed as any unfinished one
    if (toolexists("chains.more"))
        std::fprintf(err, "velmor-chains: a more of %s was stopped before it sampled every chain longer; "
                          "velmor-chains more %s finishes it\n", dir.c_str(), dir.c_str());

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
    std::string consum = toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none";
    if (datasum.empty() || consum.empty()) return mergefail(err, "cannot read " + at + "data.txt or its constraints");
    if (planned && (plan.data != datasum || plan.constraints != consum))
        return mergefail(err, at + "data.txt or its constraints are not those " + at + "chains.plan was made for");
    int32_t k = planned ? plan.chains : *numbers.rbegin();
    if (planned && !numbers.empty() && *numbers.rbegin() > k)
        return mergefail(err, at + "chain" + std::to_string(*numbers.rbegin()) + ".sav is not one of the " +
                                  std::to_string(k) + " chains of " + at + "chains.plan");

    std::vector<chainrecord> records;
    std::map<uint32_t, int32_t> seeds;
    std::vector<int32_t> missing;
    for (int32_t c = 1; c <= k; c++) {
        std::string cs = std::to_string(c), why;
        chainrecord r;
        int32_t got = checkchain(c, datasum, consum, at, &r, &why);
        if (got == 1 && planned) {
            missing.push_back(c);
            continue;
        }
        if (got) return mergefail(err, why);
        if (planned && r.seed != uint32_t(uint64_t(plan.seed) + uint64_t(c) - 1))
            return mergefail(err, at + "chain" + cs + ".done records seed " + std::to_string(r.seed) + ", but " + at +
                                      "chains.plan gives chain " + cs + " seed " +
                                      std::to_string(uint64_t(plan.seed) + uint64_t(c) - 1));
        auto seen = seeds.insert({r.seed, c});
        if (!seen.second)
            return mergefail(err, "chains " + std::to_string(seen.first->second) + " and " + cs + " ran with the same seed " +
                                      std::to_string(r.seed) + ": they are copies, not independent chains");
        records.push_back(r);
    }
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
        std::vector<std::string> w = toolwords(text);
        for (size_t i = 0; i + 1 < w.size(); i += 2)
            sharedkeys.push_back(int64_t(std::atoi(w[i].c_str()) - 1) << 32 | (std::atoi(w[i + 1].c_str()) - 1));
    }

    chainsmerge m;
    m.threshold = threshold;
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
            size_t from = said.find("::::::::: Restore from file");  // that line only names the file
            from = from == std::string::npos ? 0 : said.find('\n', from);
            quotecore(err, from == std::string::npos ? "" : said.substr(from));
            return mergefail(err, "cannot restore " + at + save);
        }
        if (samplesteps <= 999) {
            release();
            return mergefail(err, at + save + " holds no valid sample");
        }
        if (planned && growing(plan)) {
            bool same = spaceon && size_t(npairs) == sharedkeys.size();
            for (int32_t q = 0; same && q < npairs; q++)
                same = sharedkeys[size_t(q)] == (int64_t(pairlo[q]) << 32 | pairhi[q]);
            if (!same) {
                release();
                return mergefail(err, at + save + " was not sampled on " + at + sharedname +
                                          ", the space the chains share; run it again with velmor-chains run");
            }
        }
        chainrun c{r.chain, r.seed, samplesteps, chainstallies(nv, linkhist), false, {}};
        if (numinorder >= 1) {
            graphmodel best = graphfinal(1);  // not the others: the arc-frequency model is slow at size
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
            if (!files.add(name, "", &why)) {
                files.drop();
                return mergefail(err, "cannot write into " + dir + ": " + why);
            }
            std::string script = plotscript(plot, files.files[0].second, files.files.back().second, m.chains.size(), threshold);
            FILE* in = std::tmpfile();
            FILE* msgs = std::tmpfile();
            if (!in || !msgs || std::fwrite(script.data(), 1, script.size(), in) != script.size() ||
                std::fflush(in) != 0) {
                if (in) std::fclose(in);
                if (msgs) std::fclose(msgs);
                files.drop();
                return mergefail(err, "cannot make gnuplot's scratch file");
            }
            std::rewind(in);
            int ps = toolspawn({gnuplot}, "", fileno(in), -1, fileno(msgs), &why);
            std::string said;
            std::rewind(msgs);
            char buf[4096];
            for (size_t got; (got = std::fread(buf, 1, sizeof buf, msgs)) > 0;) said.append(buf, got);
            std::fclose(in);
            std::fclose(msgs);
            if (ps < 0 || !WIFEXITED(ps) || WEXITSTATUS(ps) != 0) {
                files.drop();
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
    std::fputs(summary.c_str(), out);
    std::fprintf(err, "velmor-chains: wrote %sarcs.tsv, %ssummary.txt%s\n", at.c_str(), at.c_str(),
                 drawn.empty() ? "" : (", " + at + drawn).c_str());
    return disagree ? 3 : 0;
}

// ---- job files

// Paths as Slurm's #SBATCH lines and file patterns can carry them.
static bool slurmsafe(const std::string& path) {
    return path.find_first_of(" \t\n\r%\"'\\$`") == std::string::npos;
}

// "" when a job file can name the folder, else the part of the path that it
// cannot: the body quotes the folder for the shell and the #SBATCH lines
// then name files relative to it, but a line break would end the comment
// lines that name it.
static std::string slurmbad(const std::string& path) {
    size_t at = path.find_first_of("\n\r");
    if (at == std::string::npos) return "";
    size_t b = path.rfind('/', at), e = path.find('/', at);
    std::string part = path.substr(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
    std::string shown;
    for (char c : part) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return "its part \"" + shown + "\" holds a line break";
}

static int32_t writejobs(const chainsopts& o, const prepared& p, const std::string& velmor, FILE* out, FILE* err) {
    std::string self = absolute(selfpath());
    if (self.empty()) {
        std::fprintf(err, "velmor-chains: cannot find this program's own path for the jobs\n");
        return 1;
    }
    std::string chain = shellquote(self) + " chain --velmor " + shellquote(velmor) + " --seed " +
                        std::to_string(o.seed) + " -o " + shellquote(p.dir);
    std::string why;
    staged files;
    std::string name;
    if (o.cmd == "parallel") {
        name = p.dir + "/jobs.txt";
        std::string text;
        for (int64_t c = 1; c <= o.k; c++) text += chain + " " + std::to_string(c) + "\n";
        if (!files.add(name, text, &why) || !files.commit(&why)) {
            files.drop();
            std::fprintf(err, "velmor-chains: cannot write %s: %s\n", name.c_str(), why.c_str());
            return 1;
        }
        // On a growing space the first pass grows, the second samples.
        std::string how = growing(p.plan) ? "Run them twice with GNU parallel,\n"
                                            "the second pass after the first (which grows each chain's search space\n"
                                            "for the second to sample the space they share), here or over hosts\n"
                                            "that see "
                                          : "Run them with GNU parallel, here or over\nhosts that see ";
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
    std::string script = inside ? "chains.sbatch" : name;
    // On a growing space the array runs twice, the second after the first.
    bool twice = growing(p.plan);
    std::string submit = (inside ? "cd " + shellquote(p.dir) + " && " : "") + "sbatch " +
                         (twice ? "--dependency=afterany:$(sbatch --parsable " + script + ") " : "") + script;
    std::string array = "1-" + std::to_string(o.k) + (o.j ? "%" + std::to_string(o.j) : "");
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
    if (o.submit) {
        sbatch = toolwhich("sbatch");
        if (sbatch.empty()) {
            std::fprintf(err, "velmor-chains: --submit needs Slurm's sbatch on the PATH; nothing submitted\n");
            return 1;
        }
    }
    if (!files.add(name, text, &why) || !files.commit(&why)) {
        files.drop();
        std::fprintf(err, "velmor-chains: cannot write %s: %s\n", name.c_str(), why.c_str());
        return 1;
    }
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
    for (int32_t pass = twice ? 0 : 1; pass < 2; pass++) {
        std::vector<std::string> args = {absolute(sbatch), "--parsable"};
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
        if (st < 0 || !WIFEXITED(st) || (WEXITSTATUS(st) != 0 && !(o.wait && pass && !id.empty()))) {
            std::fprintf(err, "velmor-chains: sbatch %s: %s\n", name.c_str(), st < 0 ? why.c_str() : statustext("sbatch", st).c_str());
            return 1;
        }
        if (!pass) first = id.substr(0, id.find(';'));
    }
    if (!first.empty()) id = first + " and " + id;
    if (!o.wait) {
        std::fprintf(out, "Submitted %s as job%s %s. Once every task has ended, merge the chains with\n"
                          "  velmor-chains merge %s\n", name.c_str(), first.empty() ? "" : "s", id.c_str(),
                     inside ? shellquote(p.dir).c_str() : p.dir.c_str());
        return 0;
    }
    std::fprintf(err, "velmor-chains: job%s %s ended%s\n", first.empty() ? "" : "s", id.c_str(),
                 WEXITSTATUS(st) ? " with a failed task" : "");
    return merge(p.dir, o.threshold, o.plot, o.partial, out, err);
}

// For chain and more, in the chains' folder: what its plan gives every
// chain's velmor for the space and run size, which --space and --runsize
// must match (asked: --space's plan value); without a plan, what is asked
// (spacepath: a space file's absolute path). Returns -1 to go on with *search,
// else the exit status, the reason on err.
static int32_t foldersearch(const chainsopts& o, const std::string& dir, bool planned, const chainplan& plan,
                            const std::string& asked, const std::string& spacepath, std::vector<std::string>* search,
                            FILE* err) {
    if (!planned) {
        chainplan p;
        p.space = o.space;
        p.runsize = o.runsize;
        *search = searchargs(p);
        if (!spacepath.empty()) (*search)[1] = spacepath;
        return -1;
    }
    std::string d = searchdiffers(plan, o.space.empty() ? plan.space : asked, o.runsize ? o.runsize : plan.runsize);
    if (!d.empty()) {
        std::fprintf(err, "velmor-chains: the chains of %s were made with %s\n", dir.c_str(), d.c_str());
        return 2;
    }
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

// The helpers each of j chains at once gets: --threads, else what the cores allow.
static int64_t helpersof(const chainsopts& o, int64_t j) { return o.threads >= 0 ? o.threads : chainhelpers(j); }

// more: every chain of the folder one sampling run longer, then the merge.
static int32_t morechains(const chainsopts& o, const std::string& velmor, const std::string& asked,
                          const std::string& spacepath, FILE* out, FILE* err) {
    const std::string& dir = o.args[0];
    std::vector<int32_t> todo;
    uint32_t seed = 1;
    folderlock held;  // through the merge
    {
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
        if (!planned)
            for (const std::string& n : entries("."))
                k = std::max(k, chainof(n, ".done"));
        if (planned) seed = plan.seed;
        std::vector<std::string> search;
        int32_t bad = foldersearch(o, dir, planned, plan, asked, spacepath, &search, err);
        if (bad >= 0) return bad;
        if (!lockfolder(&held, dir, "nothing sampled", err)) return 1;
        std::vector<std::pair<int32_t, std::string>> busy = tidy(dir, 0, true, true, err);
        if (!busy.empty()) {
            std::fprintf(err, "velmor-chains: %s: let %s finish or stop %s, then sample longer; nothing sampled\n",
                         runningtext(busy, dir).c_str(), busy.size() == 1 ? "it" : "them",
                         busy.size() == 1 ? "it" : "them");
            return 1;
        }
        std::string datasum = chainschecksum("data.txt");
        std::string consum = toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none";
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
            if (!planned && c == 1) seed = r.seed;
            todo.push_back(c);
            sums.push_back({c, r.save});
        }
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
            for (const auto& c : sums)
                (before.count(c.first) && before[c.first] == c.second ? left : longer).push_back(c.first);
            std::fprintf(err, "velmor-chains: %s holds a more that was stopped: %s sampled longer%s\n", dir.c_str(),
                         longer.empty() ? "none" : chainlist(longer).c_str(),
                         left.empty() ? "" : ("; sampling " + chainlist(left)).c_str());
            todo = left;
        } else {
            staged journal;
            std::string why;
            if (!journal.add("chains.more", journaltext(sums), &why) || !journal.commit(&why)) {
                journal.drop();
                std::fprintf(err, "velmor-chains: cannot write %schains.more: %s; nothing sampled\n", at.c_str(),
                             why.c_str());
                return 1;
            }
        }
        int64_t j = o.j ? o.j : cores();
        int64_t n = int64_t(todo.size());
        if (n && runchains(velmor, dir, todo, k, j, seed, helpersof(o, std::min(j, n)), true, search, err)) return 1;
        unlink("chains.more");
    }
    return merge(dir, o.threshold, o.plot, false, out, err);
}

int32_t chainsmain(int argc, char** argv, FILE* out, FILE* err) {
    chainsopts o;
    int32_t status = parseopts(argc, argv, out, err, &o);
    if (status >= 0) return status;
    chainserr = err;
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
    std::string spacepath = o.space.empty() || spaceword(o.space) ? "" : absolute(o.space);
    if (o.cmd == "more") return morechains(o, velmor, asked, spacepath, out, err);
    if (o.cmd == "chain") {
        uint64_t k;
        if (!toolwhole(o.args[0], uint64_t(maxchains), &k) || k == 0) {
            std::fprintf(err, "velmor-chains chain: K is a chain number from 1 to %d, not \"%s\"\n", maxchains,
                         o.args[0].c_str());
            return 2;
        }
        herekeeper here;
        if (chdir(o.dir.c_str()) != 0 || !toolexists("data.txt")) {
            std::fprintf(err, "velmor-chains: %s/data.txt is missing: prepare the folder with velmor-chains slurm "
                              "or parallel\n", o.dir.c_str());
            return 1;
        }
        // The folder's plan gives the seeds; a --seed against it would make
        // the chain one of another run.
        chainplan plan;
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
            o.seed = plan.seed;
        }
        std::vector<std::string> search;
        int32_t bad = foldersearch(o, o.dir, planned, plan, asked, spacepath, &search, err);
        if (bad >= 0) return bad;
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
        int lock = busy.empty() ? lockchain(int32_t(k), &holder, &why) : -1;
        if (lock < 0) {
            if (lock == -1) why = runningtext({{int32_t(k), busy.empty() ? holder : busy[0].second}}, o.dir);
            std::fprintf(err, "velmor-chains: %s; nothing run\n", why.c_str());
            return 1;
        }
        catchstops();
        // On a growing space the jobs run twice: first every chain grows its
        // space, the last one to finish unites them, then every chain samples.
        if (planned && growing(plan) && !toolexists(sharedname)) {
            if (!toolexists(grownname(int32_t(k)))) {
                pid_t pid = startchain(velmor, int32_t(k), seed, o.threads >= 0 ? o.threads : 0, false,
                                       searchargs(plan), lock, &why, growstep);
                int st = 0;
                if (pid >= 0)
                    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                    }
                if (pid >= 0) unwatch(pid);
                if (stopsig && (pid < 0 || WIFSIGNALED(st))) {
                    unlockchain(int32_t(k), lock);
                    std::fprintf(err, "velmor-chains: stopped by %s; chain %llu did not finish\n", signame(stopsig),
                                 (unsigned long long)k);
                    endbystop(stopsig);
                }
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
            return 0;
        }
        // One chain of a job array or a job list: the scheduler gave it one
        // processor, unless --threads asks for more.
        pid_t pid = startchain(velmor, int32_t(k), seed, o.threads >= 0 ? o.threads : 0, false, search, lock, &why,
                               planned && growing(plan) ? sharestep : 0);
        int st = 0;
        if (pid >= 0)
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        if (pid >= 0) unwatch(pid);
        releasestops();
        if (stopsig && (pid < 0 || WIFSIGNALED(st))) {
            std::vector<std::string> gone, notes;
            recoverchain(int32_t(k), &gone, &notes);
            unlockchain(int32_t(k), lock);
            std::fprintf(err, "velmor-chains: stopped by %s; chain %llu did not finish\n", signame(stopsig),
                         (unsigned long long)k);
            endbystop(stopsig);
        }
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
    folderlock held;  // through the merge
    {
        herekeeper here;
        if (chdir(p.dir.c_str()) != 0) {
            std::fprintf(err, "velmor-chains: cannot enter %s: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        if (!lockfolder(&held, o.dir, "nothing run", err)) return 1;
        std::vector<std::pair<int32_t, std::string>> busy = tidy(o.dir, 0, true, true, err);
        if (!busy.empty()) {
            std::fprintf(err, "velmor-chains: %s: let %s finish or stop %s, then run again; nothing run\n",
                         runningtext(busy, o.dir).c_str(), busy.size() == 1 ? "it" : "them",
                         busy.size() == 1 ? "it" : "them");
            return 1;
        }
        // Until the shared space is there, no chain has sampled on it.
        bool shared = !growing(p.plan) || toolexists(sharedname);
        if (!shared) {
            std::vector<int32_t> grow;
            for (int32_t c = 1; c <= int32_t(o.k); c++)
                if (!p.resumed || !toolexists(grownname(c))) grow.push_back(c);
            int64_t n = int64_t(grow.size());
            if (n && runchains(velmor, o.dir, grow, o.k, j, o.seed, helpersof(o, std::min(j, n)), false,
                               searchargs(p.plan), err, growstep))
                return 1;
            std::string why = uniteshared(int32_t(o.k), p.nv);
            if (!why.empty()) {
                std::fprintf(err, "velmor-chains: %s\n", why.c_str());
                return 1;
            }
        }
        std::vector<int32_t> todo, kept;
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
        int64_t n = int64_t(todo.size());
        if (n && runchains(velmor, o.dir, todo, o.k, j, o.seed, helpersof(o, std::min(j, n)), false,
                           growing(p.plan) ? sharedargs(p.plan) : searchargs(p.plan), err,
                           growing(p.plan) ? sharestep : 0))
            return 1;
    }
    return merge(o.dir, o.threshold, o.plot, false, out, err);
}

}  // namespace velmor

// tools/graph/json.cpp: velmor-graph's JSON export, written by hand: the program
// links nothing but the C and C++ runtimes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graph.h"
#include "../../sampler/space.h"
#include "../../savefile/savefile.h"

namespace velmor {

// The text passes through graphutf8 first, so the loop sees only well-formed UTF-8, and multi-byte
// characters go out as they are, unescaped.
std::string jsonstring(const std::string& s) {
    std::string t = "\"";
    for (char c : graphutf8(s)) {
        // Where char is signed, bytes from 0x80 up are negative and would pass a test for below
        // 0x20; as uint8_t they reach the last branch.
        uint8_t u = uint8_t(c);
        if (c == '"' || c == '\\') {
            t.push_back('\\');
            t.push_back(c);
        } else if (c == '\n') {
            t += "\\n";
        } else if (c == '\t') {
            t += "\\t";
        } else if (c == '\r') {
            t += "\\r";
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            t += buf;
        } else {
            t.push_back(c);
        }
    }
    return t + "\"";
}

// Works in two passes: the loop finds how many significant digits x needs, then the last snprintf
// writes it with that many. JSON has no NaN or infinity, hence null.
std::string jsonnumber(double x) {
    if (!std::isfinite(x)) return "null";
    // The fewest digits that read back as x, so that 0.1 stays 0.1.
    char buf[40];
    // p counts significant digits, so %e gets p - 1 decimals. If 16 digits still fail, the loop
    // ends with p = 17, which is enough for any double and needs no test.
    int p = 1;
    for (; p < 17; p++) {
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, x);
        if (std::strtod(buf, nullptr) == x) break;
    }
    // As many digits as the whole part has, up to 17, so that 100 is not 1e+02.
    int e = std::atoi(std::strchr(buf, 'e') + 1);
    // %g turns to exponent form once the exponent reaches the precision. For 100 the loop stops at
    // "1e+02" with p = 1 and e = 2, so p becomes 3 and "100" comes out; 1e17 keeps p = 1 and stays
    // "1e+17".
    if (e >= p && e < 17) p = e + 1;
    std::snprintf(buf, sizeof buf, "%.*g", p, x);
    return buf;
}

static std::string jsonint(int32_t v) { return std::to_string(v); }

static std::string jsonbool(bool b) { return b ? "true" : "false"; }

// A posterior in percent of the sampling steps.
static std::string jsonpercent(int32_t count, int32_t steps) { return jsonnumber(100.0 * count / steps); }

// Returns one object with no newline after it, indented for its place in graphjson, which adds the
// separators.
static std::string modeljson(const graphmodel& g, int32_t steps) {
    std::string kind = g.tag == "best" ? "most probable" : g.tag == "arcfreq" ? "arc-frequency" : "final";
    std::string s = "{\n    \"tag\": " + jsonstring(g.tag) + ",\n    \"kind\": " + jsonstring(kind) + ",\n";
    // Cuts the five letters of "final" off the tag, so final12 gives the bare number 12. Any tag
    // other than best and arcfreq comes this way and must have that form: substr throws on a
    // shorter one.
    s += "    \"rank\": " + (kind == "final" ? g.tag.substr(5) : std::string("null")) + ",\n";
    s += "    \"title\": " + jsonstring(g.title) + ",\n";
    s += "    \"narcs\": " + jsonint(g.narcs) + ",\n";
    s += "    \"rawcost\": " + jsonnumber(g.tcost) + ",\n";
    s += "    \"loglike\": " + jsonnumber(g.loglike) + ",\n";
    const reportposts& p = g.post;
    if (g.posts && p.entry >= 0) {
        s += "    \"match\": {\"same\": " + jsonbool(p.same) + ", \"kept\": " + jsonint(p.place) +
             ", \"scrubs_to\": " + (p.scrubto ? jsonint(p.scrubto) : "null") +
             ", \"joins_with\": " + (p.joinwith ? jsonint(p.joinwith) : "null") +
             ", \"final\": " + jsonint(p.finalnum) + "},\n";
    } else {
        s += "    \"match\": null,\n";
    }
    if (g.posts) {
        // relprior is null both when p.prior is set and when the value is infinite; the state
        // tells the reader which null it is.
        const char* state = p.prior == 1 ? "unknown" : p.prior == 2 ? "over 99" : std::isinf(p.relprior) ? "infinite" : "value";
        s += "    \"relprior\": " + (p.prior ? std::string("null") : jsonnumber(p.relprior)) +
             ",\n    \"relprior_state\": " + jsonstring(state) + ",\n";
        // The keys do not follow the field names: p.mml goes under "seq", and "mml" is filled from
        // p.acc, where a negative value means there is none.
        s += "    \"posteriors\": {\"dam\": " + jsonpercent(p.tom, steps) + ", \"seq\": " + jsonpercent(p.mml, steps) +
             ", \"mml\": " + (p.acc < 0 ? "null" : jsonpercent(p.acc, steps)) + "},\n";
    } else {
        s += "    \"relprior\": null,\n    \"relprior_state\": null,\n    \"posteriors\": null,\n";
    }
    s += "    \"perms\": " + (g.perms < 0 ? std::string("null") : jsonint(g.perms)) + ",\n";
    s += "    \"nodes\": [";
    // Variables are 0-based in memory and 1-based in the export, here and in the arcs. se is
    // indexed along with sd, so it must be at least as long; its NaN for a node without parents
    // becomes null.
    for (size_t v = 0; v < g.sd.size(); v++)
        s += std::string(v ? ",\n" : "\n") + "      {\"variable\": " + jsonint(int32_t(v + 1)) + ", \"sd\": " +
             jsonnumber(g.sd[v]) + ", \"se\": " + jsonnumber(g.se[v]) + "}";
    s += g.sd.empty() ? "],\n" : "\n    ],\n";
    s += "    \"arcs\": [";
    for (size_t k = 0; k < g.arcs.size(); k++) {
        const grapharc& a = g.arcs[k];
        s += std::string(k ? ",\n" : "\n") + "      {\"parent\": " + jsonint(a.parent + 1) + ", \"child\": " +
             jsonint(a.child + 1) + ", \"coef\": " + jsonnumber(a.coefdata) + ", \"coef_std\": " +
             jsonnumber(a.coef) + ", \"se\": " + jsonnumber(g.se[size_t(a.child)]) + ", \"posterior\": " +
             jsonnumber(a.percent) + ", \"significant\": " + jsonbool(a.sig) + ", \"compelled\": " +
             jsonbool(a.compelled) + ", \"either_way\": " + jsonbool(a.tilde) + "}";
    }
    s += g.arcs.empty() ? "],\n" : "\n    ],\n";
    // The class: the model's skeleton, an edge directed where compelled.
    s += "    \"cpdag\": [";
    // An undirected edge still has from and to, in the model's own order, which then says nothing
    // about direction. compelled starts out true, so without graphclass run beforehand every edge
    // would be written as directed.
    for (size_t k = 0; k < g.arcs.size(); k++) {
        const grapharc& a = g.arcs[k];
        s += std::string(k ? ",\n" : "\n") + "      {\"from\": " + jsonint(a.parent + 1) + ", \"to\": " +
             jsonint(a.child + 1) + ", \"directed\": " + jsonbool(a.compelled) + "}";
    }
    s += g.arcs.empty() ? "]\n  }" : "\n    ]\n  }";
    return s;
}

// names sets the number of variables, and hist must have that many rows and columns. Pieces whose
// place or presence is known only after a loop are gathered in strings of their own and joined in
// afterwards.
std::string graphjson(const std::vector<graphmodel>& models, const std::vector<std::string>& names,
                      const graphrunfacts& run, int32_t* const* hist) {
    int32_t n = int32_t(names.size());
    std::string s = "{\n  \"format\": \"velmor-graph results\",\n  \"version\": 1,\n";
    s += "  \"datafile\": " + jsonstring(run.datafile) + ",\n  \"savefile\": " + jsonstring(run.savefile) + ",\n";
    s += "  \"variables\": [";
    for (int32_t v = 0; v < n; v++)
        s += std::string(v ? ", " : "") + jsonstring(names[size_t(v)]);
    s += "],\n";
    // The savefile keeps the generator's state, not the seed it started from;
    // the space and the run size only of a run on a space.
    std::string space = "null", runsize = "null";
    // Zero means no space, and both values stay null. Only 2 has a file and no partner count; 3
    // and the remaining values have partners and no file.
    if (savedspace) {
        space = std::string("{\"made\": ") + (savedspace == 2 ? "\"file\"" : savedspace == 3 ? "\"auto by itself\"" : "\"auto\"") +
                ", \"partners\": " + (savedspace == 2 ? "null" : jsonint(savedk)) +
                ", \"file\": " + (savedspace == 2 ? jsonstring(savedpath) : "null") + ", \"pairs\": " + jsonint(npairs) + "}";
        if (savedrunsize) runsize = std::to_string(savedrunsize);
    }
    s += "  \"run\": {\"cases\": " + jsonint(run.cases) + ", \"samplesteps\": " + jsonint(run.steps) +
         ", \"keptmodels\": " + jsonint(run.kept) + ", \"finalmodels\": " + jsonint(run.finals) +
         ", \"parc\": " + jsonnumber(run.parc) + ", \"seed\": null, \"space\": " + space +
         ", \"runsize\": " + runsize + "},\n";
    std::string finals, best = "null", arcfreq = "null";
    // Final models keep the order they have in models, while best and arcfreq may stand anywhere
    // in it; one that is absent stays null.
    for (const graphmodel& g : models) {
        std::string m = modeljson(g, run.steps);
        if (g.tag == "best") best = m;
        else if (g.tag == "arcfreq") arcfreq = m;
        else finals += (finals.empty() ? "\n  " : ",\n  ") + m;
    }
    s += "  \"finalmodels\": [" + finals + (finals.empty() ? "],\n" : "\n  ],\n");
    s += "  \"best\": " + best + ",\n  \"arcfreq\": " + arcfreq + ",\n";
    // Every ordered pair some step had, then both ways of every pair some step joined.
    std::string post, strength;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++) {
            if (i == j) continue;
            // Held as doubles so that the sums and quotients below are not integer ones.
            double a = hist[i][j], b = hist[j][i];
            // Left without its closing brace: the strength row goes on from here.
            std::string pair = "{\"from\": " + jsonint(i + 1) + ", \"to\": " + jsonint(j + 1);
            if (a > 0)
                post += std::string(post.empty() ? "\n    " : ",\n    ") + "{\"parent\": " + jsonint(i + 1) +
                        ", \"child\": " + jsonint(j + 1) + ", \"posterior\": " +
                        jsonnumber(hist[i][j] * 100.0 / run.steps) + "}";
            // The test also keeps direction from being 0/0. With 200 steps, 30 with i -> j and 10
            // with j -> i, the posterior is 15 (a percentage), strength 0.2 and direction 0.75
            // (shares); the opposite row has strength 0.2 and direction 0.25. A way never sampled
            // gets no posterior but still a row here, with direction 0.
            if (a + b > 0)
                strength += std::string(strength.empty() ? "\n    " : ",\n    ") + pair + ", \"strength\": " +
                            jsonnumber((a + b) / run.steps) + ", \"direction\": " + jsonnumber(a / (a + b)) + "}";
        }
    s += "  \"arcposteriors\": [" + post + (post.empty() ? "],\n" : "\n  ],\n");
    s += "  \"strengths\": [" + strength + (strength.empty() ? "]\n" : "\n  ]\n");
    return s + "}\n";
}

}  // namespace velmor

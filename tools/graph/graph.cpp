// tools/graph/graph.cpp: velmor-graph's models, files and program.
//
// The models come from velmor's own code: the same start-up, the same
// restore, and each final model made current and simplified as command n
// does, so a graph holds exactly the arcs velmor reports. The core prints its
// messages on standard output; they are held back in a scratch file and shown
// on standard error only when something fails, also when the core stops the
// process itself on a broken internal check.
#include "graph.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../../base/crmath.h"
#include "../../base/shared.h"
#include "../../model/arcprior.h"
#include "../../model/data.h"
#include "../../model/nodecost.h"
#include "../../network/links.h"
#include "../../reduction/simplify.h"
#include "../../reports/perms.h"
#include "../../sampler/random.h"
#include "../../startup/start.h"
#include "../../savefile/savefile.h"
#include "../../store/keep.h"
#include "../../store/tally.h"
#include "cpdag.h"
#include "../csv/csv.h"  // csvswapext and csvtemp, shared with velmor-csv
#include "../lib/run.h"
#include "../lib/toolkit.h"

namespace velmor {

// Reads whatever model the core currently holds, so the caller must load one with fromkeep first
// and set source. graphfinal also simplifies it before the call. The work reads the core's globals
// (nodes, narcs, tcost, linkhist, samplesteps) and runs core routines on them, so calls cannot
// overlap, and the figures must be copied into g before another model is loaded.
graphmodel graphtake(const std::string& tag, const std::string& title) {
    saysolvefails(recalcnodes());  // fresh significant parents, as the report has them
    graphmodel g;
    g.tag = tag;
    g.title = title;
    g.narcs = narcs;
    g.tcost = tcost;
    // The figures in the order the report computes them: they share state.
    resetfor();
    // Which log-likelihood applies depends on the global source, set by graphfinal ('n') or
    // graphcollect ('p' and 'a') just before this call. With a stale source the wrong one of the
    // two costs would be copied.
    g.loglike = source == 'n' ? cmlcost : tmlcost;
    // Posteriors need at least 1000 sampling steps. With 999 or fewer, posts is false and g.post
    // is not filled, so a reader of g.post has to look at posts first.
    g.posts = samplesteps > 999;
    if (g.posts) postsof(&g.post);
    // Permutations are counted for at most 10 variables. Beyond that g.perms keeps its initial
    // value. nperms is read directly after lperms, before other core calls can touch it.
    if (nv <= 10) {
        lperms();
        g.perms = nperms;
    }
    for (int32_t i = 0; i < nv; i++) {
        noderec* node = nodes[i];
        // One node's results are read right after its own call. nodefail and determ are globals
        // rather than fields of the node, so moving the reads below into a second loop would give
        // every node the values of the last one.
        znodecost(node, 1, 1);  // the coefficients the full report prints
        if (nodefail) saysolvefail();
        int32_t k = node->nparents;
        g.sd.push_back(std::sqrt(node->resvar));
        // The exp of log(determ) / k is the k-th root of determ, so with k = 2, determ = 0.25 and
        // rnc = 100 the value is 1 / sqrt(100 * 0.5), about 0.141. A node without parents gets
        // NaN, which avoids dividing by k = 0 and keeps se at one entry per variable, in step with
        // sd.
        g.se.push_back(k > 0 ? 1 / std::sqrt(rnc * crexp(crlog(determ) / k)) : std::nan(""));
        for (int32_t m = 0; m < node->nparents; m++) {
            int32_t p = node->parents[m];
            bool sig = false;
            for (int32_t s = 0; s < node->nsig; s++)
                if (node->sigparents[s] == p) sig = true;
            // linkhist is indexed parent first, then child. The factor 100.0 also makes the
            // division a floating one: 750 of 1000 steps give 75.0, where integer division would
            // give 0.
            grapharc a{p, i, linkhist[p][i] * 100.0 / samplesteps, sig};
            a.coef = node->coef[m];
            // Turns the standardised coefficient into the data's own units, child units per parent
            // unit. A coefficient of 0.5 with a child deviation of 10 and a parent deviation of 2
            // becomes 0.5 * 10 / 2 = 2.5.
            a.coefdata = a.coef * stddev[i] / stddev[p];
            // the report's '~': present about as often either way
            double x = linkhist[i][p], y = linkhist[p][i];
            // The relative difference of the two directions must stay below 0.333. Counts of 40
            // and 60 give 20 / 100 = 0.2 and a tilde, 30 and 70 give 0.4 and none. The test for
            // two zero counts comes first because it keeps 0 / 0 out of the division, and an arc
            // that is not significant gets no tilde at all.
            a.tilde = sig && !(x == 0 && y == 0) && std::fabs(x - y) / (y + x) < 0.333;
            g.arcs.push_back(a);
        }
    }
    // Must wait until the arcs of all nodes are in g: whether one arc is compelled depends on the
    // arcs around it, also those into other children.
    graphclass(&g, nv);
    return g;
}

// Fills in compelled for the arcs of g in place, with n the number of variables. pa and ch are
// built in the order of g->arcs, so entry k of comp belongs to arc k.
void graphclass(graphmodel* g, int32_t n) {
    std::vector<int32_t> pa, ch;
    for (const grapharc& a : g->arcs) pa.push_back(a.parent), ch.push_back(a.child);
    std::vector<uint8_t> comp;
    bool ok = cpdagarcs(n, pa, ch, &comp);
    // When cpdagarcs refuses the graph, as it does for a cycle, comp is left empty. The !ok in
    // front then keeps comp[k] from being read, and the arcs count as compelled, so they are drawn
    // with the ordinary arrowhead.
    for (size_t k = 0; k < g->arcs.size(); k++) g->arcs[k].compelled = !ok || comp[k];
}

// k counts from 1 up to numinorder, while keeporder is indexed from 0. The call replaces the
// core's current model and leaves source and sourcek set for it.
graphmodel graphfinal(int32_t k) {
    char buf[160];
    int32_t e = keeporder[k - 1];
    source = 'n';
    sourcek = k;
    fromkeep(e);
    // Simplifying comes after loading, since it works on the current model, and before graphtake,
    // so that the arcs, costs and coefficients taken are those of the simplified model.
    simplify(1);
    // A negative acccount means that there is no posterior to show, and the title then leaves it
    // out. Otherwise it is a count of sampling steps: 250 of 1000 prints as 25.00%.
    if (keep[e].acccount >= 0)
        std::snprintf(buf, sizeof buf, "final model %d of %d, MML posterior %.2f%%", k, numinorder,
                      100.0 * keep[e].acccount / samplesteps);
    else
        std::snprintf(buf, sizeof buf, "final model %d of %d", k, numinorder);
    return graphtake("final" + std::to_string(k), buf);
}

// The order of the result matters to graphmain, which takes the last two models to be the best and
// the arc-frequency one and counts the rest as final models. The two come from keep slots 50 and
// 51 and, unlike the final models, are taken without simplify.
std::vector<graphmodel> graphcollect() {
    std::vector<graphmodel> all;
    for (int32_t k = 1; k <= numinorder; k++) all.push_back(graphfinal(k));
    source = 'p';
    fromkeep(50);
    all.push_back(graphtake("best", "most probable single model"));
    source = 'a';
    fromkeep(51);
    all.push_back(graphtake("arcfreq", "arc-frequency model"));
    return all;
}

std::string graphpercent(double p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", p);
    return buf;
}

std::string graphutf8(const std::string& s) {
    std::string t;
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        uint8_t c = uint8_t(s[i]);
        // The leading bits give the length: 110 starts two bytes, 1110 three, 11110 four. A stray
        // continuation byte (10xxxxxx) or a byte from 0xF8 up matches none of these and gets
        // length 0, which counts as malformed.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is checked against the end of the string before any following byte is read,
        // so a sequence cut off at the end is malformed instead of being read past the end.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; k++) ok = (uint8_t(s[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
            // Each continuation byte adds its low six bits. For the bytes C3 A9 the lead gives 3,
            // and (3 << 6) | 0x29 is 0xE9, the letter e with an acute accent.
            for (size_t k = 1; k < len; k++) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3Fu);
            // The smallest code point that needs this many bytes. C0 AF would decode to 0x2F,
            // which is below 0x80 and fits in one byte, so it is refused as overlong.
            uint32_t least = len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u;
            ok = cp >= least && cp <= 0x10FFFFu && (cp < 0xD800u || cp > 0xDFFFu);
        }
        if (ok) {
            t.append(s, i, len);
            i += len;
        } else {
            t.push_back('?');
            // Only one byte is skipped after a failure, so that good text following a bad byte
            // survives. The Latin-1 byte E9 followed by "a" looks like the start of a three-byte
            // sequence, but comes out as "?a" and does not swallow the letter.
            i++;
        }
    }
    return t;
}

// A DOT quoted string. Backslash is doubled so that a name shows as written
// (dot would read \n or \N in a label as its own escapes).
static std::string graphquote(const std::string& s) {
    std::string t = "\"";
    for (char c : graphutf8(s)) {
        if (c == '"' || c == '\\') t.push_back('\\');
        // The cast matters where char is signed: a byte of a multi-byte character would be
        // negative there, fall below 0x20 and be blanked. Control characters, line breaks among
        // them, become blanks so that the string stays on one line of the DOT file.
        t.push_back(uint8_t(c) < 0x20 || c == 0x7F ? ' ' : c);
    }
    return t + "\"";
}

// Keeps a name from splitting a table row or a message line. The replacement is not reversible:
// names that differ only in having a tab or a blank at one place come out alike.
std::string graphfield(const std::string& s) {
    std::string t = s;
    for (char& c : t)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return t;
}

std::string graphdot(const graphmodel& g, const std::vector<std::string>& names, const std::string& about,
                            int32_t steps) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d arcs, RawCost %.2f; arc labels: %% of the %d sampling steps with the arc", g.narcs, onenan(g.tcost),
                  steps);
    // The two caption lines are quoted separately and then joined. The closing quote of the first
    // and the opening quote of the second are dropped, and the line-break escape goes in between
    // after quoting, since graphquote would double its backslash and dot would show it as text.
    std::string caption = graphquote(about + ": " + g.title);
    caption.pop_back();  // the caption goes on with a second line
    caption += "\\n" + graphquote(buf).substr(1);
    // A legend only for the marks the picture has, so that a model whose
    // every arc is compelled is drawn as before.
    bool open = false, tilde = false;
    for (const grapharc& a : g.arcs) open |= !a.compelled, tilde |= a.tilde;
    std::string legend;
    if (open) legend = "open arrowhead: direction not compelled, either way in the equivalence class";
    if (tilde) legend += std::string(open ? "; " : "") + "~: sampled about as often either way";
    // Goes in just before the closing quote, as a third caption line. The legend is inserted
    // unquoted, which works because its fixed texts hold neither a quote nor a backslash.
    if (!legend.empty()) caption.insert(caption.size() - 1, "\\n" + legend);
    std::string s = "// velmor-graph: " + graphutf8(about) + ", " + g.title + "\n";
    s += "// Each arc is labelled with the percentage of sampling steps in which it was\n"
         "// present; a dashed arc is not significant.\n";
    if (!legend.empty()) s += "// " + legend + ".\n";
    // The tag is written without escaping. graphfinal and graphcollect build it from plain letters
    // and digits; a tag with a quote in it would end the string early.
    s += "digraph \"" + g.tag + "\" {\n";
    s += "  label=" + caption + ";\n  labelloc=t;\n";
    // Every variable is declared, so those without arcs appear in the picture too. The nodes are
    // called v1, v2 and so on, with the name as a label only, so names may repeat or hold
    // characters that a DOT identifier cannot.
    for (size_t v = 0; v < names.size(); v++)
        s += "  v" + std::to_string(v + 1) + " [label=" + graphquote(names[v]) + "];\n";
    for (const grapharc& a : g.arcs) {
        s += "  v" + std::to_string(a.parent + 1) + " -> v" + std::to_string(a.child + 1) + " [label=\"" +
             graphpercent(a.percent) + (a.tilde ? "% ~\"" : "%\"");
        if (!a.sig) s += ", style=dashed";
        if (!a.compelled) s += ", arrowhead=empty";
        s += "];\n";
    }
    return s + "}\n";
}

// Draws the same arcs as graphdot, but by their compelled flags, so graphclass must have run on g.
// hist is indexed parent first, as linkhist is, and steps must be above 0 because the percentages
// of open edges are divided by it here.
std::string graphclassdot(const graphmodel& g, const std::vector<std::string>& names, const std::string& about,
                          int32_t steps, int32_t* const* hist) {
    int32_t undirected = 0;
    // Adds 1 for each arc that is not compelled. The arc list holds an open edge once, in the
    // direction the model has, so the number of compelled arcs is simply the rest.
    for (const grapharc& a : g.arcs) undirected += !a.compelled;
    char buf[240];
    int32_t compelled = int32_t(g.arcs.size()) - undirected;
    std::snprintf(buf, sizeof buf,
                  "%d compelled arc%s, %d undirected edge%s; labels: %% of the %d sampling steps with the arc "
                  "(an edge: either way)",
                  compelled, compelled == 1 ? "" : "s", undirected, undirected == 1 ? "" : "s", steps);
    std::string caption = graphquote(about + ": " + g.title + ", its equivalence class");
    caption.pop_back();
    caption += "\\n" + graphquote(buf).substr(1);
    std::string s = "// velmor-graph: " + graphutf8(about) + ", " + g.title + ", its equivalence class\n";
    s += "// An arrow is compelled: every graph of the class has it. A line is an edge\n"
         "// whose direction the class leaves open.\n";
    s += "digraph \"" + g.tag + "-class\" {\n";
    s += "  label=" + caption + ";\n  labelloc=t;\n";
    for (size_t v = 0; v < names.size(); v++)
        s += "  v" + std::to_string(v + 1) + " [label=" + graphquote(names[v]) + "];\n";
    for (const grapharc& a : g.arcs) {
        double pct = a.percent;
        // An open edge has no direction to report on, so its label adds the steps of both
        // directions. With 300 steps one way and 450 the other out of 1000, the label is 75.0%,
        // while a compelled arc keeps the percentage of its own direction.
        if (!a.compelled)
            pct = (double(hist[a.parent][a.child]) + double(hist[a.child][a.parent])) * 100.0 / steps;
        // The edge operator stays an arrow even for an open edge, because DOT accepts no other in
        // a digraph. The attribute dir=none is what removes the arrowhead.
        s += "  v" + std::to_string(a.parent + 1) + " -> v" + std::to_string(a.child + 1) + " [label=\"" +
             graphpercent(pct) + "%\"" + (a.compelled ? "" : ", dir=none") + "];\n";
    }
    return s + "}\n";
}

// Parent and child come first because edgelist, on the compare side, reads just the first two
// fields of a row. The title row is also one of those that graphcomparemain recognises as a
// header. names must have an entry for every variable number used in the arcs.
std::string graphedges(const graphmodel& g, const std::vector<std::string>& names) {
    std::string s = "parent\tchild\tpercent\tcompelled\n";
    for (const grapharc& a : g.arcs)
        s += graphfield(names[size_t(a.parent)]) + "\t" + graphfield(names[size_t(a.child)]) + "\t" +
             graphpercent(a.percent) + (a.compelled ? "\t1\n" : "\t0\n");
    return s;
}

// A CSV field, quoted where it must be.
static std::string csvfield(const std::string& s) {
    // Quotes are added just where a comma, quote or line break would otherwise be taken for
    // structure. Inside quotes a quote is doubled, so a"b is written as "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string t = "\"";
    for (char c : s) {
        if (c == '"') t.push_back('"');
        t.push_back(c);
    }
    return t + "\"";
}

// Writes rows as parents and columns as children, in variable order, the direction that matrix
// reads back. The size comes from names, so names must cover every variable of the model, and the
// work grows with the square of their number.
std::string graphadj(const graphmodel& g, const std::vector<std::string>& names) {
    size_t n = names.size();
    std::vector<uint8_t> adj(n * n, 0);
    for (const grapharc& a : g.arcs) adj[size_t(a.parent) * n + size_t(a.child)] = 1;
    // The corner cell is an empty quoted field. readtable goes by this empty first cell to
    // recognise a matrix with names in both the header and the first column, before it looks at
    // the numbers.
    std::string s = "\"\"";
    // no tab in a name, so that compare cannot take the matrix for an edge list
    for (const std::string& name : names) s.append(1, ',').append(csvfield(graphfield(name)));
    s += "\n";
    for (size_t i = 0; i < n; i++) {
        s += csvfield(graphfield(names[i]));
        for (size_t j = 0; j < n; j++) s += adj[i * n + j] ? ",1" : ",0";
        s += "\n";
    }
    return s;
}

// XML character data: well-formed UTF-8, the five specials escaped, and the
// control characters XML 1.0 forbids as blanks.
static std::string xmltext(const std::string& s) {
    std::string t;
    // Works character by character on the cleaned text, so the ampersand of an entity just written
    // is not escaped a second time.
    for (char c : graphutf8(s)) {
        switch (c) {
        case '&': t += "&amp;"; break;
        case '<': t += "&lt;"; break;
        case '>': t += "&gt;"; break;
        case '"': t += "&quot;"; break;
        case '\'': t += "&apos;"; break;
        // A tab is kept, and other characters below 0x20 become blanks, line breaks included. The
        // cast keeps the bytes of multi-byte characters, negative where char is signed, from being
        // blanked as well.
        default: t.push_back(uint8_t(c) < 0x20 && c != '\t' ? ' ' : c);
        }
    }
    return t;
}

// Names pass through xmltext; the tag and the numbers hold nothing that needs escaping. The key
// elements declare the attributes that the data elements below refer to, so a new data key needs
// its own declaration here, with a matching type.
std::string graphml(const graphmodel& g, const std::vector<std::string>& names) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
        "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
        "  <key id=\"name\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
        "  <key id=\"posterior\" for=\"edge\" attr.name=\"posterior\" attr.type=\"double\"/>\n"
        "  <key id=\"coefficient\" for=\"edge\" attr.name=\"coefficient\" attr.type=\"double\"/>\n"
        "  <key id=\"coefficient_std\" for=\"edge\" attr.name=\"coefficient_std\" attr.type=\"double\"/>\n"
        "  <key id=\"significant\" for=\"edge\" attr.name=\"significant\" attr.type=\"boolean\"/>\n"
        "  <key id=\"compelled\" for=\"edge\" attr.name=\"compelled\" attr.type=\"boolean\"/>\n";
    s += "  <graph id=\"" + g.tag + "\" edgedefault=\"directed\">\n";
    for (size_t v = 0; v < names.size(); v++)
        s += "    <node id=\"v" + std::to_string(v + 1) + "\"><data key=\"name\">" + xmltext(names[v]) +
             "</data></node>\n";
    char buf[64], sbuf[64];
    for (const grapharc& a : g.arcs) {
        // The coefficient in the data's units gets six significant digits, since fixed decimals
        // would print a small one such as 0.0000012 as 0.000001. The standardised one is written
        // with six decimals.
        std::snprintf(buf, sizeof buf, "%.6g", onenan(a.coefdata));  // the data's units may be of any size
        std::snprintf(sbuf, sizeof sbuf, "%.6f", onenan(a.coef));
        s += "    <edge source=\"v" + std::to_string(a.parent + 1) + "\" target=\"v" + std::to_string(a.child + 1) +
             "\"><data key=\"posterior\">" + graphpercent(a.percent) + "</data><data key=\"coefficient\">" + buf +
             "</data><data key=\"coefficient_std\">" + sbuf + "</data><data key=\"significant\">" + (a.sig ? "true" : "false") +
             "</data><data key=\"compelled\">" + (a.compelled ? "true" : "false") + "</data></edge>\n";
    }
    return s + "  </graph>\n</graphml>\n";
}

// Goes over all ordered pairs, so a joined pair yields two rows with the same strength and
// directions that add up to 1. With 300 steps for i -> j and 100 for j -> i out of 1000, the rows
// have strength 0.4 and directions 0.75 and 0.25.
std::string graphstrength(int32_t n, int32_t* const* hist, int32_t steps, const std::vector<std::string>& names) {
    std::string s = "from\tto\tstrength\tdirection\n";
    char buf[64];
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++) {
            if (i == j) continue;
            double a = hist[i][j], b = hist[j][i];
            // A pair that no step joined has no direction: a / (a + b) would be 0 / 0. Skipping it
            // also keeps the table short for sparse models.
            if (a + b == 0) continue;
            std::snprintf(buf, sizeof buf, "\t%.6f\t%.6f\n", (a + b) / steps, a / (a + b));
            s += graphfield(names[size_t(i)]) + "\t" + graphfield(names[size_t(j)]) + buf;
        }
    return s;
}

// A negative n turns the count check off. graphcomparemain uses that, because there the names file
// itself says how many variables there are. When the count is wrong, names still holds the lines
// read, so the caller must go by the return value.
bool graphnames(const std::string& path, int32_t n, std::vector<std::string>* names, std::string* err) {
    std::string text;
    if (!toolread(path, &text, err)) return false;
    names->clear();
    // The loop ends once b reaches the end of the text, so a final line end does not add an empty
    // name, while a last line without one is still read. An empty line in the middle does count,
    // which keeps later names on their variable numbers.
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(b, e - b);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names->push_back(line);
        b = e + 1;
    }
    if (n >= 0 && int64_t(names->size()) != int64_t(n)) {
        *err = path + " has " + std::to_string(names->size()) + " names, the data file " + std::to_string(n) +
               " variables";
        return false;
    }
    // The lines "rain", "" and "sun" give rain, V2 and sun. After this no name is empty, which
    // varname relies on, since it returns an empty string to signal failure.
    for (size_t v = 0; v < names->size(); v++)
        if ((*names)[v].empty()) (*names)[v].append("V").append(std::to_string(v + 1));
    return true;
}

bool graphrun(const std::vector<std::string>& args, std::string* why) {
    // st is a wait status, not an exit code, so it must be taken apart with the W macros below. A
    // negative value means that there is no status to look at, and why is then passed on as
    // toolspawn left it.
    int st = toolspawn(args, "", -1, -1, 2, why);
    if (st < 0) return false;
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return true;
    // Exit status 127 is the usual sign that a command could not be started, so it gets its own
    // message. This test has to stand before the general one for a nonzero exit status, which
    // would match it too.
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) *why = "cannot run " + args[0];
    else if (WIFEXITED(st)) *why = args[0] + " failed with exit status " + std::to_string(WEXITSTATUS(st));
    else *why = args[0] + " was stopped by signal " + std::to_string(WTERMSIG(st));
    return false;
}

void graphquotecore(FILE* err, const std::string& text) { toolquote(err, "velmor-graph", text); }

void graphatexit() {
    // The handler runs at every normal end of the process as well. It goes on only when the exit
    // came between a toolmute and its toolunmute in graphmain, that is, from inside the core.
    // Those sections all come before the first output file, which is why the message can say that
    // nothing was written.
    if (!toolheld()) return;
    std::string text = toolunmute();
    graphquotecore(stderr, text);
    std::fprintf(stderr, "velmor-graph: velmor stopped on a failed internal check; nothing written\n");
}

std::string graphsavedfor(const std::string& save) {
    static const char header[] = "Causal net savefile:\n";
    FILE* f = std::fopen(save.c_str(), "rb");
    if (!f) return "";
    // Room for the 21 bytes of the header line, the longest name and its closing zero byte. A
    // fixed read is enough because the name directly follows the header.
    char buf[21 + maxname + 1];
    size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    if (got <= 21 || std::memcmp(buf, header, 21) != 0) return "";
    // The name runs from byte 21 to the first zero byte: for "a.dat" it fills bytes 21 to 25 and
    // end stops at 26, a length of 5. If no zero byte turns up in what was read, the file is
    // treated as having no name.
    size_t end = 21;
    while (end < got && buf[end] != 0) end++;
    return end < got ? std::string(buf + 21, end - 21) : "";
}

static void graphusage(FILE* f) {
    std::fprintf(f,
                 "usage: velmor-graph [options] DATAFILE SAVEFILE\n"
                 "       velmor-graph compare [options] TRUTH MODEL...  (compare --help)\n"
                 "Restores SAVEFILE, written by velmor's command > after sampling on DATAFILE,\n"
                 "and writes every final model (simplified, as velmor's command n shows it),\n"
                 "the most probable single model (m 0) and the arc-frequency model (m -1):\n"
                 "\n"
                 "  PREFIX-final1.dot .. PREFIX-finalN.dot, PREFIX-best.dot, PREFIX-arcfreq.dot\n"
                 "      Graphviz graphs; each arc is labelled with its posterior, the percentage\n"
                 "      of sampling steps in which it was present (as command h prints it), and\n"
                 "      drawn dashed when it is not significant; an arc whose direction is not\n"
                 "      compelled (either way in the model's equivalence class) has an open\n"
                 "      arrowhead, and one sampled about as often either way (velmor's ~) is\n"
                 "      labelled with ~\n"
                 "  PREFIX-final1.tsv .. PREFIX-arcfreq.tsv\n"
                 "      edge lists: the line \"parent<TAB>child<TAB>percent<TAB>compelled\", then\n"
                 "      one arc a line, by child and then parent, as velmor's full report lists\n"
                 "      them; compelled is 1 or 0\n"
                 "\n"
                 "  -o, --prefix PREFIX  start of the output names (default: SAVEFILE without\n"
                 "                       its extension)\n"
                 "  --names FILE         variable names, one a line in variable order (default:\n"
                 "                       DATAFILE with the extension .names, as velmor-csv\n"
                 "                       writes it, when it exists; otherwise V1, V2, ...)\n"
                 "  --no-names           call the variables V1, V2, ... in any case\n"
                 "  --format LIST        the files to write, a comma-separated list of (default:\n"
                 "                       dot,tsv)\n"
                 "                         dot       the graphs above\n"
                 "                         tsv       the edge lists above\n"
                 "                         adj       PREFIX-*.csv, adjacency matrices: the names\n"
                 "                                   as header and first column, 1 for an arc\n"
                 "                                   from the row to the column\n"
                 "                         graphml   PREFIX-*.graphml: nodes with a name, arcs\n"
                 "                                   with posterior (percent), coefficient\n"
                 "                                   (standardised, as the full report prints it),\n"
                 "                                   significant and compelled\n"
                 "                         strength  PREFIX-strength.tsv, the arc strengths of\n"
                 "                                   the sampling: from, to, strength (the share\n"
                 "                                   of steps with an arc between the two, either\n"
                 "                                   way), direction (the share of those with\n"
                 "                                   from -> to); two rows for every pair that\n"
                 "                                   some step joined, none for the others\n"
                 "                         json      PREFIX.json, everything above in one file:\n"
                 "                                   the variables, the run, every model with\n"
                 "                                   its costs, posteriors, arcs and class, the\n"
                 "                                   arc posteriors and strengths (man\n"
                 "                                   velmor-graph describes its fields)\n"
                 "  --class              also write each model's equivalence class as\n"
                 "                       PREFIX-*-class.dot (drawn too under --render): compelled\n"
                 "                       arcs as arrows, the other edges as lines\n"
                 "  --render FORMAT      also draw each graph as PREFIX-*.svg or PREFIX-*.png\n"
                 "                       (FORMAT svg or png; may be given twice) with Graphviz's\n"
                 "                       dot, which must be on the PATH\n"
                 "  -h, --help           this text\n"
                 "  --version            print the version and exit\n"
                 "\n"
                 "A savefile belongs to the data file name exactly as it was typed at velmor's\n"
                 "prompt \"Enter name of data file: \" (at most %d characters). Give velmor-graph\n"
                 "that same name, from the folder velmor ran in, or the savefile is refused.\n"
                 "Output files are replaced; those of an earlier run with more final models\n"
                 "are left as they are.\n"
                 "\n"
                 "Exit status: 0 written; 1 failed, nothing written; 2 bad command line;\n"
                 "3 velmor stopped on a failed internal check, nothing written.\n",
                 maxname);
}

// Goes from cheap checks to costly work: the command line, the search for dot, start-up and
// restore, the names, the models, and the files last. The core's state is process-wide, so the
// order startdata, restorefrom, graphcollect is fixed, and linkhist and samplesteps are still read
// from it while the files are written.
int32_t graphmain(int argc, char** argv, FILE* out, FILE* err) {
    // The subcommand is recognised only as the first argument, so options cannot stand before it.
    // It receives the arguments from its own name on, which then takes the place of the program
    // name.
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return graphcomparemain(argc - 1, argv + 1, out, err);
    std::string prefix, namesfile;
    bool nonames = false, svg = false, png = false, cls = false;
    bool fdot = true, ftsv = true, fadj = false, fml = false, fstrength = false, fjson = false;
    static const tooloption opts[] = {{"", "--no-names", nullptr},       {"-o", "--prefix", "a file name prefix"},
                                      {"", "--names", "a file name"},    {"", "--class", nullptr},
                                      {"", "--format", ""},              {"", "--render", ""}};
    toolargs args("velmor-graph", "velmor-graph --help", graphusage, true, opts, std::size(opts), argc, argv);
    while (args.next(out, err)) {
        const std::string& a = args.name;
        if (a == "--no-names") {
            nonames = true;
        } else if (a == "--prefix") {
            prefix = args.v;
        } else if (a == "--names") {
            namesfile = args.v;
        } else if (a == "--class") {
            cls = true;
        } else if (a == "--format") {
            const std::string& v = args.v;
            // A list replaces the default of dot and tsv instead of adding to it, and a later
            // --format replaces an earlier one in the same way.
            fdot = ftsv = fadj = fml = fstrength = fjson = false;
            bool any = false;
            // The bound includes the end of the string, so an empty item there is looked at too:
            // "dot," gives "dot" and then "", which is refused as an unknown format. After the
            // last item b becomes size + 1 and the loop ends.
            for (size_t b = 0; b <= v.size();) {
                size_t e = v.find(',', b);
                if (e == std::string::npos) e = v.size();
                std::string f = v.substr(b, e - b);
                if (f == "dot") fdot = true;
                else if (f == "tsv") ftsv = true;
                else if (f == "adj") fadj = true;
                else if (f == "graphml") fml = true;
                else if (f == "strength") fstrength = true;
                else if (f == "json") fjson = true;
                else {
                    std::fprintf(err, "velmor-graph: --format takes a list of dot, tsv, adj, graphml, strength and json, "
                                 "not \"%s\"\n", f.c_str());
                    return 2;
                }
                any = true;
                b = e + 1;
            }
            if (!any) {
                std::fprintf(err, "velmor-graph: --format needs a list of formats\n");
                return 2;
            }
        } else {
            const std::string& v = args.v;
            if (v == "svg") svg = true;
            else if (v == "png") png = true;
            else {
                std::fprintf(err, "velmor-graph: --render takes svg or png, not \"%s\"\n", v.c_str());
                return 2;
            }
        }
    }
    // A status of 0 or more means that the argument reader has already settled how the program
    // ends, so nothing further may run.
    if (args.status >= 0) return args.status;
    const std::vector<std::string>& files = args.files;
    if (files.size() != 2) {
        graphusage(err);
        return 2;
    }
    if (nonames && !namesfile.empty()) {
        std::fprintf(err, "velmor-graph: --names and --no-names exclude each other\n");
        return 2;
    }
    if ((svg || png) && !fdot) {
        std::fprintf(err, "velmor-graph: --render draws the DOT files: give dot in --format\n");
        return 2;
    }
    if (cls && !fdot) {
        std::fprintf(err, "velmor-graph: --class draws the class as a DOT file: give dot in --format\n");
        return 2;
    }
    const std::string& data = files[0];
    const std::string& save = files[1];
    if (prefix.empty()) prefix = csvswapext(save, "");
    if (data.size() > size_t(maxname)) {
        std::fprintf(err,
                     "velmor-graph: velmor takes data file names of at most %d characters; give the name "
                     "as it was typed in the velmor session, from the folder velmor ran in\n",
                     maxname);
        return 1;
    }
    // Before any work: a missing dot should not cost a restore first.
    if ((svg || png) && toolwhich("dot").empty()) {
        std::fprintf(err,
                     "velmor-graph: --render needs Graphviz's dot on the PATH (Debian: apt-get install "
                     "graphviz); nothing written\n");
        return 1;
    }

    // The flag is static because atexit registrations last for the whole process, while graphmain
    // can be called more than once in it, as a test program may do.
    static bool hooked = false;
    if (!hooked) std::atexit(graphatexit);
    hooked = true;
    // From here to toolunmute the core's output is held back, and an exit inside that stretch is
    // picked up by graphatexit. Each return path has to unmute first, as the failure branch below
    // does, or later messages would stay hidden.
    toolmute();
    int32_t bad = startdata(data);
    if (bad) {
        graphquotecore(err, toolunmute());
        std::fprintf(err, "velmor-graph: cannot use the data file %s; nothing written\n", data.c_str());
        return 1;
    }
    toolunmute();

    // A second, separate capture, so that the text quoted after a failed restore holds the
    // restore's messages alone and not those of the start-up.
    toolmute();
    int32_t restored = restorefrom(save);
    std::string said = toolunmute();
    if (!restored) {
        // The first line only says which file is being restored.
        size_t eol = said.find('\n');
        graphquotecore(err, eol == std::string::npos ? said : said.substr(eol + 1));
        // A restore can fail merely because the data file was typed differently, for instance with
        // a folder in front. The name stored in the savefile is compared as text with the one
        // given, and the hint is printed just when the two differ.
        std::string was = graphsavedfor(save);
        if (!was.empty() && was != data)
            std::fprintf(err,
                         "velmor-graph: %s was saved for the data file named \"%s\", as typed in that velmor "
                         "session; give velmor-graph that same name, from the folder velmor ran in\n",
                         save.c_str(), was.c_str());
        std::fprintf(err, "velmor-graph: cannot restore %s; nothing written\n", save.c_str());
        return 1;
    }

    std::vector<std::string> names;
    std::string why;
    std::string guess = csvswapext(data, ".names");
    struct stat st;
    bool guessed = false;
    // The comparison with data covers a data file that itself ends in .names: the guess would then
    // be the data file, read as a list of names. A guessed file is also stored in namesfile, so
    // that add refuses to write over it.
    if (namesfile.empty() && !nonames && guess != data && stat(guess.c_str(), &st) == 0) {
        namesfile = guess;
        guessed = true;
    }
    if (!namesfile.empty()) {
        // nv is known only after startdata, which is why the names are read this late. A guessed
        // file that does not fit ends the program too, with a hint on how to choose other names.
        if (!graphnames(namesfile, nv, &names, &why)) {
            std::fprintf(err, "velmor-graph: %s%s; nothing written\n", why.c_str(),
                         guessed ? " (--names FILE names another, --no-names uses V1, V2, ...)" : "");
            return 1;
        }
    } else {
        for (int32_t v = 1; v <= nv; v++) names.push_back("V" + std::to_string(v));
    }

    toolmute();
    std::vector<graphmodel> models = graphcollect();
    toolunmute();

    // Every output goes to a temporary file first and is renamed into place
    // once all of them, drawings included, are complete.
    struct output {
        std::string path, tmp;
    };
    std::vector<output> outs;
    std::vector<std::string> lines;
    // Removes the temporary files made so far. It is called before the first rename, so files
    // already standing under the final names are left as they were.
    auto undo = [&]() {
        for (const output& o : outs) unlink(o.tmp.c_str());
    };
    // Prepares one output: checks the target, writes the text to a temporary file and notes the
    // pair for the renames at the end. On failure it returns false with the reason in why, and the
    // caller must then call undo for the earlier outputs.
    auto add = [&](const std::string& path, const std::string& text) {
        struct stat o;
        // An existing target must be a regular file. rename could otherwise put an ordinary file
        // in the place of a device or a pipe.
        if (stat(path.c_str(), &o) == 0 && !S_ISREG(o.st_mode)) {
            why = "it exists and is not a file";
            return false;
        }
        // The names are compared as text first, then by device and inode, which also catches one
        // file reached by two spellings, such as x.tsv and ./x.tsv, or by a link. Without this a
        // badly chosen prefix could replace the data, the savefile or the names.
        const std::string* ins[] = {&data, &save, &namesfile};
        for (const std::string* in : ins)
            if (!in->empty() && (path == *in || (stat(in->c_str(), &st) == 0 && stat(path.c_str(), &o) == 0 &&
                                                 st.st_dev == o.st_dev && st.st_ino == o.st_ino))) {
                why = "it is an input file; choose another --prefix";
                return false;
            }
        // An empty result stands for failure, with the reason put in why, so no entry without a
        // file gets into outs.
        std::string tmp = csvtemp(path, text, &why);
        if (tmp.empty()) return false;
        outs.push_back({path, tmp});
        return true;
    };
    std::string about = "data " + data;
    for (const graphmodel& g : models) {
        std::string base = prefix + "-" + g.tag;
        std::string line = "wrote";
        size_t dotout = outs.size();  // this model's .dot, the input of its drawings
        size_t classout = 0;          // and its class's
        std::vector<std::string> kinds;
        // The order of this list matters: the .dot comes first, so it lands at index dotout, and
        // the drawings come after it because dot reads that file. The same holds for the class
        // file and its drawings further down. The checks on the options made sure that fdot is set
        // whenever a drawing or a class is asked for.
        if (fdot) kinds.push_back(".dot");
        if (ftsv) kinds.push_back(".tsv");
        if (fadj) kinds.push_back(".csv");
        if (fml) kinds.push_back(".graphml");
        if (svg) kinds.push_back(".svg");
        if (png) kinds.push_back(".png");
        if (cls) {
            kinds.push_back("-class.dot");
            if (svg) kinds.push_back("-class.svg");
            if (png) kinds.push_back("-class.png");
        }
        if (kinds.empty() && fjson) continue;  // the export holds them all
        for (const std::string& kind : kinds) {
            std::string path = base + kind;
            bool ok;
            if (kind == ".dot") ok = add(path, graphdot(g, names, about, samplesteps));
            else if (kind == ".tsv") ok = add(path, graphedges(g, names));
            else if (kind == ".csv") ok = add(path, graphadj(g, names));
            else if (kind == ".graphml") ok = add(path, graphml(g, names));
            else if (kind == "-class.dot") {
                ok = add(path, graphclassdot(g, names, about, samplesteps, linkhist));
                classout = outs.size() - 1;
            } else {
                // Adding an empty file first runs the checks on the target and gives dot a
                // temporary file to write into, which undo then knows about even if dot fails.
                ok = add(path, "");
                // Picks the input by the kind's prefix: "-class.svg" is drawn from the class's DOT
                // file, ".svg" from the model's own. Both are read under their temporary names,
                // since nothing has been renamed yet.
                size_t from = kind.compare(0, 6, "-class") == 0 ? classout : dotout;
                std::string ext = kind.substr(kind.rfind('.') + 1);
                if (ok) ok = graphrun({"dot", "-T" + ext, "-o", outs.back().tmp, outs[from].tmp}, &why);
            }
            if (!ok) {
                undo();
                std::fprintf(err, "velmor-graph: cannot write %s: %s; nothing written\n", path.c_str(),
                             why.c_str());
                return 1;
            }
            line += " " + path;
        }
        // Collected here and printed after the last rename, so that a failure further on does not
        // leave messages about files that were not written.
        lines.push_back(line + " (" + g.title + ", " + std::to_string(g.arcs.size()) + " arcs)");
    }
    if (fstrength) {
        std::string path = prefix + "-strength.tsv";
        if (!add(path, graphstrength(nv, linkhist, samplesteps, names))) {
            undo();
            std::fprintf(err, "velmor-graph: cannot write %s: %s; nothing written\n", path.c_str(), why.c_str());
            return 1;
        }
        lines.push_back("wrote " + path + " (arc strengths of the " + std::to_string(samplesteps) +
                        " sampling steps)");
    }
    if (fjson) {
        std::string path = prefix + ".json";
        graphrunfacts run{data, save, nc, samplesteps, numkept, numinorder, parc};
        if (!add(path, graphjson(models, names, run, linkhist))) {
            undo();
            std::fprintf(err, "velmor-graph: cannot write %s: %s; nothing written\n", path.c_str(), why.c_str());
            return 1;
        }
        // Relies on graphcollect putting the best and the arc-frequency model after the final
        // ones. Those two are there even without final models, so the subtraction cannot fall
        // below 0.
        size_t finals = models.size() - 2;
        lines.push_back("wrote " + path + " (" + std::to_string(finals) + (finals == 1 ? " final model" : " final models") +
                        ", the most probable single and the arc-frequency model)");
    }
    for (size_t k = 0; k < outs.size(); k++) {
        if (std::rename(outs[k].tmp.c_str(), outs[k].path.c_str()) != 0) {
            // The message comes before the clean-up because unlink may change errno.
            std::fprintf(err, "velmor-graph: cannot write %s: %s\n", outs[k].path.c_str(), std::strerror(errno));
            // After a failure at entry k, the files before it already have their final names and
            // the rest still have their temporary ones. With five outputs and a failure at k = 2,
            // the paths of 0 and 1 are removed, and the temporary files of 2, 3 and 4.
            for (size_t j = 0; j < k; j++) unlink(outs[j].path.c_str());
            for (size_t j = k; j < outs.size(); j++) unlink(outs[j].tmp.c_str());
            return 1;
        }
    }
    for (const std::string& l : lines) std::fprintf(out, "%s\n", l.c_str());
    return 0;
}

}  // namespace velmor

namespace velmor {

// velmor-graph compare. Every graph is read as a list of arcs between named
// variables; a plain number k names variable k (its line of --names, or Vk).
namespace {
// One graph as read, before its variables get numbers. Names are the common ground between the
// file formats, so arcs are held as pairs of names until graphcomparemain has seen all graphs and
// can build one numbering for them.
struct readgraph {
    std::vector<std::string> vars;  // every variable the file lists, even without arcs (model file, matrix)
    // True for model files and matrices. An edge list leaves it false, since it can name only
    // variables that have arcs, and a variable absent from it may still exist.
    bool allvars;                   // vars is the whole variable set
    std::vector<std::pair<std::string, std::string>> arcs;
    bool numbered;                  // a plain number stood for a variable, without --names
    // An edge list's first line is a header or an arc, which only the other
    // graphs can tell: its first two fields wait here until all are read.
    bool head;
    std::string headp, headc;
    std::string sep;                // the edge list's separator as messages name it
};
// One line of the file, cut into fields. line is its place in the file counted from 1, blank lines
// included, so that messages point to the right line although blank lines are dropped.
struct fieldrow {
    int32_t line;
    std::vector<std::string> f;
};
}  // namespace

static bool isnumber(const std::string& s) {
    // At most nine digits, so the value is at most 999999999 and fits an int32_t after strtol.
    // Signs are not digits, so a number accepted here is not negative; 0 does pass and is left to
    // the callers.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Strips blanks at both ends and carriage returns at the end. Tabs are left alone.
static std::string trimmed(const std::string& f) {
    std::string v = f;
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
    while (!v.empty() && v[0] == ' ') v.erase(0, 1);
    return v;
}

// A whole finite number, spaces around it allowed.
static bool isreal(const std::string& f, double* x) {
    return toolreal(trimmed(f), x);
}

// The name a field stands for, or "" with the reason in *why.
static std::string varname(const std::string& f, const std::vector<std::string>& names, readgraph* g,
                           std::string* why) {
    std::string v = trimmed(f);
    if (v.empty()) {
        *why = "an empty variable name";
        return "";
    }
    // Anything but a plain number is a name and is returned as it stands, without looking it up in
    // names. With a names file of rain, sun and wind, "3" gives "wind"; without one it gives "V3",
    // so that a file writing V3 and a file writing 3 mean the same variable.
    if (!isnumber(v)) return v;
    int32_t k = int32_t(std::strtol(v.c_str(), nullptr, 10));
    // 0 is refused here because variables count from 1. Without a names file there is no upper
    // limit to check against.
    if (k < 1 || (!names.empty() && size_t(k) > names.size())) {
        *why = "variable number " + v + " is out of range" +
               (names.empty() ? "" : " (the names file names " + std::to_string(names.size()) + ")");
        return "";
    }
    if (names.empty()) g->numbered = true;
    return names.empty() ? "V" + std::to_string(k) : names[size_t(k) - 1];
}

// Parent and child in the first two fields of every row; the first row is
// held back in g->head.
static bool edgelist(const std::string& path, const std::vector<fieldrow>& rows, const std::vector<std::string>& names,
                     readgraph* g, std::string* why) {
    std::string what;
    for (size_t k = 0; k < rows.size(); k++) {
        const fieldrow& r = rows[k];
        if (r.f.size() < 2) {
            *why = path + ":" + std::to_string(r.line) + ": no parent and child parted by a " + g->sep;
            return false;
        }
        // The first row is kept raw, without going through varname: if it proves to be a header,
        // its words are not variables and must not set numbered or raise an error.
        if (k == 0) {
            g->head = true;
            g->headp = r.f[0];
            g->headc = r.f[1];
            continue;
        }
        std::string p = varname(r.f[0], names, g, &what);
        // When the parent has failed, the child is not looked at and stays empty. One test then
        // covers both fields, and the reason given is that of the first one that failed.
        std::string c = p.empty() ? "" : varname(r.f[1], names, g, &what);
        if (c.empty()) {
            *why = path + ":" + std::to_string(r.line) + ": " + what;
            return false;
        }
        g->arcs.push_back({p, c});
    }
    return true;
}

// An adjacency matrix, nonzero for an arc from the row to the column: with
// the names as header and first column (rownames), as header only (header),
// or bare, its variables numbered in order.
static bool matrix(const std::string& path, const std::vector<fieldrow>& rows, bool header, bool rownames,
                   const std::vector<std::string>& names, readgraph* g, std::string* why) {
    std::string what;
    std::vector<std::string> cols;
    size_t first = 0;
    if (header) {
        first = 1;
        // With row names the header's first cell stands above the names column and names no
        // variable, so it is skipped.
        for (size_t k = rownames ? 1 : 0; k < rows[0].f.size(); k++) {
            std::string v = varname(rows[0].f[k], names, g, &what);
            if (v.empty()) {
                *why = path + ":" + std::to_string(rows[0].line) + ": " + what;
                return false;
            }
            cols.push_back(v);
        }
    } else {
        // The columns of a bare matrix go through varname as the texts "1", "2" and so on. The
        // names file is applied that way, and a matrix wider than the names file is refused.
        for (size_t k = 1; k <= rows[0].f.size(); k++) {
            std::string v = varname(std::to_string(k), names, g, &what);
            if (v.empty()) {
                *why = path + ": " + std::to_string(k) + " columns, but " + what;
                return false;
            }
            cols.push_back(v);
        }
    }
    g->vars = cols;
    g->allvars = true;
    size_t width = cols.size() + (rownames ? 1 : 0);
    for (size_t k = first; k < rows.size(); k++) {
        const fieldrow& r = rows[k];
        std::string at = path + ":" + std::to_string(r.line) + ": ";
        if (r.f.size() != width) {
            *why = at + std::to_string(r.f.size()) + " fields, the " + (header ? "header " : "first row ") +
                   std::to_string(width);
            return false;
        }
        // Checked before cols[k - first] is used, because a surplus row would read past the end of
        // cols. Too few rows can be seen only after the loop, where the counts are compared again.
        if (k - first >= cols.size()) {
            *why = path + ": " + std::to_string(rows.size() - first) + " rows for " + std::to_string(cols.size()) +
                   " columns";
            return false;
        }
        const std::string& from = cols[k - first];  // the row's variable
        if (rownames) {
            // The row's name is resolved in the same way as the header's, so that with a names
            // file a number in one and the name in the other agree. The order must match because a
            // row's variable is taken from its position.
            std::string v = varname(r.f[0], names, g, &what);
            if (v.empty() || v != from) {
                *why = at + (v.empty() ? what : "the rows must name the variables in the header's order");
                return false;
            }
        }
        for (size_t k2 = rownames ? 1 : 0; k2 < r.f.size(); k2++) {
            double x = 0;
            if (!isreal(r.f[k2], &x)) {
                *why = at + "\"" + r.f[k2] + "\" is not a number";
                return false;
            }
            // Any nonzero value is an arc, so a matrix of weights works as well as one of 0 and 1.
            // With row names field 3 belongs to cols[2]. A nonzero value on the diagonal becomes
            // an arc from a variable to itself, which graphcomparemain refuses.
            if (x != 0) g->arcs.push_back({from, cols[k2 - (rownames ? 1 : 0)]});
        }
    }
    if (rows.size() - first != cols.size()) {
        *why = path + ": " + std::to_string(rows.size() - first) + " rows for " + std::to_string(cols.size()) +
               " columns";
        return false;
    }
    return true;
}

// The lines of text that hold anything, from line 1, each cut into fields
// at every sep, or (sep null) into the words parted by blanks.
static std::vector<fieldrow> splitrows(const std::string& text, const char* sep) {
    std::vector<fieldrow> rows;
    int32_t line = 0;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string l = text.substr(b, e - b);
        b = e + 1;
        line++;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        fieldrow r{line, {}};
        // Splitting at a separator keeps empty fields: "a", a tab and nothing more give "a" and
        // "". The step past the separator is one byte, so sep must be a single character.
        for (size_t i = 0; sep && !l.empty();) {
            size_t t = l.find(sep, i);
            r.f.push_back(l.substr(i, t == std::string::npos ? t : t - i));
            if (t == std::string::npos) break;
            i = t + 1;
        }
        // Splitting at blanks takes runs of them as one, and blanks at the start or end of the
        // line add no field, so columns padded to line up are read properly.
        for (size_t i = 0; !sep && i < l.size();) {
            while (i < l.size() && std::strchr(" \t\r\f\v", l[i])) i++;
            size_t w = i;
            while (i < l.size() && !std::strchr(" \t\r\f\v", l[i])) i++;
            if (i > w) r.f.push_back(l.substr(w, i - w));
        }
        if (!r.f.empty()) rows.push_back(r);
    }
    return rows;
}

static bool allreal(const fieldrow& r) {
    double x;
    for (const std::string& f : r.f)
        if (!isreal(f, &x)) return false;
    return true;
}

// A table of fields (CSV, or words parted by blanks): an edge list or one
// of the three matrices, told by its shape.
static bool readtable(const std::string& path, const std::vector<fieldrow>& rows, bool words,
                      const std::vector<std::string>& names, readgraph* g, std::string* why) {
    const std::vector<std::string>& h = rows[0].f;
    size_t n = h.size();
    // Four facts about the whole table, gathered in one pass. square: as many rows as fields, each
    // row of the same length; numeric: every field a number; binary: every field 0 or 1; whole:
    // the first two fields of every row are positive whole numbers, as arcs given by number would
    // be.
    bool square = true, numeric = true, binary = true, whole = true;
    for (size_t k = 0; k < rows.size(); k++) {
        square = square && rows[k].f.size() == n;
        numeric = numeric && allreal(rows[k]);
        for (size_t j = 0; j < rows[k].f.size(); j++) {
            std::string v = trimmed(rows[k].f[j]);
            binary = binary && (v == "0" || v == "1");
            if (j < 2) whole = whole && isnumber(v) && v != "0";
        }
    }
    square = square && rows.size() == n;
    // An empty corner cell settles the matter at once. Words parted by blanks have no empty
    // fields, so the test is left out for them.
    if (!words && trimmed(h[0]).empty()) return matrix(path, rows, true, true, names, g, why);
    // The rows 1,2 and 2,3 form a square, but they are not binary and are whole, so they are read
    // as two arcs. The rows 0,1 and 0,0 are binary, and 0,0.5 and 0,0 are not whole, so both of
    // these are matrices.
    if (numeric) {
        // a 0/1 square cannot be arcs (variable 0, or k -> k)
        if (square && (binary || !whole)) return matrix(path, rows, false, false, names, g, why);
        // Returns without a reason in why. readanygraph sees from this that the shape was not
        // recognised, as opposed to a matrix with a fault, and writes its general message.
        if (words) return false;
        return edgelist(path, rows, names, g, why);
    }
    // For n header fields the row count tells the two forms apart. The header a,b over two rows of
    // two numbers has n = 2 and three rows, so it is a header above a bare matrix. The header
    // var,a,b over two rows of a name and two numbers has n = 3 and three rows, so the first
    // column holds names.
    bool below = rows.size() > 1;  // every row after the header numbers alone
    bool named = rows.size() > 1;  // every row after the header a name, then numbers
    for (size_t k = 1; k < rows.size(); k++) {
        below = below && rows[k].f.size() == n && allreal(rows[k]);
        fieldrow tail{rows[k].line, {}};
        if (!rows[k].f.empty()) tail.f.assign(rows[k].f.begin() + 1, rows[k].f.end());
        double x;
        named = named && n > 1 && rows[k].f.size() == n && allreal(tail) && !isreal(rows[k].f[0], &x);
    }
    if (below && rows.size() == n + 1) return matrix(path, rows, true, false, names, g, why);
    if (named && rows.size() == n) return matrix(path, rows, true, true, names, g, why);
    if (words) return false;
    return edgelist(path, rows, names, g, why);
}

static bool readanygraph(const std::string& path, const std::vector<std::string>& names, readgraph* g,
                         std::string* why) {
    std::string text;
    if (!toolread(path, &text, why)) return false;
    // A UTF-8 byte order mark would otherwise become part of the first field and make its name
    // differ from the same name elsewhere.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    g->vars.clear();
    g->arcs.clear();
    g->allvars = g->numbered = g->head = false;
    // The first line alone decides the format: a tab means an edge list, else a comma means a
    // table, else it is a model file or a matrix parted by blanks. Tab is tried before comma, so
    // names in a tab-separated list may hold commas.
    std::string first = text.substr(0, text.find('\n'));
    std::vector<fieldrow> rows;
    if (first.find('\t') != std::string::npos) {
        g->sep = "tab";
        rows = splitrows(text, "\t");
        return edgelist(path, rows, names, g, why);
    }
    if (first.find(',') != std::string::npos) {
        g->sep = "comma";
        size_t at = 0;
        int64_t line = 1;
        toolcsvrecord r;
        // Comma-separated text goes through a record reader and not through splitrows, since a
        // quoted field may hold commas. at and line are carried from one record to the next.
        while (at < text.size()) {
            bool unended = false;
            if (!toolcsvread(text, &at, &line, ',', &r, why, &unended)) {
                *why = unended ? path + ": a quoted field does not end" : path + ":" + *why;
                return false;
            }
            if (!r.blank) rows.push_back({int32_t(r.line), r.fields});
        }
        return readtable(path, rows, false, names, g, why);
    }
    // Model file: nv, arcs as parent child coefficient, 0; the rest is not read.
    std::vector<std::string> tok = toolwords(text);
    auto integer = [&](size_t k, int32_t* v) {
        if (k >= tok.size() || !isnumber(tok[k])) return false;
        *v = int32_t(std::strtol(tok[k].c_str(), nullptr, 10));
        return true;
    };
    int32_t n = 0;
    // A model file has to start with a whole number of at least 1. A matrix that starts with 0 or
    // with a decimal number such as 0.0e+00 fails this and is tried as blank-separated numbers
    // instead.
    if (!integer(0, &n) || n < 1) {
        // A matrix written with blanks between its numbers (numpy's savetxt)
        rows = splitrows(text, nullptr);
        if (!rows.empty() && rows[0].f.size() > 1 && readtable(path, rows, true, names, g, why)) return true;
        // A more exact reason from readtable or matrix is kept. The general message is used only
        // when they left none, which relies on why being empty when this function is called.
        if (why->empty())
            *why = path + " is neither a model file (it does not start with the number of variables), an edge "
                          "list (no tab in its first line) nor an adjacency matrix (no comma, nor a square of numbers)";
        return false;
    }
    if (!names.empty() && size_t(n) != names.size()) {
        *why = path + " has " + std::to_string(n) + " variables, the names file " + std::to_string(names.size());
        return false;
    }
    if (names.empty()) g->numbered = true;
    for (int32_t v = 1; v <= n; v++) g->vars.push_back(names.empty() ? "V" + std::to_string(v) : names[size_t(v) - 1]);
    g->allvars = true;
    // The words 3, 1 2 0.5, 2 3 -0.1, 0 mean three variables and the arcs 1 -> 2 and 2 -> 3. Each
    // round starts at a parent, and a 0 in that place ends the list.
    for (size_t k = 1;; k += 3) {
        int32_t p = 0, c = 0;
        if (!integer(k, &p)) {
            *why = path + (k < tok.size() ? ": \"" + tok[k] + "\" is not a variable number"
                                          : std::string(": the arcs do not end with 0"));
            return false;
        }
        if (p == 0) break;
        char* end = nullptr;
        // The length is tested before the third word is read. The comma expression runs strtod
        // first and then looks at where it stopped: text left over, as in 0.5x, means that the
        // word is not a number.
        if (!integer(k + 1, &c) || k + 2 >= tok.size() || (std::strtod(tok[k + 2].c_str(), &end), *end != 0)) {
            *why = path + ": an arc is not parent, child, coefficient";
            return false;
        }
        if (p > n || c > n || c < 1) {
            *why = path + ": arc " + std::to_string(p) + " -> " + std::to_string(c) + " names a variable outside 1.." +
                   std::to_string(n);
            return false;
        }
        g->arcs.push_back({g->vars[size_t(p) - 1], g->vars[size_t(c) - 1]});
    }
    return true;
}

// graphcompare gives NaN for a ratio with a denominator of 0, such as the precision of a model
// without arcs. It is printed as NA in both the table and the file.
static std::string ratiotext(double x, const char* fmt) {
    if (std::isnan(x)) return "NA";
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, x);
    return buf;
}

// Up to ten names, quoted, in their order.
static std::string comparelist(const std::vector<std::string>& names) {
    std::string s;
    for (size_t k = 0; k < names.size() && k < 10; k++) s += (k ? ", \"" : "\"") + graphfield(names[k]) + "\"";
    if (names.size() > 10) s += ", ... (" + std::to_string(names.size()) + " in all)";
    return s.empty() ? "none" : s;
}

// Edits (insertions, deletions, substitutions) that turn a into b, up to 3.
static int32_t editdistance(const std::string& a, const std::string& b) {
    // The distance is at least the difference in length, so the full work can be skipped here. The
    // 4 just means too far, which is enough for comparehint, whose limit is 2.
    if (a.size() > b.size() + 3 || b.size() > a.size() + 3) return 4;
    // A single row stands for the whole table: before round i, row[j] is the distance between the
    // first i - 1 bytes of a and the first j of b. diag keeps the value from up and to the left,
    // which has been overwritten by the time it is needed. For rain and rein the result is 1.
    std::vector<int32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = int32_t(j);
    for (size_t i = 1; i <= a.size(); i++) {
        int32_t diag = row[0];
        row[0] = int32_t(i);
        for (size_t j = 1; j <= b.size(); j++) {
            int32_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

// The likely name meant for v among names: one that differs only in case,
// else one a slip of a key or two away.
static std::string comparehint(const std::string& v, const std::vector<std::string>& names) {
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(uint8_t(c)));
        return s;
    };
    // All names are tried for a difference in case before any is tried for a slip, so a match of
    // the first kind wins even when a near miss stands earlier in the list.
    for (const std::string& w : names)
        if (lower(w) == lower(v)) return " (\"" + graphfield(w) + "\" differs only in case: a likely mismatch)";
    // Two edits change most of a name of three bytes, so nearly any other short name would pass as
    // a slip for it.
    if (v.size() < 4) return "";
    for (const std::string& w : names)
        if (editdistance(v, w) <= 2) return " (perhaps a slip for \"" + graphfield(w) + "\")";
    return "";
}

static void compareusage(FILE* f) {
    std::fprintf(f,
                 "usage: velmor-graph compare [options] TRUTH MODEL...\n"
                 "Compares each MODEL with the graph TRUTH and prints one row per model:\n"
                 "arcs, true positives (TP: arcs of the truth, same direction), false positives\n"
                 "(FP: arcs between variables the truth does not join), false negatives (FN:\n"
                 "arcs of the truth between variables the model does not join), reversed arcs,\n"
                 "the structural Hamming distances of the DAGs (FP + FN + reversed), of the\n"
                 "skeletons (FP + FN) and of the equivalence classes (pairs marked otherwise in\n"
                 "the two classes), and the precision and recall of the skeleton and of the arcs.\n"
                 "\n"
                 "A graph is a velmor model file, an edge list (parent and child in the first\n"
                 "two fields parted by tabs, as velmor-graph writes it, or by commas; a header\n"
                 "line or none) or an adjacency matrix (nonzero for an arc from the row to the\n"
                 "column, parted by commas or blanks; the names as header and first column, as\n"
                 "header only, or none, the variables then in order), told apart by their\n"
                 "shape. Variables are names; a plain number k names variable k. A truth that\n"
                 "names a variable the models (or the names file) lack is refused.\n"
                 "\n"
                 "  --names FILE     the names of variables 1, 2, ..., one a line (default:\n"
                 "                   V1, V2, ...)\n"
                 "  -o, --tsv FILE   also write the table to FILE, tab-separated\n"
                 "  -h, --help       this text\n"
                 "\n"
                 "Exit status: 0 compared; 1 a graph that cannot be used, nothing written;\n"
                 "2 bad command line.\n");
}

// The first file is the truth, the others are models. All graphs are read first, then the held
// first rows are settled, the variables numbered and checked, and the arcs put into matrices of
// one common size for graphcompare. The result goes to out only at the very end, so a failure on
// the way prints no partial table.
int32_t graphcomparemain(int argc, char** argv, FILE* out, FILE* err) {
    std::string namesfile, tsv;
    static const tooloption opts[] = {{"", "--names", "a file name"}, {"-o", "--tsv", "a file name"}};
    toolargs args("velmor-graph", "velmor-graph compare --help", compareusage, false, opts, std::size(opts), argc,
                  argv);
    while (args.next(out, err)) (args.name == "--names" ? namesfile : tsv) = args.v;
    if (args.status >= 0) return args.status;
    const std::vector<std::string>& files = args.files;
    if (files.size() < 2) {
        compareusage(err);
        return 2;
    }
    std::string why;
    std::vector<std::string> names;
    if (!namesfile.empty()) {
        // Any number of lines: the names file says how many variables there are.
        if (!graphnames(namesfile, -1, &names, &why)) {
            std::fprintf(err, "velmor-graph: %s\n", why.c_str());
            return 1;
        }
    }
    for (const std::string& f : files)
        if (!tsv.empty() && (f == tsv || f == namesfile)) {
            std::fprintf(err, "velmor-graph: %s is an input file; choose another --tsv\n", tsv.c_str());
            return 2;
        }
    std::vector<readgraph> graphs(files.size());
    for (size_t k = 0; k < files.size(); k++)
        if (!readanygraph(files[k], names, &graphs[k], &why)) {
            std::fprintf(err, "velmor-graph: %s; nothing compared\n", why.c_str());
            return 1;
        }
    // An edge list's first line is an arc, not a header, when it names two
    // variables by number or two that the graphs have elsewhere.
    std::vector<std::string> seen = names;
    for (const readgraph& g : graphs) {
        seen.insert(seen.end(), g.vars.begin(), g.vars.end());
        for (auto& a : g.arcs) seen.push_back(a.first), seen.push_back(a.second);
    }
    auto lower = [](std::string v) {
        for (char& c : v) c = char(std::tolower(uint8_t(c)));
        return v;
    };
    std::vector<std::string> seenlower;  // so that "Rain" for "rain" is an arc to refuse
    for (const std::string& v : seen) seenlower.push_back(lower(v));
    std::sort(seen.begin(), seen.end());
    std::sort(seenlower.begin(), seenlower.end());
    auto has = [](const std::vector<std::string>& sorted, const std::string& v) {
        return std::binary_search(sorted.begin(), sorted.end(), v);
    };
    for (size_t k = 0; k < graphs.size(); k++) {
        readgraph& g = graphs[k];
        if (!g.head) continue;
        std::string a = trimmed(g.headp), b = trimmed(g.headc), pair = lower(a + "\t" + b);
        // The usual pairs of titles count as a header even if variables have those names.
        // Otherwise both fields must be numbers or both must be known names, ignoring case. A
        // first row of rain and sun is an arc when both occur elsewhere, and a first row with an
        // unknown word is dropped as a header.
        bool titles = pair == "parent\tchild" || pair == "from\tto" || pair == "source\ttarget" ||
                      pair == "cause\teffect";
        if (titles || !((isnumber(a) && isnumber(b)) || (has(seenlower, lower(a)) && has(seenlower, lower(b)))))
            continue;
        std::string what;
        std::string p = varname(a, names, &g, &what);
        std::string c = p.empty() ? "" : varname(b, names, &g, &what);
        if (c.empty()) {
            std::fprintf(err, "velmor-graph: %s:1: %s; nothing compared\n", files[k].c_str(), what.c_str());
            return 1;
        }
        // Put at the front, where it stood in the file. The variables are numbered in the order in
        // which the arcs name them, so this keeps the numbering in the file's order.
        g.arcs.insert(g.arcs.begin(), {p, c});
    }
    // Number the variables: the truth's first, then any a model adds.
    std::vector<std::string> vars;
    std::vector<std::pair<std::string, int32_t>> index;  // sorted by name
    auto find = [&](const std::string& v) {
        // The numbers stored are 0 or more, so a pair with -1 sorts before the real entry of the
        // same name, and lower_bound lands on that entry if there is one.
        auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(v, int32_t(-1)));
        return it != index.end() && it->first == v ? it->second : -1;
    };
    auto enter = [&](const std::string& v) {
        if (find(v) >= 0) return;
        // The new number is the size of vars before the name is appended, so vars[k] is the
        // variable with number k. Inserting at the lower bound keeps index sorted, which find
        // depends on.
        index.insert(std::lower_bound(index.begin(), index.end(), std::make_pair(v, int32_t(-1))),
                     {v, int32_t(vars.size())});
        vars.push_back(v);
    };
    for (const std::string& v : graphs[0].vars) enter(v);
    for (auto& a : graphs[0].arcs) enter(a.first), enter(a.second);
    for (size_t k = 1; k < graphs.size(); k++) {
        std::vector<std::string> mine = graphs[k].vars;
        for (auto& a : graphs[k].arcs) mine.push_back(a.first), mine.push_back(a.second);
        for (const std::string& v : mine) {
            // When the truth lists its whole variable set, a model may not add to it. A truth
            // given as an edge list leaves the set open, and the model's further variables are
            // simply entered.
            if (graphs[0].allvars && find(v) < 0) {
                std::fprintf(err, "velmor-graph: %s names the variable \"%s\", which %s lacks%s; nothing compared\n",
                             files[k].c_str(), graphfield(v).c_str(), files[0].c_str(),
                             namesfile.empty() ? " (--names FILE gives numbered variables their names)" : "");
                return 1;
            }
            enter(v);
        }
    }
    // A variable of the truth's arcs must be one of the models' (all of a
    // file's that lists them, else any that an edge list's arcs name), and
    // any variable of the truth one of a names file's or a matrix's.
    std::vector<std::string> theirs;  // sorted
    for (size_t k = 1; k < graphs.size(); k++) {
        theirs.insert(theirs.end(), graphs[k].vars.begin(), graphs[k].vars.end());
        for (auto& a : graphs[k].arcs) theirs.push_back(a.first), theirs.push_back(a.second);
    }
    std::sort(theirs.begin(), theirs.end());
    theirs.erase(std::unique(theirs.begin(), theirs.end()), theirs.end());
    std::vector<std::string> ends;
    for (auto& a : graphs[0].arcs) ends.push_back(a.first), ends.push_back(a.second);
    std::sort(ends.begin(), ends.end());
    bool modelsnumbered = false;
    for (size_t k = 1; k < graphs.size(); k++) modelsnumbered = modelsnumbered || graphs[k].numbered;
    std::vector<std::string> sortednames = names;
    std::sort(sortednames.begin(), sortednames.end());
    for (const std::string& v : vars) {
        // vars also holds variables that only the models brought in, and those are not the truth's
        // to answer for. They can occur only when the truth is an edge list, where the truth's own
        // variables are exactly the ends of its arcs.
        if (!has(ends, v) && !graphs[0].allvars) continue;
        // Tells whether the name may stem from a plain number, such as V12 from 12, so that the
        // message can speak of variable 12 in place of a name that the file does not contain.
        bool bynumber = graphs[0].numbered && v.size() > 1 && v[0] == 'V' && isnumber(v.substr(1));
        const std::vector<std::string>* list = nullptr;  // the variables v is missing from, in their order
        std::string lacker;
        bool numbered = false;
        // With a names file, that file alone decides. Without one, the models that list all their
        // variables are asked in turn and the first that lacks v is reported; the arcs of edge
        // lists are consulted last.
        if (!names.empty()) {
            if (!has(sortednames, v)) list = &names, lacker = "the names file " + namesfile;
        } else {
            for (size_t k = 1; k < graphs.size() && !list; k++)
                if (graphs[k].allvars && std::find(graphs[k].vars.begin(), graphs[k].vars.end(), v) == graphs[k].vars.end())
                    list = &graphs[k].vars, lacker = files[k], numbered = graphs[k].numbered;
            // numbered edge lists leave out the variables without arcs, names that do not match
            if (!list && has(ends, v) && !has(theirs, v) && !(bynumber && modelsnumbered))
                list = &theirs;
        }
        if (!list) continue;
        std::string msg;
        // Comparing the pointer tells which case set list: theirs means that no model names v,
        // while any other list belongs to the single file named in lacker.
        bool any = list == &theirs;
        if (bynumber)
            msg = files[0] + " numbers its variables, and " + (any ? "no model has" : lacker + " has no") +
                  " variable " + v.substr(1);
        else
            msg = files[0] + " names the variable \"" + graphfield(v) + "\", which " +
                  (any ? "no model has" : lacker + " lacks");
        msg += comparehint(v, *list);
        msg += any ? "; the models' arcs name " : "; its variables: ";
        msg += comparelist(*list);
        if (bynumber || numbered) msg += " (--names FILE gives numbered variables their names)";
        else if (any) msg += " (an edge list names only variables with arcs: --names FILE lists them all)";
        std::fprintf(err, "velmor-graph: %s; nothing compared\n", msg.c_str());
        return 1;
    }
    int32_t n = int32_t(vars.size());
    // One matrix of n * n bytes for each graph, over the common numbering, so 1000 variables take
    // about 1 MB a graph. A variable that a graph does not mention simply has an empty row and
    // column there.
    std::vector<std::vector<uint8_t>> dense(graphs.size(), std::vector<uint8_t>(size_t(n) * size_t(n), 0));
    for (size_t k = 0; k < graphs.size(); k++)
        for (auto& a : graphs[k].arcs) {
            int32_t p = find(a.first), c = find(a.second);
            if (p == c) {
                std::fprintf(err, "velmor-graph: %s has the arc %s -> %s; nothing compared\n", files[k].c_str(),
                             graphfield(a.first).c_str(), graphfield(a.first).c_str());
                return 1;
            }
            // An arc listed twice just sets the same byte again. This removes repeats before
            // graphcompare, whose equivalence classes cannot be found from a list with repeated
            // arcs.
            dense[k][size_t(p) * size_t(n) + size_t(c)] = 1;
        }
    std::vector<graphcmp> res;
    for (size_t k = 1; k < graphs.size(); k++) res.push_back(graphcompare(n, dense[0], dense[k]));
    // A class distance of -1 says that one of the two graphs has a cycle, but not which. An empty
    // cpdag of the truth shows that it is the truth, and then no row would have a class distance.
    // The first result is enough to look at, since the truth is the same for all of them.
    if (!res.empty() && res[0].cpdagshd < 0 && cpdag(n, dense[0]).empty()) {
        std::fprintf(err, "velmor-graph: %s has a cycle: it is no DAG to compare with; nothing compared\n",
                     files[0].c_str());
        return 1;
    }
    std::string table = "model\tarcs\ttp\tfp\tfn\treversed\tshd\tskelshd\tcpdagshd\tskelprec\tskelrec\tarcprec\tarcrec\n";
    size_t w = 5;
    for (size_t k = 1; k < files.size(); k++) w = std::max(w, files[k].size());
    std::string text;
    char buf[400];
    // Counted in the matrix and not in the list of arcs, so that repeated arcs count once, as they
    // do in graphcompare.
    int32_t ntrue = int32_t(std::count(dense[0].begin(), dense[0].end(), uint8_t(1)));
    std::snprintf(buf, sizeof buf, "truth %s: %d arcs over %d variables\n", files[0].c_str(), ntrue, n);
    text += buf;
    std::snprintf(buf, sizeof buf, "%-*s %5s %5s %5s %5s %5s %5s %5s %5s %9s %8s %8s %7s\n", int(w), "model", "arcs",
                  "TP", "FP", "FN", "rev", "SHD", "skel", "CPDAG", "skelprec", "skelrec", "arcprec", "arcrec");
    text += buf;
    for (size_t k = 0; k < res.size(); k++) {
        const graphcmp& r = res[k];
        const std::string& name = files[k + 1];
        std::string cp = r.cpdagshd < 0 ? "NA" : std::to_string(r.cpdagshd);
        std::snprintf(buf, sizeof buf, "%-*s %5d %5d %5d %5d %5d %5d %5d %5s %9s %8s %8s %7s\n", int(w), name.c_str(),
                      r.arcs, r.tp, r.fp, r.fn, r.rev, r.shd, r.skelshd, cp.c_str(),
                      ratiotext(r.skelprec, "%.3f").c_str(), ratiotext(r.skelrec, "%.3f").c_str(),
                      ratiotext(r.arcprec, "%.3f").c_str(), ratiotext(r.arcrec, "%.3f").c_str());
        text += buf;
        // The row is built for the file alongside the one for the screen, with ratios to six
        // decimals instead of three. The name goes through graphfield so that a tab in a path
        // cannot add a column.
        table += graphfield(name);
        for (int32_t v : {r.arcs, r.tp, r.fp, r.fn, r.rev, r.shd, r.skelshd}) table += "\t" + std::to_string(v);
        table += "\t" + cp;
        for (double v : {r.skelprec, r.skelrec, r.arcprec, r.arcrec}) table += "\t" + ratiotext(v, "%.6f");
        table += "\n";
        // A model with a cycle is still compared: its row keeps the counts and ratios, and only
        // the class distance is NA. The exit status stays 0.
        if (r.cpdagshd < 0)
            std::fprintf(err, "velmor-graph: %s has a cycle: it has no equivalence class (CPDAG SHD NA)\n",
                         name.c_str());
    }
    // The file is written before the table is printed, so a failed write ends with status 1 and no
    // table on out.
    if (!tsv.empty()) {
        std::string tmp = csvtemp(tsv, table, &why);
        if (tmp.empty() || std::rename(tmp.c_str(), tsv.c_str()) != 0) {
            // A temporary file that exists means that the rename failed, so the reason comes from
            // errno, read before unlink can change it. Otherwise csvtemp has already put its own
            // reason in why.
            if (!tmp.empty()) {
                why = std::strerror(errno);
                unlink(tmp.c_str());
            }
            std::fprintf(err, "velmor-graph: cannot write %s: %s\n", tsv.c_str(), why.c_str());
            return 1;
        }
    }
    std::fputs(text.c_str(), out);
    return 0;
}

}  // namespace velmor

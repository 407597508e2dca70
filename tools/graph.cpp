// tools/graph.cpp: velmor-graph's models, files and program.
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

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../base/shared.h"
#include "../model/data.h"
#include "../model/nodecost.h"
#include "../network/links.h"
#include "../reduction/simplify.h"
#include "../sampler/random.h"
#include "../sampler/start.h"
#include "../savefile/savefile.h"
#include "../store/keep.h"
#include "../store/tally.h"
#include "csv.h"  // csvswapext and csvtemp, shared with velmor-csv
#include "run.h"

namespace velmor {

// Reads the model from the core's globals, so the caller must first have loaded it with fromkeep
// and, for a final model, simplified it.
graphmodel graphtake(const std::string& tag, const std::string& title) {
    recalcnodes();  // fresh significant parents, as the report has them
    // The arc count and cost are copied now, because graphcollect loads the next model into the
    // same globals.
    graphmodel g{tag, title, narcs, tcost, {}};
    // Going through the children in order, and through each one's parents as stored, fixes the
    // order of the arcs in both output formats.
    for (int32_t i = 0; i < nv; i++) {
        const noderec* node = nodes[i];
        for (int32_t m = 0; m < node->nparents; m++) {
            int32_t p = node->parents[m];
            // An arc is significant when its parent is also in the node's sigparents; graphdot
            // draws the others dashed.
            bool sig = false;
            for (int32_t s = 0; s < node->nsig; s++)
                if (node->sigparents[s] == p) sig = true;
            // linkhist[p][i] is the number of sampling steps with the arc from p to i. With 250 of
            // 1000 steps the arc gets 25.0. Multiplying by 100.0 first makes the division a
            // floating one.
            g.arcs.push_back({p, i, linkhist[p][i] * 100.0 / samplesteps, sig});
        }
    }
    return g;
}

// Loads one model after another into the core and takes a copy of each, so the core is left
// holding the arc-frequency model. The restore must have succeeded before this is called.
std::vector<graphmodel> graphcollect() {
    std::vector<graphmodel> all;
    char buf[160];
    for (int32_t k = 1; k <= numinorder; k++) {
        // Ranks run from 1 in titles and tags, while keeporder is indexed from 0 and yields the
        // entry to load.
        int32_t e = keeporder[k - 1];
        source = 'n';
        sourcek = k;
        fromkeep(e);
        // Only the final models are simplified; the two models after the loop are taken as they
        // were stored.
        simplify(1);
        // A negative acccount is no usable count, so the title then leaves out the posterior. A
        // count of 120 in 1000 steps reads "12.00%".
        if (keep[e].acccount >= 0)
            std::snprintf(buf, sizeof buf, "final model %d of %d, MML posterior %.2f%%", k, numinorder,
                          100.0 * keep[e].acccount / samplesteps);
        else
            std::snprintf(buf, sizeof buf, "final model %d of %d", k, numinorder);
        // The tag becomes part of the file names, as in PREFIX-final1.dot, and the name of the
        // digraph, so it must differ for each model.
        all.push_back(graphtake("final" + std::to_string(k), buf));
    }
    source = 'p';
    // Entries 50 and 51 are loaded by fixed number, not through keeporder.
    fromkeep(50);
    all.push_back(graphtake("best", "most probable single model"));
    source = 'a';
    fromkeep(51);
    all.push_back(graphtake("arcfreq", "arc-frequency model"));
    return all;
}

// Used for the DOT labels and the edge lists alike, so both show the same rounding: 33.333 becomes
// "33.3".
std::string graphpercent(double p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", p);
    return buf;
}

// Valid UTF-8 passes unchanged and each byte that does not fit becomes '?', so a name in another
// encoding still yields a file that Graphviz can read as UTF-8.
std::string graphutf8(const std::string& s) {
    std::string t;
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        uint8_t c = uint8_t(s[i]);
        // The leading bits give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
        // continuation byte without a lead, such as 0x80, gets 0 and is refused.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the string fails here, before the loop below would look
        // past the end.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; k++) ok = (uint8_t(s[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
            // Each further byte adds six bits: 0xC3 0xA9 gives 3 * 64 + 0x29 = 0xE9. The pair 0xC0
            // 0xAF would give 0x2F, which is below 0x80 and so is refused as overlong.
            for (size_t k = 1; k < len; k++) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3Fu);
            uint32_t least = len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u;
            ok = cp >= least && cp <= 0x10FFFFu && (cp < 0xD800u || cp > 0xDFFFu);
        }
        if (ok) {
            t.append(s, i, len);
            i += len;
        } else {
            // Only one byte is passed over, so reading resumes at the very next one and a valid
            // character after a stray byte survives.
            t.push_back('?');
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
        // The cast matters where char is signed: without it the bytes of a multibyte character
        // would be negative, fall below 0x20 and turn into spaces.
        t.push_back(uint8_t(c) < 0x20 || c == 0x7F ? ' ' : c);
    }
    return t + "\"";
}

// Tabs and line breaks would add columns or rows to the edge list, so each becomes one space.
// Nothing is escaped, and other bytes stay as they are.
std::string graphfield(const std::string& s) {
    std::string t = s;
    for (char& c : t)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return t;
}

std::string graphdot(const graphmodel& g, const std::vector<std::string>& names, const std::string& about,
                            int32_t steps) {
    char buf[200];
    // Only numbers go through the fixed buffer; the data file's name and the title are joined as
    // strings, so they are not cut.
    std::snprintf(buf, sizeof buf, "%d arcs, RawCost %.2f; arc labels: %% of the %d sampling steps with the arc", g.narcs, g.tcost,
                  steps);
    // Joins two quoted strings into one. The first loses its closing quote and the second its
    // opening one, and the \n between them is added after quoting because graphquote would double
    // its backslash.
    std::string caption = graphquote(about + ": " + g.title);
    caption.pop_back();  // the caption goes on with a second line
    caption += "\\n" + graphquote(buf).substr(1);
    std::string s = "// velmor-graph: " + graphutf8(about) + ", " + g.title + "\n";
    s += "// Each arc is labelled with the percentage of sampling steps in which it was\n"
         "// present; a dashed arc is not significant.\n";
    // The tag needs no escaping, being built by graphcollect from fixed words and a number.
    s += "digraph \"" + g.tag + "\" {\n";
    s += "  label=" + caption + ";\n  labelloc=t;\n";
    // Nodes are identified as v1, v2 and so on, with the name only as a label, so two variables of
    // the same name stay two nodes. A variable without arcs is drawn too.
    for (size_t v = 0; v < names.size(); v++)
        s += "  v" + std::to_string(v + 1) + " [label=" + graphquote(names[v]) + "];\n";
    for (const grapharc& a : g.arcs) {
        // Variables are numbered from 0 in the arcs, hence the + 1 to match the node identifiers
        // above.
        s += "  v" + std::to_string(a.parent + 1) + " -> v" + std::to_string(a.child + 1) + " [label=\"" +
             graphpercent(a.percent) + "%\"";
        if (!a.sig) s += ", style=dashed";
        s += "];\n";
    }
    return s + "}\n";
}

// names must hold an entry for every variable an arc refers to; graphmain ensures this by filling
// it with nv names. Significance is not part of this format.
std::string graphedges(const graphmodel& g, const std::vector<std::string>& names) {
    std::string s = "parent\tchild\tpercent\n";
    for (const grapharc& a : g.arcs)
        s += graphfield(names[size_t(a.parent)]) + "\t" + graphfield(names[size_t(a.child)]) + "\t" +
             graphpercent(a.percent) + "\n";
    return s;
}

bool graphnames(const std::string& path, int32_t n, std::vector<std::string>* names, std::string* err) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *err = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        *err = "cannot read " + path;
        return false;
    }
    names->clear();
    // A line break at the very end adds no name: "a\nb" and "a\nb\n" both give two. An empty line
    // in between does count, so "a\n\nb" gives three.
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(b, e - b);
        // Drops the CR of a CRLF ending, which would otherwise become part of the name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names->push_back(line);
        b = e + 1;
    }
    // A name belongs to a variable only by its position, so a different count means the two files
    // do not match. On this failure *names keeps what was read.
    if (int64_t(names->size()) != int64_t(n)) {
        *err = path + " has " + std::to_string(names->size()) + " names, the data file " + std::to_string(n) +
               " variables";
        return false;
    }
    for (size_t v = 0; v < names->size(); v++)
        if ((*names)[v].empty()) (*names)[v].append("V").append(std::to_string(v + 1));
    return true;
}

// args[0] is the program to run. True only when it ended by itself with status 0; otherwise *why
// holds a reason for the caller's message.
bool graphrun(const std::vector<std::string>& args, std::string* why) {
    int st = toolspawn(args, "", -1, -1, 2, why);
    if (st < 0) return false;
    // st is a wait status, not an exit code, and has to be taken apart with the W macros.
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return true;
    // 127 is the usual status when a program could not be started, so it gets its own wording.
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) *why = "cannot run " + args[0];
    else if (WIFEXITED(st)) *why = args[0] + " failed with exit status " + std::to_string(WEXITSTATUS(st));
    else *why = args[0] + " was stopped by signal " + std::to_string(WTERMSIG(st));
    return false;
}

void graphquotecore(FILE* err, const std::string& text) { toolquote(err, "velmor-graph", text); }

void graphatexit() {
    // Output still held when the process exits means the core called exit in the middle of its
    // work. For this to hold, graphmain must pair each toolmute with a toolunmute before it
    // returns, or an ordinary exit would print this message.
    if (!toolheld()) return;
    std::string text = toolunmute();
    graphquotecore(stderr, text);
    std::fprintf(stderr, "velmor-graph: velmor stopped on a failed internal check; nothing written\n");
}

// Returns the data file name stored in the savefile, or "" when the file cannot be read, starts
// differently or has no complete name. It only serves to explain a refused restore.
std::string graphsavedfor(const std::string& save) {
    // The text is 21 characters long with its line break; the comparison below leaves out the
    // terminating zero, which is not part of what is matched.
    static const char header[] = "Causal net savefile:\n";
    FILE* f = std::fopen(save.c_str(), "rb");
    if (!f) return "";
    // Room for the header, a name of maxname characters and the zero that ends it.
    char buf[21 + maxname + 1];
    size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // The length is tested first so that memcmp does not compare bytes that fread left unset.
    if (got <= 21 || std::memcmp(buf, header, 21) != 0) return "";
    size_t end = 21;
    while (end < got && buf[end] != 0) end++;
    // Without a zero among the bytes read the name is incomplete, and none is returned.
    return end < got ? std::string(buf + 21, end - 21) : "";
}

static void graphusage(FILE* f) {
    std::fprintf(f,
                 "usage: velmor-graph [options] DATAFILE SAVEFILE\n"
                 "Restores SAVEFILE, written by velmor's command > after sampling on DATAFILE,\n"
                 "and writes every final model (simplified, as velmor's command n shows it),\n"
                 "the most probable single model (m 0) and the arc-frequency model (m -1):\n"
                 "\n"
                 "  PREFIX-final1.dot .. PREFIX-finalN.dot, PREFIX-best.dot, PREFIX-arcfreq.dot\n"
                 "      Graphviz graphs; each arc is labelled with its posterior, the percentage\n"
                 "      of sampling steps in which it was present (as command h prints it), and\n"
                 "      drawn dashed when it is not significant\n"
                 "  PREFIX-final1.tsv .. PREFIX-arcfreq.tsv\n"
                 "      edge lists: the line \"parent<TAB>child<TAB>percent\", then one arc a\n"
                 "      line, by child and then parent, as velmor's full report lists them\n"
                 "\n"
                 "  -o, --prefix PREFIX  start of the output names (default: SAVEFILE without\n"
                 "                       its extension)\n"
                 "  --names FILE         variable names, one a line in variable order (default:\n"
                 "                       DATAFILE with the extension .names, as velmor-csv\n"
                 "                       writes it, when it exists; otherwise V1, V2, ...)\n"
                 "  --no-names           call the variables V1, V2, ... in any case\n"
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

// Runs in a fixed order: arguments, data file, restore, names, models, temporary files, renames.
// The restore works on the variables startdata has read, and no output path changes before the
// last step.
int32_t graphmain(int argc, char** argv, FILE* out, FILE* err) {
    std::string prefix, namesfile;
    bool nonames = false, options = true, svg = false, png = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the value from "--names=v.txt" or from the argument after "--names", moving i past
        // it. It returns false when the option is the last argument; a following argument is taken
        // even if it starts with a dash.
        auto value = [&](const char* opt, std::string* v) {
            std::string eq = std::string(opt) + "=";
            if (a.compare(0, eq.size(), eq) == 0) *v = a.substr(eq.size());
            else if (i + 1 < argc) *v = argv[++i];
            else return false;
            return true;
        };
        // The "=" is part of the comparison, so "--names=x" matches --names but "--namesx" does
        // not.
        auto is = [&](const char* opt) { return a == opt || a.compare(0, std::strlen(opt) + 1, std::string(opt) + "=") == 0; };
        // A lone "-" counts as a file name, as does everything after "--".
        if (!options || a.size() < 2 || a[0] != '-') {
            files.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "-h" || a == "--help") {
            graphusage(out);
            return 0;
        } else if (a == "--version") {
            std::fprintf(out, "velmor-graph %s\n", VELMOR_VERSION);
            return 0;
        } else if (a == "--no-names") {
            nonames = true;
        } else if (a == "-o" || is("--prefix")) {
            // An empty prefix is refused because further down an empty one means that none was
            // given.
            if (!value(a == "-o" ? "-o" : "--prefix", &prefix) || prefix.empty()) {
                std::fprintf(err, "velmor-graph: %s needs a file name prefix\n", a == "-o" ? "-o" : "--prefix");
                return 2;
            }
        } else if (is("--names")) {
            if (!value("--names", &namesfile) || namesfile.empty()) {
                std::fprintf(err, "velmor-graph: --names needs a file name\n");
                return 2;
            }
        } else if (is("--render")) {
            std::string v;
            // A missing format becomes an empty one and is refused by the same message as an
            // unknown one.
            if (!value("--render", &v)) v = "";
            if (v == "svg") svg = true;
            else if (v == "png") png = true;
            else {
                std::fprintf(err, "velmor-graph: --render takes svg or png, not \"%s\"\n", v.c_str());
                return 2;
            }
        } else {
            std::fprintf(err, "velmor-graph: unknown option %s (velmor-graph --help lists them)\n", a.c_str());
            return 2;
        }
    }
    if (files.size() != 2) {
        graphusage(err);
        return 2;
    }
    if (nonames && !namesfile.empty()) {
        std::fprintf(err, "velmor-graph: --names and --no-names exclude each other\n");
        return 2;
    }
    const std::string& data = files[0];
    const std::string& save = files[1];
    // Without -o, the savefile "run.sav" leads to run-final1.dot and so on, in the savefile's
    // folder.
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

    static bool hooked = false;
    // The static flag keeps a second call of graphmain in one process from registering the handler
    // again.
    if (!hooked) std::atexit(graphatexit);
    hooked = true;
    toolmute();
    int32_t bad = startdata(data);
    if (bad) {
        graphquotecore(err, toolunmute());
        std::fprintf(err, "velmor-graph: cannot use the data file %s; nothing written\n", data.c_str());
        return 1;
    }
    // After a successful start the held messages are thrown away; they are shown only on failure.
    toolunmute();

    toolmute();
    int32_t restored = restorefrom(save);
    std::string said = toolunmute();
    if (!restored) {
        // The first line only says which file is being restored.
        size_t eol = said.find('\n');
        graphquotecore(err, eol == std::string::npos ? said : said.substr(eol + 1));
        std::string was = graphsavedfor(save);
        // The hint is given only when the stored name differs; with equal names the restore failed
        // for another reason, which the core's own messages above have to explain.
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
    // A names file is looked for only when neither option settles the matter, and a data file that
    // itself ends in .names is not taken for its own names.
    if (namesfile.empty() && !nonames && guess != data && stat(guess.c_str(), &st) == 0) {
        namesfile = guess;
        // Remembered so that a failure can mention the options that avoid a file the user did not
        // ask for.
        guessed = true;
    }
    if (!namesfile.empty()) {
        if (!graphnames(namesfile, nv, &names, &why)) {
            std::fprintf(err, "velmor-graph: %s%s; nothing written\n", why.c_str(),
                         guessed ? " (--names FILE names another, --no-names uses V1, V2, ...)" : "");
            return 1;
        }
    } else {
        for (int32_t v = 1; v <= nv; v++) names.push_back("V" + std::to_string(v));
    }

    toolmute();
    // The core prints while models are loaded and simplified, so its output is held during this
    // call. It is released before any file is written, which also keeps graphatexit silent from
    // then on.
    std::vector<graphmodel> models = graphcollect();
    toolunmute();

    // Every output goes to a temporary file first and is renamed into place
    // once all of them, drawings included, are complete.
    struct output {
        std::string path, tmp;
    };
    std::vector<output> outs;
    // The report lines wait here until the renames have succeeded, so standard output does not
    // claim files that are not there.
    std::vector<std::string> lines;
    // Valid only before the first rename: it removes the temporary files by name and leaves the
    // final paths alone.
    auto undo = [&]() {
        for (const output& o : outs) unlink(o.tmp.c_str());
    };
    auto add = [&](const std::string& path, const std::string& text) {
        struct stat o;
        // A rename would put a plain file in the place of a device or another special file, so an
        // existing path must be a regular file. stat follows links, so a link to a regular file is
        // accepted.
        if (stat(path.c_str(), &o) == 0 && !S_ISREG(o.st_mode)) {
            why = "it exists and is not a file";
            return false;
        }
        // Inputs are recognised by path and by device and inode, so a link or another spelling is
        // caught too. namesfile is empty when names are generated, and is then passed over.
        const std::string* ins[] = {&data, &save, &namesfile};
        for (const std::string* in : ins)
            if (!in->empty() && (path == *in || (stat(in->c_str(), &st) == 0 && stat(path.c_str(), &o) == 0 &&
                                                 st.st_dev == o.st_dev && st.st_ino == o.st_ino))) {
                why = "it is an input file; choose another --prefix";
                return false;
            }
        std::string tmp = csvtemp(path, text, &why);
        if (tmp.empty()) return false;
        // Recorded as soon as the file exists, so undo also removes a drawing whose dot run fails
        // afterwards.
        outs.push_back({path, tmp});
        return true;
    };
    std::string about = "data " + data;
    for (const graphmodel& g : models) {
        std::string base = prefix + "-" + g.tag;
        std::string line = "wrote";
        size_t dotout = outs.size();  // this model's .dot, the input of its drawings
        // .dot must stay first: outs[dotout] is taken to be this model's graph when the drawings
        // are made.
        std::vector<std::string> kinds = {".dot", ".tsv"};
        if (svg) kinds.push_back(".svg");
        if (png) kinds.push_back(".png");
        for (const std::string& kind : kinds) {
            std::string path = base + kind;
            bool ok;
            if (kind == ".dot") ok = add(path, graphdot(g, names, about, samplesteps));
            else if (kind == ".tsv") ok = add(path, graphedges(g, names));
            else {
                // The empty file reserves a temporary name, which dot then fills through -o.
                ok = add(path, "");
                // For ".svg" the option becomes "-Tsvg". It is needed because the temporary output
                // name does not end in the format's extension. The input is the .dot under its
                // temporary name, as nothing has been renamed yet.
                if (ok) ok = graphrun({"dot", "-T" + kind.substr(1), "-o", outs.back().tmp, outs[dotout].tmp}, &why);
            }
            if (!ok) {
                // One failure gives up the files of all models, not just those of the current one.
                undo();
                std::fprintf(err, "velmor-graph: cannot write %s: %s; nothing written\n", path.c_str(),
                             why.c_str());
                return 1;
            }
            line += " " + path;
        }
        lines.push_back(line + " (" + g.title + ", " + std::to_string(g.arcs.size()) + " arcs)");
    }
    for (size_t k = 0; k < outs.size(); k++) {
        if (std::rename(outs[k].tmp.c_str(), outs[k].path.c_str()) != 0) {
            std::fprintf(err, "velmor-graph: cannot write %s: %s\n", outs[k].path.c_str(), std::strerror(errno));
            // When rename k fails, files 0 to k - 1 already bear their final names and are removed
            // by path; those from k on still have their temporary names and are removed by tmp.
            for (size_t j = 0; j < k; j++) unlink(outs[j].path.c_str());
            for (size_t j = k; j < outs.size(); j++) unlink(outs[j].tmp.c_str());
            return 1;
        }
    }
    for (const std::string& l : lines) std::fprintf(out, "%s\n", l.c_str());
    return 0;
}

}  // namespace velmor

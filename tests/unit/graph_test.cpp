/*
 * Checks velmor-graph at three depths: its text functions on hand-made models, its core calls on a
 * restored savefile, and the whole program on scratch files. The text tests build a graphmodel
 * directly and compare the DOT and edge-list strings. The model tests load data, initialise and
 * restore a savefile in that order, then hold the collected models against what the core itself
 * prints. The program tests go through graphrunmain, which hands back exit status, standard output
 * and standard error, and then look at the files left in the folder. The core keeps its state in
 * globals such as nv, numinorder and source, so a test has to load what it needs before reading
 * them.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/state.h"
#include "console/search.h"
#include "model/data.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/simplify.h"
#include "startup/start.h"
#include "sampler/random.h"
#include "reports/printit.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "support/brute.h"
#include "tools/csv/csv.h"
#include "tools/graph/graph.h"
#include "tools/lib/run.h"
#include "base/shared.h"

using namespace velmor;

// Restored from tests/ (the working directory of the unit tests), where the
// savefile's data file name was typed.
const char* const savedata = "data/sv_chain4.txt";
// The savefile is bound to the data file name as a string: the refusal test further down reaches
// the same file as ./data/sv_chain4.txt and is turned away. Changing savedata therefore needs a
// savefile made under the new name.
const char* const savefile = "data/sv_chain4.sav";

// The names carry a quote, a backslash followed by n, a tab, two-byte UTF-8 characters and a lone
// Latin-1 byte. DOT output has to escape the first two, turn the tab into a blank and replace the
// bad byte by a question mark. The edge list also turns the tab into a blank but passes the other
// bytes through.
TEST(GraphText, DotAndEdgeList) {
    graphmodel g{"final2", "final model 2 of 3, MML posterior 15.71%", 2, 1186.334, {}};
    // The share is 200 of 300 steps, 66.666..., which both outputs round to 66.7. Arcs hold
    // zero-based variables, so 0 and 2 come out as v1 and v3.
    g.arcs.push_back({0, 2, 200 * 100.0 / 300, true});
    g.arcs.push_back({1, 2, 0.0, false});
    // The literal is broken before the letter e because a hex escape takes as many hex digits as
    // follow; without the break, 9F and e would be read as one escape.
    std::vector<std::string> names = {"say \"hi\"", "a\\nb\tc", "gr\xC3\xB6\xC3\x9F" "e \xF6"};
    EXPECT_EQ(graphdot(g, names, "data d.txt", 300),
              "// velmor-graph: data d.txt, final model 2 of 3, MML posterior 15.71%\n"
              "// Each arc is labelled with the percentage of sampling steps in which it was\n"
              "// present; a dashed arc is not significant.\n"
              "digraph \"final2\" {\n"
              "  label=\"data d.txt: final model 2 of 3, MML posterior 15.71%\\n2 arcs, RawCost 1186.33; "
              "arc labels: % of the 300 sampling steps with the arc\";\n"
              "  labelloc=t;\n"
              "  v1 [label=\"say \\\"hi\\\"\"];\n"
              "  v2 [label=\"a\\\\nb c\"];\n"
              "  v3 [label=\"gr\xC3\xB6\xC3\x9F" "e ?\"];\n"
              "  v1 -> v3 [label=\"66.7%\"];\n"
              "  v2 -> v3 [label=\"0.0%\", style=dashed];\n"
              "}\n");
    // The last column is 1 although graphclass was not called: an arc counts as compelled until
    // the class has been worked out.
    EXPECT_EQ(graphedges(g, names),
              "parent\tchild\tpercent\tcompelled\n"
              "say \"hi\"\tgr\xC3\xB6\xC3\x9F" "e \xF6\t66.7\t1\n"
              "a\\nb c\tgr\xC3\xB6\xC3\x9F" "e \xF6\t0.0\t1\n");
}

// A chain a -> b -> c: neither arc is compelled, and b -> c was sampled about
// as often the other way.
TEST(GraphText, MarksTheClass) {
    graphmodel g{"final1", "final model 1 of 1", 2, 10.0, {}};
    g.arcs.push_back({0, 1, 60.0, true});
    g.arcs.push_back({1, 2, 45.0, true});
    // The tilde mark is set by hand here; it puts the ~ after 45.0% and has no column in the edge
    // list.
    g.arcs[1].tilde = true;
    // The second argument is the number of variables. The call changes the arcs in place, clearing
    // compelled on those that can be turned round without leaving the equivalence class, so it has
    // to come before the drawing calls.
    graphclass(&g, 3);
    EXPECT_FALSE(g.arcs[0].compelled);
    EXPECT_FALSE(g.arcs[1].compelled);
    std::vector<std::string> names = {"a", "b", "c"};
    std::string dot = graphdot(g, names, "data d.txt", 100);
    EXPECT_NE(dot.find("\\nopen arrowhead: direction not compelled, either way in the equivalence class; ~: sampled "
                       "about as often either way\";\n"),
              std::string::npos)
        << dot;
    EXPECT_NE(dot.find("  v1 -> v2 [label=\"60.0%\", arrowhead=empty];\n  v2 -> v3 [label=\"45.0% ~\", arrowhead=empty];\n"),
              std::string::npos)
        << dot;
    EXPECT_EQ(graphedges(g, names), "parent\tchild\tpercent\tcompelled\na\tb\t60.0\t0\nb\tc\t45.0\t0\n");

    // The class: lines labelled with the steps that joined the pair either way.
    std::vector<int32_t> rows = {0, 60, 0, 20, 0, 45, 0, 40, 0};
    // One flat 3 by 3 table seen as row pointers, parent first and child second. The pair 1-2 adds
    // 60 and 20 to give 80 of 100 steps, and the pair 2-3 adds 45 and 40 to give 85, which are the
    // labels expected of the undirected lines.
    int32_t* hist[3] = {&rows[0], &rows[3], &rows[6]};
    std::string cls = graphclassdot(g, names, "data d.txt", 100, hist);
    EXPECT_NE(cls.find("digraph \"final1-class\""), std::string::npos);
    EXPECT_NE(cls.find("  v1 -> v2 [label=\"80.0%\", dir=none];\n  v2 -> v3 [label=\"85.0%\", dir=none];\n"),
              std::string::npos)
        << cls;
    // A collider's arcs are compelled and drawn as arrows.
    graphmodel v{"best", "b", 2, 1.0, {{0, 2, 70.0, true}, {1, 2, 30.0, false}}};
    graphclass(&v, 3);
    EXPECT_TRUE(v.arcs[0].compelled && v.arcs[1].compelled);
    // A compelled arc keeps its own percentage in the class drawing: hist holds zero for these
    // pairs, yet the labels are 70.0% and 30.0%. The second arc is not significant, and the class
    // drawing still gives it no dashed style.
    EXPECT_NE(graphclassdot(v, names, "d", 100, hist).find("  v1 -> v3 [label=\"70.0%\"];\n  v2 -> v3 [label=\"30.0%\"];\n"),
              std::string::npos);
    // The legend on open arrowheads belongs only to a drawing that has such an arc, and here both
    // arcs are compelled.
    EXPECT_EQ(graphdot(v, names, "d", 100).find("open arrowhead"), std::string::npos);
}

// Bad input is replaced byte by byte, one question mark for each byte that is not part of a valid
// sequence. A three-byte surrogate thus gives three marks, and the length in bytes does not
// change.
TEST(GraphText, KeepsOnlyWellFormedUtf8) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ascii and two to four bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"latin-1 byte", "caf\xE9!", "caf?!"},
        {"sequence cut by the end", "x\xE2\x82", "x??"},
        {"lone continuation byte", "\x80y", "?y"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    // In the Latin-1 case, E9 would open a three-byte sequence, but the exclamation mark after it
    // is no continuation byte. Only E9 is replaced, and the mark that follows has to survive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(graphutf8(c.in), c.out);
    }
}

// Gives each test a fresh folder under /tmp, with its path in dir, and empties it afterwards. The
// aliases GraphNames and GraphProgram reuse it under other suite names, so test output tells the
// groups apart.
class GraphScratch : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/vgraphXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string bin = dir + "/bin";
        struct stat st;
        if (stat(bin.c_str(), &st) == 0) {
            for (const std::string& n : listing(bin)) unlink((bin + "/" + n).c_str());
            rmdir(bin.c_str());
        }
        // std::remove also deletes an empty folder, which clears the h-best.dot folder that one of
        // the tests makes; bin has files in it and is therefore emptied separately first.
        for (const std::string& n : listing(dir)) std::remove((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
};

using GraphNames = GraphScratch;

// Covers what a names file may look like for three variables: either line ending, a last line
// without an end, and an empty line, which keeps its place and gets the default name V2. A wrong
// count is refused, and the message starts with the path.
TEST_F(GraphNames, OneNameALine) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::string> names;
        std::string err;  // after the path
    } cases[] = {
        {"LF", "a\nb c\nd\n", true, {"a", "b c", "d"}, ""},
        {"CRLF, no last line end", "a\r\nb\r\nd", true, {"a", "b", "d"}, ""},
        {"empty line", "a\n\nd\n", true, {"a", "V2", "d"}, ""},
        {"too few", "a\nb\n", false, {}, " has 2 names, the data file 3 variables"},
        {"too many", "a\nb\nc\nd\n", false, {}, " has 4 names, the data file 3 variables"},
    };
    std::string path = dir + "/n.names";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spill(path, c.text);
        std::vector<std::string> names;
        std::string err;
        // The names are compared only on success and the message only on failure, so nothing is
        // asked here about the other output in either case.
        EXPECT_EQ(graphnames(path, 3, &names, &err), c.ok);
        if (c.ok) EXPECT_EQ(names, c.names);
        else EXPECT_EQ(err, path + c.err);
    }
    std::vector<std::string> names;
    std::string err;
    EXPECT_FALSE(graphnames(dir + "/none", 3, &names, &err));
    EXPECT_EQ(err, "cannot read " + dir + "/none: No such file or directory");
}

// The arcs of each model as the full report lists them: (parent, child, '?')
// per parent of each "V" row, '?' marking a parent that is not significant.
static std::vector<std::string> reportarcs() {
    // printit writes the report of whichever model the core currently holds, so the caller has to
    // load or build one first. The text is caught and parsed; nothing reaches the test's own
    // output.
    std::string text = captured([] { printit('f'); });
    std::vector<std::string> arcs;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        std::string line = text.substr(b, e - b);
        b = e + 1;
        int child = 0;
        // The marker is nine characters long: six blanks, then the arrow and a blank. The child's
        // number stands between the leading V and the marker, and the first parent starts at arrow
        // + 9. Lines without both parts are skipped.
        size_t arrow = line.find("      <- ");
        if (line.compare(0, 2, "V ") != 0 || arrow == std::string::npos) continue;
        child = std::atoi(line.substr(2, arrow - 2).c_str());
        // Each parent takes six characters, five for the number and one for the mark. A cell
        // holding 1 with a question mark, in the row of variable 3, becomes 1>3?. The mark column
        // has to be present, blank or not, for the cell to be read.
        for (size_t at = arrow + 9; at + 6 <= line.size(); at += 6)
            arcs.push_back(std::to_string(std::atoi(line.substr(at, 5).c_str())) + ">" + std::to_string(child) +
                           (line[at + 5] == '?' ? "?" : ""));
    }
    return arcs;
}

// Puts a graphmodel into the same notation as reportarcs so that the two lists compare directly,
// order included. The graph counts variables from 0 and the report from 1, so parent 0, child 2
// with sig false becomes 1>3?.
static std::vector<std::string> takenarcs(const graphmodel& g) {
    std::vector<std::string> arcs;
    for (const grapharc& a : g.arcs)
        arcs.push_back(std::to_string(a.parent + 1) + ">" + std::to_string(a.child + 1) + (a.sig ? "" : "?"));
    return arcs;
}

// Every model of a restored savefile, and a full model with arcs that are not
// significant: the arcs taken are those the report shows, in its order, and
// each posterior is the one command h prints.
TEST(GraphModels, AsTheReportShowsThem) {
    // The order of the next calls matters: the data comes first, then initialize, then the
    // savefile, which is restored into the state those two set up. restorefrom gives 1 for
    // success, while readdata gives 0.
    fixedseed();
    ASSERT_EQ(captured([] { EXPECT_EQ(readdata(savedata), 0); }), "   4 variables,     300 cases\n");
    captured(initialize);
    captured([] { ASSERT_EQ(restorefrom(savefile), 1); });
    // With a single final model, a mix-up in the order of the models could not show.
    ASSERT_GE(numinorder, 2) << "the fixture should hold several final models";
    // Command h's table: with four variables no row wraps, each is "%3d\t"
    // and four cells of six characters.
    std::string table = captured(arctable);
    // Drops the heading of the table; the 7 is the length of the searched text, its line end
    // included.
    table = table.substr(table.find("steps.\n") + 7);
    // A row is 4 characters of row label, 4 cells of 6 and a line end: 4 + 24 + 1 = 29. The size
    // check of 4 * 29 = 116 guards the position arithmetic below against a changed layout.
    const size_t rowlen = 4 + 6 * 4 + 1;
    ASSERT_EQ(table.size(), 4 * rowlen) << table;
    std::vector<graphmodel> all;
    captured([&] { all = graphcollect(); });
    // The collection holds every final model, then the best model, then the arc-frequency model,
    // hence the 2 added. The list built next has to follow the same order, since both are walked
    // with one index.
    ASSERT_EQ(all.size(), size_t(numinorder + 2));
    struct Shown {
        char src;
        int32_t entry;
    };
    std::vector<Shown> shown;
    // The final models are found through keeporder, which maps the rank k to an entry of the keep;
    // ranks count from 1 and the array from 0. The other two models have fixed entries, 50 and 51.
    for (int32_t k = 1; k <= numinorder; k++) shown.push_back({'n', keeporder[k - 1]});
    shown.push_back({'p', 50});
    shown.push_back({'a', 51});
    for (size_t m = 0; m < shown.size(); m++) {
        SCOPED_TRACE(all[m].tag);
        // source and sourcek are core globals that say where the current model came from. They are
        // set before the model is loaded and before reportarcs prints it.
        source = shown[m].src;
        sourcek = int32_t(m + 1);
        captured([&] {
            fromkeep(shown[m].entry);
            // Final models are simplified after loading while the other two are not; the arcs
            // collected for them match the report only with the same step taken here.
            if (source == 'n') simplify(1);
        });
        EXPECT_EQ(takenarcs(all[m]), reportarcs());
        for (const grapharc& a : all[m].arcs) {
            // The row is the parent and the column the child. An arc from 0 to 2 starts at 0 + 4 +
            // 12 = 16, and one from 1 to 2 at 29 + 4 + 12 = 45. Leading blanks are cut because
            // graphpercent gives the bare number.
            std::string cell = table.substr(size_t(a.parent) * rowlen + 4 + size_t(a.child) * 6, 6);
            EXPECT_EQ(cell.substr(cell.find_first_not_of(' ')), graphpercent(a.percent));
        }
    }
    EXPECT_EQ(all[0].tag, "final1");
    EXPECT_EQ(all[size_t(numinorder)].tag, "best");
    EXPECT_EQ(all[size_t(numinorder) + 1].tag, "arcfreq");

    // Every arc that points down the variable order: some are not significant.
    captured([] {
        // Starts from a cleared model and adds each pair with the smaller index as parent, which
        // cannot close a cycle. Four variables give 3 + 2 + 1 = 6 arcs.
        clearit(1);
        for (int32_t c = 1; c < nv; c++)
            for (int32_t p = 0; p < c; p++) addarc(p, c, 1);
    });
    source = 'x';
    // graphtake and reportarcs both read the core's current model, so nothing may change it
    // between the two calls.
    graphmodel full = graphtake("x", "x");
    std::vector<std::string> arcs = reportarcs();
    EXPECT_EQ(takenarcs(full), arcs);
    // If no arc carried a question mark, the comparison above would pass without ever trying the
    // insignificant branch.
    EXPECT_NE(std::count_if(arcs.begin(), arcs.end(), [](const std::string& a) { return a.back() == '?'; }), 0)
        << "no arc of the full model is insignificant: the test shows nothing";
}

// Gives a run the outcome of a command line without the caller building argv. The tests read core
// globals such as numinorder and stddev after it returns, so the run has to take place in this
// process.
static outcome graphrunmain(const std::vector<std::string>& args) { return runtool(graphmain, "velmor-graph", args); }

using GraphProgram = GraphScratch;

TEST_F(GraphProgram, WritesEveryModelWithNames) {
    spill(dir + "/chain.names", "first\nsecond \"2\"\nthird\nfourth\n");
    // Graphviz is optional on the machine that runs the tests: without it, the run leaves out
    // --render, and the expected files and output line leave out the svg.
    bool dot = !toolwhich("dot").empty();
    std::vector<std::string> args = {"--names", dir + "/chain.names", "-o", dir + "/g", savedata, savefile};
    if (dot) args.insert(args.begin(), {"--render", "svg"});
    else std::printf("dot is not on the PATH: the drawing is not checked\n");
    outcome r = graphrunmain(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The names file lies in the same folder as the output, so the listing holds it too.
    std::vector<std::string> want = {"chain.names"};
    std::vector<std::string> tags = {"arcfreq", "best"};
    // numinorder is read after the run and is the count from the savefile the program has just
    // restored. Taking it earlier would give whatever a previous test left.
    for (int32_t k = 1; k <= numinorder; k++) tags.push_back("final" + std::to_string(k));
    for (const std::string& t : tags)
        for (const char* kind : {".dot", ".tsv", ".svg"})
            if (dot || std::string(kind) != ".svg") want.push_back("g-" + t + kind);
    // The names are built tag by tag, so they are sorted before the comparison, which depends on
    // order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir), want);

    // Output lines follow the order of the models and not the alphabet: final1 comes first,
    // although arcfreq leads the sorted listing. There is one line for each model, hence
    // numinorder + 2 of them.
    std::string first = "wrote " + dir + "/g-final1.dot " + dir + "/g-final1.tsv";
    if (dot) first += " " + dir + "/g-final1.svg";
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), numinorder + 2);

    // The names go everywhere, one header line first.
    std::string tsv = slurp(dir + "/g-final1.tsv");
    EXPECT_EQ(tsv.substr(0, tsv.find('\n') + 1), "parent\tchild\tpercent\tcompelled\n");
    EXPECT_NE(tsv.find("second \"2\""), std::string::npos) << tsv;
    // The same name is quoted differently in each format: unchanged in the edge list, with
    // backslashes in DOT and as entities in the svg that Graphviz draws.
    EXPECT_NE(slurp(dir + "/g-best.dot").find("v2 [label=\"second \\\"2\\\"\"];"), std::string::npos);
    if (dot) {
        EXPECT_NE(slurp(dir + "/g-final1.svg").find("second &quot;2&quot;"), std::string::npos);
    }
}

// Each refusal leaves the folder as it was: no output and no temporary file.
TEST_F(GraphProgram, RefusesAndWritesNothing) {
    spill(dir + "/three.names", "a\nb\nc\n");
    ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
    spill(dir + "/bin/dot", "#!/bin/sh\necho 'dot: out of ink' >&2\nexit 1\n");
    chmod((dir + "/bin/dot").c_str(), 0755);
    // A folder occupies the name of one output file. The best model comes after the final models,
    // so this case also shows that no h-final1 file stays behind when a later output cannot be
    // written.
    ASSERT_EQ(mkdir((dir + "/h-best.dot").c_str(), 0755), 0);
    // Taken once all the fixtures are in place, so any difference after a run is the program's
    // doing.
    std::vector<std::string> before = listing(dir);
    std::string prefix = dir + "/g";
    const char* oldpath = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer hold the old value once
    // setenv has changed the variable.
    std::string path = oldpath ? oldpath : "/bin:/usr/bin";
    // Status 2 goes with a command line that cannot be accepted, 1 with files or a dot program
    // that fail. For the missing dot, PATH is the scratch folder itself, which has dot only one
    // level down, in bin; for the failing dot, bin is put in front so that it is found before a
    // real one.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string path;  // PATH for the run, "" leaves it
        int32_t rc;
        std::string err;   // a line of standard error
    } cases[] = {
        {"unknown option", {"--colour", savedata, savefile}, "", 2, "unknown option --colour"},
        {"one file", {savedata}, "", 2, "usage: velmor-graph"},
        {"bad drawing format", {"--render", "gif", savedata, savefile}, "", 2, "--render takes svg or png"},
        {"names both ways", {"--no-names", "--names", "x", savedata, savefile}, "", 2, "exclude each other"},
        {"no savefile", {savedata, "data/nosuch.sav"}, "", 1, "velmor-graph: velmor: No such file\n"},
        {"not a savefile", {savedata, savedata}, "", 1, "velmor: data/sv_chain4.txt not a savefile\n"},
        {"savefile of another data file", {savedata, "data/cn_chain4.sav"}, "", 1,
         "velmor: Savefile not for data data/sv_chain4.txt\nvelmor-graph: data/cn_chain4.sav was saved for the data "
         "file named \"data/cn_chain4.txt\""},
        {"same data reached by another name", {"./data/sv_chain4.txt", savefile}, "", 1,
         "was saved for the data file named \"data/sv_chain4.txt\", as typed in that velmor session"},
        {"no data file", {"data/nosuch.txt", savefile}, "", 1, "velmor: No file data/nosuch.txt\n"},
        {"data file name too long", {std::string(60, 'd'), savefile}, "", 1, "at most 59 characters"},
        {"names for another data file", {"--names", dir + "/three.names", savedata, savefile}, "", 1,
         "three.names has 3 names, the data file 4 variables; nothing written\n"},
        {"no dot on the PATH", {"--render", "png", savedata, savefile}, dir, 1, "needs Graphviz's dot on the PATH"},
        {"dot fails", {"--render", "svg", savedata, savefile}, dir + "/bin:" + path, 1,
         "g-final1.svg: dot failed with exit status 1; nothing written\n"},
        {"an output is a folder", {"-o", dir + "/h", savedata, savefile}, "", 1,
         "h-best.dot: it exists and is not a file; nothing written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        // Each case writes under the scratch prefix unless it brings its own -o as its first
        // argument, so a stray output would appear in the listing.
        if (args[0] != "-o") args.insert(args.begin(), {"-o", prefix});
        if (!c.path.empty()) setenv("PATH", c.path.c_str(), 1);
        outcome r = graphrunmain(args);
        // PATH is put back before the checks, so a changed value does not carry over to the next
        // case.
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(listing(dir), before);
        // The listing of the folder shows bin as a single name, so its contents are checked
        // separately.
        EXPECT_EQ(listing(dir + "/bin"), std::vector<std::string>{"dot"});
    }
}

// While held, what the core prints reaches neither standard output nor the
// next hold; after it, the core prints on standard output again.
TEST(GraphCore, HoldsTheCoreTextBack) {
    std::string first, second;
    // The outer capture stands for standard output. Of the three reads only the last is made with
    // nothing held, so out has to equal the text of one successful read, and the text of the
    // missing file must not appear in it.
    std::string out = captured([&] {
        toolmute();
        EXPECT_EQ(readdata(savedata), 0);
        first = toolunmute();
        EXPECT_FALSE(toolheld());
        // The second hold has to start empty: second is compared in full, so text left over from
        // the first read would make it differ.
        toolmute();
        EXPECT_EQ(readdata("data/nosuch.txt"), 2);
        second = toolunmute();
        EXPECT_EQ(readdata(savedata), 0);
    });
    EXPECT_EQ(first, "   4 variables,     300 cases\n");
    EXPECT_EQ(second, "No file data/nosuch.txt\n");
    EXPECT_EQ(out, first);
}

// The core ends the process itself on a broken internal check: its message,
// held back with the rest of its output, reaches standard error.
TEST(GraphCore, StopShowsTheHeldMessage) {
    // The statement runs in a child process, since stopprog ends it. The handler has to be
    // registered before the stop, and it prints the held text line by line with a prefix, leaving
    // out the empty line. Status 3 has to pass through unchanged.
    EXPECT_EXIT(
        {
            std::atexit(graphatexit);
            toolmute();
            std::fprintf(say, "Initial cost with no arcs\n\n@@@ Bad keep chain\n");
            stopprog(3);
        },
        testing::ExitedWithCode(3),
        "velmor-graph: velmor: Initial cost with no arcs\nvelmor-graph: velmor: @@@ Bad keep chain\n"
        "velmor-graph: velmor stopped on a failed internal check; nothing written\n");
}

// Splits text into lines and each line into tab-separated fields.
static std::vector<std::vector<std::string>> tsvrows(const std::string& text) {
    // Each line yields one field more than it has tabs, so a line without tabs gives one field and
    // a trailing tab gives an empty last one.
    std::vector<std::vector<std::string>> rows;
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        std::string line = text.substr(b, e - b);
        std::vector<std::string> f;
        for (size_t p = 0;;) {
            size_t t = line.find('\t', p);
            f.push_back(line.substr(p, t == std::string::npos ? t : t - p));
            // The last field runs to the end of the line. For a, tab, b the first pass stores a
            // and moves p to 2; the second finds no tab, stores b and stops.
            if (t == std::string::npos) break;
            p = t + 1;
        }
        rows.push_back(f);
        b = e + 1;
    }
    return rows;
}

// The other formats hold the edge list's arcs; the strength table agrees with
// the percentages of both directions.
TEST_F(GraphProgram, OtherFormats) {
    // --class needs dot among the formats, so this list clashes with it. svg in the next run is
    // refused because drawings are asked for with --render and not with --format.
    outcome r = graphrunmain({"--format", "tsv,adj,graphml,strength", "--class", savedata, savefile});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--class draws the class as a DOT file"), std::string::npos) << r.err;
    r = graphrunmain({"--format", "tsv,svg", savedata, savefile});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--format takes a list of dot, tsv, adj, graphml, strength and json, not \"svg\""),
              std::string::npos);

    r = graphrunmain({"--format", "tsv,adj,graphml,strength", "-o", dir + "/g", savedata, savefile});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> files = listing(dir);
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.find(".dot") != f.npos; }), 0);
    std::vector<std::string> names = {"V1", "V2", "V3", "V4"};
    std::map<std::pair<std::string, std::string>, double> pct;  // every arc of every model
    for (const std::string& f : files) {
        // The strength table shares the .tsv ending but has other columns, so it is kept out of
        // the edge lists and checked on its own below.
        if (f.size() < 4 || f.substr(f.size() - 4) != ".tsv" || f == "g-strength.tsv") continue;
        SCOPED_TRACE(f);
        std::string base = dir + "/" + f.substr(0, f.size() - 4);
        auto arcs = tsvrows(slurp(base + ".tsv"));
        std::string adj = "\"\",V1,V2,V3,V4\n", ml = slurp(base + ".graphml");
        // The 4 by 4 adjacency matrix in row order, parent first. It starts as all zeros and is
        // filled from the edge list, then written out as the CSV the program should have made.
        std::vector<std::string> cells(16, "0");
        for (size_t k = 1; k < arcs.size(); k++) {
            // Names run from V1 to V4, so the digit after the V gives the index. An arc from V2 to
            // V3 becomes p = 1, c = 2 and cell 1 * 4 + 2 = 6. This works for one-digit numbers
            // only.
            int32_t p = arcs[k][0][1] - '1', c = arcs[k][1][1] - '1';
            cells[size_t(p * 4 + c)] = "1";
            // An arc found in several models is stored again each time. The percentage counts
            // sampling steps and does not depend on the model, so overwriting it loses nothing.
            pct[{arcs[k][0], arcs[k][1]}] = std::atof(arcs[k][2].c_str());
            std::string edge = "<edge source=\"v" + std::to_string(p + 1) + "\" target=\"v" + std::to_string(c + 1) +
                               "\"><data key=\"posterior\">" + arcs[k][2] + "</data>";
            EXPECT_NE(ml.find(edge), std::string::npos) << edge;
            // Both searches start at this edge, so that the values of an earlier edge are not
            // taken for its own.
            EXPECT_NE(ml.find(std::string("<data key=\"compelled\">") + (arcs[k][3] == "1" ? "true" : "false"),
                              ml.find(edge)),
                      std::string::npos);
            // the coefficient in the data's units, the standardised one beside it
            double data = 0, scaled = 0;
            size_t at = ml.find("<data key=\"coefficient\">", ml.find(edge));
            ASSERT_EQ(std::sscanf(ml.c_str() + at, "<data key=\"coefficient\">%lf</data><data key=\"coefficient_std\">%lf",
                                  &data, &scaled), 2);
            // A standardised coefficient is scaled by the child's deviation over the parent's: 0.5
            // with deviations 4 and 2 gives 1.0. The tolerance has a relative and an absolute part
            // because both figures were rounded when printed.
            EXPECT_NEAR(data, scaled * stddev[c] / stddev[p], 1e-5 * std::fabs(data) + 1e-6);  // printed to six places
        }
        size_t edges = 0;
        for (size_t at = ml.find("<edge "); at != std::string::npos; at = ml.find("<edge ", at + 1)) edges++;
        // The loop above proves that each listed arc is in the GraphML; the equal count proves
        // that there is no further edge. The 1 taken off is the header line.
        EXPECT_EQ(edges, arcs.size() - 1) << ml;
        for (int32_t i = 0; i < 4; i++) {
            adj += names[size_t(i)];
            for (int32_t j = 0; j < 4; j++) adj += "," + cells[size_t(i * 4 + j)];
            adj += "\n";
        }
        EXPECT_EQ(slurp(base + ".csv"), adj);
    }
    auto rows = tsvrows(slurp(dir + "/g-strength.tsv"));
    ASSERT_EQ(rows[0], (std::vector<std::string>{"from", "to", "strength", "direction"}));
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> st;
    for (size_t k = 1; k < rows.size(); k++)
        st[{rows[k][0], rows[k][1]}] = {std::atof(rows[k][2].c_str()), std::atof(rows[k][3].c_str())};
    for (auto& [pair, sd] : st) {
        SCOPED_TRACE(pair.first + " -> " + pair.second);
        auto back = st.find({pair.second, pair.first});
        ASSERT_NE(back, st.end()) << "a pair has both rows";
        // Both rows describe the same pair, so the strength is compared exactly, while the two
        // directions are shares that add up to 1 apart from rounding.
        EXPECT_EQ(back->second.first, sd.first);
        EXPECT_NEAR(sd.second + back->second.second, 1.0, 1e-6);  // six decimals each
        EXPECT_GT(sd.first, 0.0);
        // percentages of the edge lists carry one decimal
        if (pct.count(pair) && pct.count({pair.second, pair.first})) {
            // If the two directions have 60.0 and 20.0 percent, the strength is 0.8. Each
            // percentage may be off by 0.05, or 0.0005 as a share, so two of them allow 0.001.
            EXPECT_NEAR(sd.first, (pct[pair] + pct[{pair.second, pair.first}]) / 100, 0.001);
        }
        if (pct.count(pair)) {
            // Strength times direction gives back the share of the single arc: 0.8 * 0.75 = 0.6,
            // or 60 percent. Only one rounded percentage enters, so the tolerance is about half
            // the one above.
            EXPECT_NEAR(sd.first * sd.second, pct[pair] / 100, 0.0006);
        }
    }
    // Without this, an empty set of edge lists would let the loops above pass with nothing
    // compared.
    EXPECT_FALSE(pct.empty());
}

// One graph written each way a user may have it, and the refusals.
TEST_F(GraphProgram, CompareReadsEveryFormat) {
    // the chain 1 -> 2 -> 3 and 3 -> 4
    spill(dir + "/chain.mod", "4\n1 2 0.5\n2 3 -0.3 3 4 0\n0\n0\n");
    spill(dir + "/chain.names", "a\nb\nc\nd\n");
    // Mixed line endings and a third column must not matter. This graph uses names and chain.mod
    // uses numbers, so the two can be matched only through the names file.
    spill(dir + "/named.tsv", "parent\tchild\tpercent\n" "a\tb\t90.0\nb\tc\t80.0\r\nc\td\t70.0\n");
    spill(dir + "/numbered.tsv", "from\tto\n1\t2\n2\t3\n3\t4\n");
    // The row is the parent and the column the child. A quoted corner, a quoted name and CRLF line
    // ends are all to be read as the plain form.
    spill(dir + "/matrix.csv", "\"\",a,b,c,\"d\"\r\na,0,1,0,0\r\nb,0,0,1,0\r\nc,0,0,0,1\r\nd,0,0,0,0\r\n");
    // every arc reversed: the chain's class all the same
    spill(dir + "/turned.tsv", "parent\tchild\n2\t1\n3\t2\n4\t3\n");
    // a collider at 2 and an arc the truth lacks
    spill(dir + "/collider.csv", ",1,2,3,4\n1,0,1,0,0\n2,0,0,0,0\n3,0,1,0,0\n4,1,0,0,0\n");
    spill(dir + "/cycle.tsv", "p\tc\n1\t2\n2\t3\n3\t1\n");
    std::string names = dir + "/chain.names", tsv = dir + "/cmp.tsv";
    auto cmp = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "compare");
        // Arguments with a dot that do not start with a slash are taken for files and moved into
        // the scratch folder. Options contain no dot and stay as they are.
        for (std::string& a : args)
            if (a.find('.') != std::string::npos && a[0] != '/') a = dir + "/" + a;
        return graphrunmain(args);
    };
    outcome r = cmp({"--names", "chain.names", "-o", "cmp.tsv", "chain.mod", "named.tsv", "numbered.tsv",
                     "matrix.csv", "turned.tsv", "collider.csv", "cycle.tsv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // A cycle in a compared graph is only a warning and leaves NA in one column; the same file
    // given as the truth is refused below.
    EXPECT_EQ(r.err, "velmor-graph: " + dir + "/cycle.tsv has a cycle: it has no equivalence class (CPDAG SHD NA)\n");
    auto rows = tsvrows(slurp(tsv));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][5], "reversed");
    // The figures are arcs, true positives, false positives, false negatives, reversed, SHD,
    // skeleton and CPDAG distance, then four ratios. The first two ratios ignore direction and the
    // last two count it: turned.tsv has every pair right and every arc reversed, so it scores 1,
    // 1, 0, 0.
    struct want {
        const char* file;
        const char* figures;
    } wants[] = {
        {"named.tsv", "3 3 0 0 0 0 0 0 1.000000 1.000000 1.000000 1.000000"},
        {"numbered.tsv", "3 3 0 0 0 0 0 0 1.000000 1.000000 1.000000 1.000000"},
        {"matrix.csv", "3 3 0 0 0 0 0 0 1.000000 1.000000 1.000000 1.000000"},
        {"turned.tsv", "3 0 0 0 3 3 0 0 1.000000 1.000000 0.000000 0.000000"},
        // 1 -> 2 <- 3, 4 -> 1: one of each kind, 3 -> 4 missed; the collider's arcs
        // are compelled, 4 - 1 is not, and every pair of either class differs
        {"collider.csv", "3 1 1 1 1 3 2 4 0.666667 0.666667 0.333333 0.333333"},
        {"cycle.tsv", "3 2 1 1 0 2 2 NA 0.666667 0.666667 0.666667 0.666667"},
    };
    for (size_t k = 0; k < 6; k++) {
        SCOPED_TRACE(wants[k].file);
        EXPECT_EQ(rows[k + 1][0], dir + "/" + wants[k].file);
        std::string got;
        for (size_t f = 1; f < rows[k + 1].size(); f++) got += (f > 1 ? " " : "") + rows[k + 1][f];
        EXPECT_EQ(got, wants[k].figures);
    }
    // The arc 3 -> 4 has coefficient 0 in chain.mod and still counts, which makes three arcs.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "truth " + dir + "/chain.mod: 3 arcs over 4 variables\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);

    std::vector<std::string> before = listing(dir);
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        int32_t rc;
        std::string err;
    } cases[] = {
        {"one graph", {"chain.mod"}, 2, "usage: velmor-graph compare"},
        {"no such file", {"chain.mod", "nosuch.tsv"}, 1, "nosuch.tsv: No such file"},
        {"numbers against names", {"chain.mod", "named.tsv"}, 1,
         "names the variable \"a\", which " + dir + "/chain.mod lacks (--names FILE gives numbered variables"},
        {"a cyclic truth", {"cycle.tsv", "chain.mod"}, 1, "cycle.tsv has a cycle: it is no DAG to compare with"},
        {"a number past the names", {"--names", "chain.names", "chain.mod", "five.tsv"}, 1,
         "five.tsv:2: variable number 5 is out of range (the names file names 4)"},
        {"a self arc", {"chain.mod", "self.tsv"}, 1, "self.tsv has the arc V2 -> V2"},
        {"a matrix of another shape", {"chain.mod", "short.csv"}, 1, "short.csv:2: 3 fields, the header 4"},
        {"a matrix that is not numbers", {"chain.mod", "word.csv"}, 1, "word.csv:2: \"yes\" is not a number"},
        {"a stray quote in a CSV", {"chain.mod", "quote.csv"}, 1,
         "quote.csv:4: text after the closing quote of field 1"},
        {"a model file without its end", {"chain.mod", "open.mod"}, 1, "open.mod: the arcs do not end with 0"},
        {"a model file out of range", {"chain.mod", "far.mod"}, 1, "arc 1 -> 5 names a variable outside 1..4"},
        {"a model file with a word", {"chain.mod", "word.mod"}, 1, "word.mod: \"x\" is not a variable number"},
        {"output over an input", {"-o", "chain.mod", "chain.mod", "named.tsv"}, 2, "is an input file"},
        {"unknown option", {"--bogus", "chain.mod", "named.tsv"}, 2, "unknown option --bogus"},
    };
    spill(dir + "/five.tsv", "p\tc\n1\t5\n");
    spill(dir + "/self.tsv", "p\tc\n2\t2\n");
    spill(dir + "/short.csv", ",1,2,3\n1,0,1\n");
    spill(dir + "/word.csv", ",1,2\n1,0,yes\n2,0,0\n");
    spill(dir + "/quote.csv", "p,c\n\"1\n\",2\n\"2\"x,3\n");
    // The list of arcs ends with a 0 where the next parent would stand; here the file stops before
    // it.
    spill(dir + "/open.mod", "4 1 2 0.5\n");
    spill(dir + "/far.mod", "4 1 5 0.5 0 0\n");
    spill(dir + "/word.mod", "4 1 2 0.5 x 0\n");
    // The listing is taken again because the broken inputs have been added to the folder since the
    // first one.
    before = listing(dir);
    // The table written by the successful run is still there, and a refused run must leave its
    // contents alone, not only its name.
    std::string old = slurp(tsv);
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        outcome o = cmp(c.args);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(slurp(tsv), old);
    }
}

// A known graph as users write it by hand or from R, numpy and benchpress,
// against one model: each read as the same graph, or refused by name.
TEST_F(GraphProgram, CompareTakesTheTruthAsUsersWriteIt) {
    spill(dir + "/model.tsv", "parent\tchild\tpercent\tcompelled\nrain\tgrowth\t90.0\t1\n"
                              "fertiliser\tgrowth\t90.0\t1\ngrowth\tharvest\t97.0\t1\n");
    spill(dir + "/garden.names", "rain\nfertiliser\ngrowth\nharvest\n");
    // The printed row in fixed columns: 3 arcs, 3 of them right, no error of any kind and all four
    // ratios 1. It also serves as the sign, compared below, that a case is meant to succeed.
    const std::string same = "     3     3     0     0     0     0     0     0     1.000    1.000    1.000   1.000";
    struct Case {
        const char* what;
        bool names;  // with --names garden.names
        const char* truth;
        std::string want;  // the figures, or a piece of the refusal
    } cases[] = {
        {"edge list", false, "parent\tchild\nrain\tgrowth\nfertiliser\tgrowth\ngrowth\tharvest\n", same},
        {"edge list without a header", false, "rain\tgrowth\nfertiliser\tgrowth\ngrowth\tharvest\n", same},
        {"comma-separated", false, "from,to\nrain,growth\nfertiliser,growth\ngrowth,harvest\n", same},
        {"comma-separated without a header", false, "rain,growth\r\nfertiliser,growth\r\ngrowth,harvest\r\n", same},
        {"matrix named by its header only", false,
         "rain,fertiliser,growth,harvest\n0,0,1,0\n0,0,1,0\n0,0,0,1\n0,0,0,0\n", same},
        {"bare matrix", true, "0,0,1,0\n0,0,1,0\n0,0,0,1\n0,0,0,0\n", same},
        {"bare matrix parted by blanks", true, "0 0 1 0\n0 0 1 0\n0 0 0 1\n0 0 0 0\n", same},
        {"numbered without a header", true, "1\t3\n2\t3\n3\t4\n", same},
        {"a name in another case", false, "Rain\tgrowth\nfertiliser\tgrowth\n",
         "names the variable \"Rain\", which no model has (\"rain\" differs only in case"},
        {"a misspelt name", false, "parent\tchild\nrian\tgrowth\n", "(perhaps a slip for \"rain\")"},
        {"a name the names file lacks", true, "parent\tchild\nsun\tgrowth\n",
         "names the variable \"sun\", which the names file " + dir + "/garden.names lacks; its variables: "
         "\"rain\", \"fertiliser\", \"growth\", \"harvest\""},
        {"numbers against names", false, "1\t3\n2\t3\n",
         "numbers its variables, and no model has variable 1; the models' arcs name \"fertiliser\", \"growth\", "
         "\"harvest\", \"rain\" (--names FILE gives numbered variables their names)"},
        {"a matrix that lacks a name", false, "0,0,1\n0,0,1\n0,0,0\n", "which " + dir + "/truth lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same file name without an extension, so the kind of file has to be
        // recognised from its contents.
        spill(dir + "/truth", c.truth);
        std::vector<std::string> args = {"compare", dir + "/truth", dir + "/model.tsv"};
        if (c.names) args.insert(args.begin() + 1, {"--names", dir + "/garden.names"});
        // Changes the roles: the named edge list becomes the truth and the bare 3 by 3 matrix the
        // graph compared with it, so the complaint is about the matrix. The indexes fit because
        // this case has no --names before the files.
        if (std::string(c.what) == "a matrix that lacks a name") std::swap(args[1], args[2]);
        outcome r = graphrunmain(args);
        if (c.want == same) {
            EXPECT_EQ(r.rc, 0) << r.err;
            EXPECT_NE(r.out.find(dir + "/model.tsv" + same + "\n"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
        }
    }
}

// The class velmor-graph marks on every model G finds on the garden and
// net20 examples, against all DAGs of the same skeleton and v-structures;
// and the best final models of net20 and collider7 in the class of the
// models they were simulated from.
TEST(GraphClass, AsEnumeratedOnTheExamples) {
    // The garden example is a CSV and is first converted to the core's data format; the other two
    // data files are read as they are.
    csvtable t;
    std::string why;
    ASSERT_TRUE(csvconvert(slurp(testdata("gr_garden.csv")), "garden.csv", 0, false, &t, &why)) << why;
    // The process number in the file names keeps test processes that run at the same time from
    // overwriting each other's files.
    std::string garden = testing::TempDir() + "garden" + std::to_string(getpid()) + ".txt";
    std::string best = testing::TempDir() + "best" + std::to_string(getpid()) + ".tsv";
    spill(garden, csvdatatext(t));
    for (const std::string& data : {garden, std::string("../data/net20.txt"), std::string("../data/collider7.txt")}) {
        SCOPED_TRACE(data);
        std::vector<graphmodel> all;
        std::string in = testing::TempDir() + "graphclass" + std::to_string(getpid()) + ".in";
        spill(in, "\n");
        // Standard input becomes a file with one empty line, so a read from it gets that line and
        // then the end of the file instead of waiting for a keyboard.
        ASSERT_NE(std::freopen(in.c_str(), "r", stdin), nullptr);
        captured([&] {
            ASSERT_EQ(startdata(data), 0);
            annealcmd();
            all = graphcollect();
        });
        // At least one final model, plus the best and the arc-frequency model.
        ASSERT_GE(all.size(), 3u);
        int32_t open = 0;
        for (const graphmodel& g : all) {
            SCOPED_TRACE(g.tag);
            // An nv by nv matrix with the parent as row and the child as column, the form that
            // bruteclass takes and gives back.
            std::vector<uint8_t> dag(size_t(nv * nv), 0);
            for (const grapharc& a : g.arcs) dag[size_t(a.parent * nv + a.child)] = 1;
            std::vector<uint8_t> cls = bruteclass(nv, dag);
            for (const grapharc& a : g.arcs) {
                // An arc is compelled exactly when the enumerated class lacks its reverse, so the
                // lookup swaps child and parent. In a chain a -> b -> c, the class contains b ->
                // a, and a -> b is not compelled.
                EXPECT_EQ(a.compelled, !cls[size_t(a.child * nv + a.parent)]) << a.parent + 1 << " -> " << a.child + 1;
                open += !a.compelled;
            }
        }
        if (data == garden) {
            // Unless some arc was open, a graphclass that marked everything as compelled would
            // pass as well. The garden run stops here, since only the other two have a model file
            // to compare with.
            EXPECT_GT(open, 0) << "every arc compelled: the comparison shows little";
            continue;
        }
        std::vector<std::string> names;
        for (int32_t v = 1; v <= nv; v++) names.push_back("V" + std::to_string(v));
        // all[0] is the first final model. The names V1, V2 and so on let compare match its arcs
        // to the numbered variables of the model file, which replaces the last four characters of
        // the data name with .mod.
        spill(best, graphedges(all[0], names));
        std::string mod = data.substr(0, data.size() - 4) + ".mod";
        outcome r = runtool(graphmain, "velmor-graph", {"compare", mod, best});
        ASSERT_EQ(r.rc, 0) << r.err;
        // arcs TP FP FN rev SHD skel CPDAG: the skeleton and the class are the truth's
        std::string row = r.out.substr(r.out.rfind(best) + best.size());
        std::vector<int32_t> figures(8);
        ASSERT_EQ(std::sscanf(row.c_str(), "%d %d %d %d %d %d %d %d", &figures[0], &figures[1], &figures[2],
                              &figures[3], &figures[4], &figures[5], &figures[6], &figures[7]), 8) << r.out;
        // None of the four can be negative, so a sum of zero means each is zero. Reversed arcs and
        // SHD are left out because a graph in the same class may still turn arcs that are not
        // compelled.
        EXPECT_EQ(figures[2] + figures[3] + figures[6] + figures[7], 0) << r.out;
    }
    std::remove(garden.c_str());
    std::remove(best.c_str());
}

/*
 * Checks the JSON the program writes against the figures it holds in memory. A small recursive
 * reader turns the text into a tree of values and raises a test failure at the first slip; the
 * tests then look values up in that tree by key or index. One test covers the number and string
 * writers alone, the other a whole export made by running the graph tool. That run leaves the
 * restored models in the program's globals, so it has to come before anything is compared with
 * them, and the later report checks make each model current in turn.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/links.h"
#include "reduction/simplify.h"
#include "reports/printit.h"
#include "store/keep.h"
#include "store/tally.h"
#include "support/start.h"
#include "tools/graph/graph.h"
#include "tools/lib/run.h"
#include "base/shared.h"

using namespace velmor;

// A strict reader of JSON as RFC 8259 has it: any slip is a test failure, so
// what it accepts is valid JSON. Numbers keep their text.
struct jvalue {
    char type = 0;  // n(ull) b(ool) d (number) s(tring) a(rray) o(bject)
    bool b = false;
    std::string text;  // a number as written, a string decoded
    std::vector<jvalue> items;
    // names and values apart: a pair of an incomplete type is not allowed
    std::vector<std::string> keys;
    std::vector<jvalue> fields;
    // Looks a key up in order, so the first of two equal keys wins. A missing key is a non-fatal
    // failure: the test goes on with an untyped value, which is static because a reference to it
    // is returned.
    const jvalue& operator[](const std::string& k) const {
        for (size_t f = 0; f < keys.size(); f++)
            if (keys[f] == k) return fields[f];
        ADD_FAILURE() << "no field " << k;
        static jvalue none;
        return none;
    }
    // Unlike a missing key, an index past the end throws out of the test body, so the tests
    // compare sizes before they loop.
    const jvalue& operator[](size_t k) const { return items.at(k); }
    double num() const {
        EXPECT_EQ(type, 'd') << text;
        return std::strtod(text.c_str(), nullptr);
    }
    int32_t integer() const { return int32_t(num()); }
};

// A cursor over text it does not own: s must outlive the reader. The cursor at only moves forward,
// and once ok is false it stays false, which ends the loops in str and value so that the nested
// calls unwind.
struct jreader {
    const std::string& s;
    size_t at = 0;
    bool ok = true;
    void blank() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) at++;
    }
    // Skips blanks first, then takes c only if it is next. On a mismatch the blanks stay consumed
    // but the other character does not, so callers can use it to probe for an optional token.
    bool eat(char c) {
        blank();
        if (at < s.size() && s[at] == c) return at++, true;
        return false;
    }
    // Only the first slip is reported; those that follow from it while the calls unwind stay
    // silent.
    void fail(const char* why) {
        if (ok) ADD_FAILURE() << why << " at byte " << at << ": " << s.substr(at, 40);
        ok = false;
    }
    std::string str() {
        std::string t;
        // fail returns nothing, so the comma expression records the slip and still returns what
        // has been read so far. The same form is used throughout the reader.
        if (!eat('"')) return fail("a string expected"), t;
        while (ok && at < s.size() && s[at] != '"') {
            unsigned char c = uint8_t(s[at++]);
            if (c < 0x20) return fail("a raw control character"), t;
            if (c != '\\') {
                t.push_back(char(c));
                continue;
            }
            char e = at < s.size() ? s[at++] : 0;
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            // The two tables run in parallel: 'n' is at index 5 of from, and index 5 of to is a
            // newline. The test of e is needed because strchr would find the terminating zero and
            // take the end of the text for an escape.
            const char* p = e ? std::strchr(from, e) : nullptr;
            if (p) {
                t.push_back(to[p - from]);
            } else if (e == 'u' && at + 4 <= s.size()) {
                uint32_t cp = uint32_t(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
                at += 4;
                if (cp >= 0x80) return fail("only control characters are written as \\u"), t;
                t.push_back(char(cp));
            } else {
                return fail("a bad escape"), t;
            }
        }
        if (!eat('"')) fail("a string does not end");
        return t;
    }
    jvalue value() {
        jvalue v;
        blank();
        if (at >= s.size()) return fail("a value expected"), v;
        char c = s[at];
        if (c == '{') {
            v.type = 'o';
            at++;
            // The empty object is settled here, so inside the loop a key is required after each
            // comma: {"a":1,} fails in str with "a string expected".
            if (eat('}')) return v;
            do {
                std::string k = str();
                if (!eat(':')) return fail("':' expected"), v;
                // The key and its value are pushed as a pair, which keeps keys[f] and fields[f] in
                // step for the lookup.
                v.keys.push_back(k);
                v.fields.push_back(value());
            } while (ok && eat(','));
            if (!eat('}')) fail("'}' expected");
        } else if (c == '[') {
            v.type = 'a';
            at++;
            // As with objects, only an array with nothing in it may close here; in [1,] the call
            // after the comma meets ']' and fails as a missing value.
            if (eat(']')) return v;
            do v.items.push_back(value());
            while (ok && eat(','));
            if (!eat(']')) fail("']' expected");
        } else if (c == '"') {
            v.type = 's';
            v.text = str();
        } else if (s.compare(at, 4, "null") == 0) {
            v.type = 'n', at += 4;
        } else if (s.compare(at, 4, "true") == 0) {
            v.type = 'b', v.b = true, at += 4;
        } else if (s.compare(at, 5, "false") == 0) {
            v.type = 'b', at += 5;
        } else {
            // -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
            size_t b = at;
            // Takes a run of digits and tells whether there was at least one.
            auto digits = [&] {
                size_t d = at;
                while (at < s.size() && std::isdigit(uint8_t(s[at]))) at++;
                return at > d;
            };
            if (s[at] == '-') at++;
            // A leading zero stands alone: of 01 only the 0 is taken, and the 1 left over is
            // caught by whoever reads on, in jparse as text after the value.
            if (at < s.size() && s[at] == '0') at++;
            else if (!digits()) return fail("a value expected"), v;
            // The comma steps over the point before digits are asked for, so 1. is refused while
            // 1.5 passes.
            if (at < s.size() && s[at] == '.' && (at++, !digits())) return fail("digits after '.'"), v;
            if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
                at++;
                if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
                if (!digits()) return fail("digits of an exponent"), v;
            }
            v.type = 'd';
            v.text = s.substr(b, at - b);
        }
        return v;
    }
};

// Reads exactly one value and insists that nothing but blanks follows it. The check is skipped
// after a slip, since the cursor then stands wherever reading stopped.
static jvalue jparse(const std::string& text) {
    jreader r{text};
    jvalue v = r.value();
    r.blank();
    if (r.ok && r.at != text.size()) ADD_FAILURE() << "text after the value: " << text.substr(r.at, 40);
    return v;
}

// A number reads back as itself or is null; a string as the name it holds.
TEST(JsonText, NumbersRoundTripAndStringsEscape) {
    // The comparison is exact, not within a tolerance, so the text must carry enough digits to
    // give back the same double. The list includes a third, which has no finite decimal form, and
    // magnitudes down to the smallest subnormal.
    for (double x : {0.0, 0.1, -2.5, 1.0 / 3, 8502.849899612644, 1e-300, 6.02214076e23, -1e300, 4.9e-324})
        EXPECT_EQ(std::strtod(jsonnumber(x).c_str(), nullptr), x) << jsonnumber(x);
    EXPECT_EQ(jsonnumber(0.1), "0.1");  // fewest digits, not %.17g's 0.10000000000000001
    EXPECT_EQ(jsonnumber(100), "100");
    // JSON has no way to write a NaN or an infinity.
    for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(jsonnumber(x), "null");
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"tab\there\r\n", "\"tab\\there\\r\\n\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // UTF-8 as it is
        {"bad\xff\xc3", "\"bad??\""},                                     // not UTF-8: marked
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonstring(c.in), c.out);
        EXPECT_EQ(jparse(c.out).text, graphutf8(c.in));
    }
}

// Gives each test a directory of its own, removed again even when an assertion ends the test
// early.
class JsonScratch : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vjsonXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so a test that writes another file there must
        // have it added to this list.
        for (const char* f : {"/v.names", "/g.json"}) std::remove((dir + f).c_str());
        rmdir(dir.c_str());
    }
};

// velmor-graph's export of a restored savefile with awkward names: valid
// JSON, every figure the one the program holds, and those the report
// prints as it prints them.
TEST_F(JsonScratch, ExportHoldsTheModelsAsRestored) {
    std::vector<std::string> names = {"rain \"mm\"", "C:\\dir", std::string("ctl\x01", 4) + "\tx", "caf\xc3\xa9"};
    {
        // One name to a line, in the order of the variables. The file is closed, and so flushed,
        // before the tool opens it.
        FILE* f = std::fopen((dir + "/v.names").c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const std::string& n : names) std::fprintf(f, "%s\n", n.c_str());
        std::fclose(f);
    }
    outcome r = runtool(graphmain, "velmor-graph",
                        {"--format", "json", "--names", dir + "/v.names", "-o", dir + "/g", "data/sv_chain4.txt",
                         "data/sv_chain4.sav"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + dir + "/g.json (" + std::to_string(numinorder) +
                         " final models, the most probable single and the arc-frequency model)\n");
    std::string text = slurp(dir + "/g.json");
    jvalue j = jparse(text);
    ASSERT_EQ(j.type, 'o');
    ASSERT_EQ(j["variables"].items.size(), names.size());
    for (size_t v = 0; v < names.size(); v++) EXPECT_EQ(j["variables"][v].text, names[v]);
    EXPECT_EQ(j["run"]["samplesteps"].integer(), samplesteps);
    EXPECT_EQ(j["run"]["cases"].integer(), nc);
    EXPECT_EQ(j["run"]["seed"].type, 'n');  // the savefile does not keep it

    // The program's state is the restored one: take the models again and
    // compare, each beside the full report of the same model.
    std::vector<graphmodel> all;
    captured([&] { all = graphcollect(); });
    ASSERT_EQ(j["finalmodels"].items.size(), size_t(numinorder));
    ASSERT_GE(numinorder, 2);
    for (size_t m = 0; m < all.size(); m++) {
        const graphmodel& g = all[m];
        SCOPED_TRACE(g.tag);
        // The first numinorder models are the final ones and sit in an array in the same order;
        // those after them are top-level fields found by their tag.
        const jvalue& jm = m < size_t(numinorder) ? j["finalmodels"][m] : j[g.tag];
        EXPECT_EQ(jm["tag"].text, g.tag);
        // Exact equality is right here too, since the export's numbers are meant to read back as
        // the same double.
        EXPECT_EQ(jm["rawcost"].num(), g.tcost);
        EXPECT_EQ(jm["loglike"].num(), g.loglike);
        ASSERT_EQ(jm["arcs"].items.size(), g.arcs.size());
        ASSERT_EQ(jm["cpdag"].items.size(), g.arcs.size());
        for (size_t k = 0; k < g.arcs.size(); k++) {
            const grapharc& a = g.arcs[k];
            const jvalue& ja = jm["arcs"][k];
            // Variables count from 0 in the program and from 1 in the export.
            EXPECT_EQ(ja["parent"].integer(), a.parent + 1);
            EXPECT_EQ(ja["child"].integer(), a.child + 1);
            EXPECT_EQ(ja["coef"].num(), a.coefdata);
            EXPECT_EQ(ja["coef_std"].num(), a.coef);
            // The standard error is held per child, so arcs into the same child share one figure.
            EXPECT_EQ(ja["se"].num(), g.se[size_t(a.child)]);
            EXPECT_EQ(ja["posterior"].num(), a.percent);
            EXPECT_EQ(ja["significant"].b, a.sig);
            EXPECT_EQ(ja["compelled"].b, a.compelled);
            EXPECT_EQ(jm["cpdag"][k]["directed"].b, a.compelled);
        }

        // The report of the same model, made current as command n and m do.
        int32_t e = m < size_t(numinorder) ? keeporder[m] : g.tag == "best" ? 50 : 51;
        source = m < size_t(numinorder) ? 'n' : g.tag == "best" ? 'p' : 'a';
        sourcek = int32_t(m + 1);
        std::string report = captured([&] {
            fromkeep(e);
            // Only final models are simplified before printing; the other two are printed as
            // restored.
            if (source == 'n') simplify(1);
            printit('f');
        });
        char want[400];
        const jvalue& p = jm["posteriors"];
        // The export holds full figures and the report rounded ones, so the JSON values are put
        // through the report's layout and the resulting line is searched for. A change to that
        // layout has to be made here as well.
        std::snprintf(want, sizeof want, "%4d arcs,  -LogLike %8.2lf,  RawCost %8.2lf\n", jm["narcs"].integer(),
                      jm["loglike"].num(), jm["rawcost"].num());
        EXPECT_NE(report.find(want), std::string::npos) << want << report;
        ASSERT_EQ(jm["relprior_state"].text, "value") << "the fixture's priors are plain numbers";
        std::snprintf(want, sizeof want, "Rel Prior %7.3lf  Posteriors: DAM:%6.2lf  SEQ:%6.2lf  MML:", jm["relprior"].num(),
                      p["dam"].num(), p["seq"].num());
        // The MML figure is formatted at offset 300 of the same buffer so that the start of the
        // line, still needed below, is not overwritten. A null stands for n/a, padded to the same
        // six columns as a number.
        std::string mml = p["mml"].type == 'n' ? "   n/a" : (std::snprintf(want + 300, 40, "%6.2lf", p["mml"].num()), want + 300);
        EXPECT_NE(report.find(std::string(want) + mml + "\n"), std::string::npos) << want << report;
        if (jm["match"].type == 'o') {
            std::snprintf(want, sizeof want, "%s M%3d ", jm["match"]["same"].b ? "Same" : "Like",
                          jm["match"]["kept"].integer());
            // The match has to open the line right after the RawCost line; finding it elsewhere in
            // the report does not count.
            EXPECT_EQ(report.compare(report.find('\n', report.find("RawCost")) + 1, std::strlen(want), want), 0)
                << want << report;
        }
        std::snprintf(want, sizeof want, "Perms %12d\n", jm["perms"].integer());
        EXPECT_NE(report.find(want), std::string::npos) << report;
        for (size_t v = 0; v < names.size(); v++) {
            std::snprintf(want, sizeof want, "\n SD%5.2lf", jm["nodes"][v]["sd"].num());
            EXPECT_NE(report.find(want), std::string::npos) << want << report;
        }
    }

    // Arc posteriors and strengths: every pair some step had, from the table.
    size_t at = 0;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t jj = 0; jj < nv; jj++) {
            // Pairs that no step had are left out of the export, so at moves on only for pairs
            // that are expected there, parent by parent and then child by child.
            if (i == jj || linkhist[i][jj] == 0) continue;
            ASSERT_LT(at, j["arcposteriors"].items.size());
            const jvalue& a = j["arcposteriors"][at++];
            EXPECT_EQ(a["parent"].integer(), i + 1);
            EXPECT_EQ(a["child"].integer(), jj + 1);
            // The share of steps in percent: an arc present in 5000 of 20000 steps gives 25.
            EXPECT_EQ(a["posterior"].num(), linkhist[i][jj] * 100.0 / samplesteps);
        }
    // Together with the bound checked in the loop, this shows that the export lists no pair beyond
    // those in the table.
    EXPECT_EQ(at, j["arcposteriors"].items.size());
    EXPECT_FALSE(j["strengths"].items.empty());
}

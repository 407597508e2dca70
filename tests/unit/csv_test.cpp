/*
 * Tests the CSV converter at two levels. The first two tests call csvconvert on text held in
 * memory and compare the parsed table or the error text. The CsvProgram tests run csvmain through
 * csvrun on real files in a scratch directory and check the exit code, the output and the files
 * left behind. Exit code 0 goes with success, 1 with bad data or files and 2 with a bad command
 * line. Apart from the usage text, error messages are compared whole, so a change of wording,
 * order or line number in the converter must be repeated here.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "model/data.h"
#include "support/start.h"
#include "tools/csv/csv.h"
#include "base/shared.h"

using namespace velmor;

TEST(Csv, ReadsNamesAndValues) {
    // Wide files too: velmor takes far more than 2100 variables.
    std::string wide, rows[2];
    std::vector<std::string> widenames;
    std::vector<double> widevalues(2 * 2100);
    for (int32_t k = 0; k < 2100; k++) {
        widenames.push_back("c");
        widenames.back() += std::to_string(k);
        if (k) wide += ',';
        wide += widenames.back();
        for (int32_t r = 0; r < 2; r++) {
            if (k) rows[r] += ',';
            // Column k holds k in the first row and k + 1 in the second. The two must differ,
            // because a constant column is refused.
            rows[r] += std::to_string(k + r);
            widevalues[size_t(r * 2100 + k)] = k + r;
        }
    }
    // values runs row by row. In the drop case the rows ",3", "x,4", the empty line and "7,nan"
    // make dropped 4; the blank line at the very end is not a row and is not counted.
    struct Case {
        const char* what;
        std::string text;
        char sep;  // 0: detected
        bool drop;
        std::vector<std::string> names;
        std::vector<double> values;
        int64_t dropped;
    } cases[] = {
        {"comma, LF, no final line end", "a,b\n.5,2\n5.,-4.5e1", 0, false, {"a", "b"}, {0.5, 2, 5, -45}, 0},
        {"tab, CRLF, spaces and quotes around values, blank lines at the end",
         "a\tb\r\n 1 \t\"2\"\r\n3\t  \" 4\" \r\n\r\n  \r\n", 0, false, {"a", "b"}, {1, 2, 3, 4}, 0},
        // Counted outside the quotes, the header holds two semicolons and no comma.
        {"quoted separators and quotes in names", "\"p,q,r\";s;\"say \"\"hi\"\"\"\n1;2;3\n4;5;6\n", 0, false,
         {"p,q,r", "s", "say \"hi\""}, {1, 2, 3, 4, 5, 6}, 0},
        {"byte order mark, forced separator", "\xEF\xBB\xBF" "a;b\n1\n2\n", ',', false, {"a;b"}, {1, 2}, 0},
        {"drop counts every kind of bad row", "a,b\n1,2\n,3\nx,4\n\n5,6\n7,nan\n8,9\n\n", 0, true, {"a", "b"},
         {1, 2, 5, 6, 8, 9}, 4},
        {"seventeen digits and extremes", "v,w\n0.30000000000000004,1e-300\n-0,2.5E+10\n", 0, false, {"v", "w"},
         {0.1 + 0.2, 1e-300, 0.0, 2.5e10}, 0},
        {"2100 columns", wide + "\n" + rows[0] + "\n" + rows[1] + "\n", 0, false, widenames, widevalues, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        csvtable t;
        std::string err;
        // Fatal, so that a refused text reports its error message and the table is not examined.
        ASSERT_TRUE(csvconvert(c.text, "f.csv", c.sep, c.drop, &t, &err)) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(t.names, c.names);
        EXPECT_EQ(t.nv, int32_t(c.names.size()));
        // The case count follows from the expected values: the drop case has 6 values under 2
        // names, so 3 rows must remain.
        EXPECT_EQ(t.nc, int32_t(c.values.size() / c.names.size()));
        // Compared without tolerance, so each decimal must parse to the very double the compiler
        // makes of the expected value. The sign of zero is not tested, since -0 equals 0.0 under
        // ==.
        EXPECT_EQ(t.values, c.values);
        EXPECT_EQ(t.dropped, c.dropped);
    }
}

TEST(Csv, RefusesWithLineAndColumn) {
    std::string many = "a,b\n1,2\n3,4\n";  // twelve rows missing b: one message for the column
    for (int32_t k = 0; k < 12; k++) many += "5,\n";
    std::string twelve = "c1";  // a bad value in each of twelve columns: ten reported, two counted
    for (int32_t k = 2; k <= 12; k++) twelve += ",c" + std::to_string(k);
    twelve += "\n1,1,1,1,1,1,1,1,1,1,1,1\n2,2,2,2,2,2,2,2,2,2,2,2\nx,x,x,x,x,x,x,x,x,x,x,x\n";
    std::string wide;  // one column more than velmor takes
    // The bound is inclusive, so the header has maxnv + 1 names. No data rows follow, yet the
    // column count must be the only complaint.
    for (int32_t k = 0; k <= maxnv; k++) wide += (k ? ",c" : "c") + std::to_string(k);
    std::string xs;
    for (int32_t k = 1; k <= 10; k++) xs += "f.csv:4: column \"c" + std::to_string(k) + "\": \"x\" is not a number\n";
    // Ends the summary only where at least two good rows would be left after dropping. The cases
    // with one good row or none expect a plain line end instead.
    const std::string hint = "; --drop leaves such rows out\n";
    // Two cases set drop and still fail on structure: a wrong field count or text after a closing
    // quote is not a row that --drop may leave out. In the rounding case the two values of a are
    // different doubles, about 1.5e-8 apart near 1e8, so the column is not constant and only its
    // variance vanishes. In the overflow case 1e200 squared is 1e400, beyond the largest double of
    // about 1.8e308.
    struct Case {
        const char* what;
        std::string text;
        char sep;
        bool drop;
        std::string err;
    } cases[] = {
        {"missing value", "a,b\n1,2\n3,\n4,5\n", 0, false,
         "f.csv:3: column \"b\": missing value\nf.csv: 1 row has missing or non-numeric values" + hint},
        // The quoted line break in row 2 moves every later row down a line. One
        // good row is too few for --drop to help.
        {"non-numeric values after a quoted line break", "a,b\n\"1\n2\",3\n4,x\n\n5,6\n", 0, false,
         "f.csv:2: column \"a\": \"1\\n2\" is not a number\nf.csv:4: column \"b\": \"x\" is not a number\n"
         "f.csv:5: empty line\nf.csv: 3 rows have missing or non-numeric values\n"},
        {"only finite decimals", "a;b;c;d;e\n1;2;3;4;5\nnan;-inf;0x10;1e999;2,5\n", 0, false,
         "f.csv:3: column \"a\": \"nan\" is not a number\nf.csv:3: column \"b\": \"-inf\" is not a number\n"
         "f.csv:3: column \"c\": \"0x10\" is not a number\nf.csv:3: column \"d\": \"1e999\" is too large\n"
         "f.csv:3: column \"e\": \"2,5\" is not a number (write the decimal point as '.')\n"
         "f.csv: 1 row has missing or non-numeric values\n"},
        {"a column's values in one message", many, 0, false,
         "f.csv:4: column \"b\": missing value (and 11 more in this column, the last on line 15)\n"
         "f.csv: 12 rows have missing or non-numeric values" + hint},
        {"a text column", "a,name,b\n1,ann,2\n2,bob,1\n3,cy,0\n", 0, false,
         "f.csv:2: column \"name\" holds no numbers (\"ann\" is not a number, and every later row alike); leave it "
         "out of the file\nf.csv: 3 rows have missing or non-numeric values\n"},
        {"ten problems shown, the rest counted", twelve, 0, false,
         xs + "f.csv: 2 more problems not shown\nf.csv: 1 row has missing or non-numeric values" + hint},
        {"an unnamed column that is no row labels", ",a\n1,2\n1,3\n", 0, false,
         "f.csv:1: column 1 has an empty name (its values repeat, so they are no row labels)\n"},
        {"duplicate and empty names", "a,b,a,,b\n1,2,3,4,5\n", 0, false,
         "f.csv:1: duplicate column name \"a\" (columns 1 and 3)\nf.csv:1: column 4 has an empty name\n"
         "f.csv:1: duplicate column name \"b\" (columns 2 and 5)\n"},
        {"line break in a name", "\"a\nb\",c\n1,2\n3,4\n", 0, false, "f.csv:1: the name of column 1 holds a line break\n"},
        {"too many columns", wide + "\n", 0, false, "f.csv:1: 46342 columns; velmor takes at most 46341\n"},
        {"constant columns", "a,b,c\n1,7,2\n2,7,2\n", 0, false,
         "f.csv: column \"b\" is constant (every value is 7); velmor refuses zero variance\n"
         "f.csv: column \"c\" is constant (every value is 2); velmor refuses zero variance\n"},
        {"variance lost to rounding", "a,b\n100000000,1\n100000000.00000001,2\n", 0, false,
         "f.csv: column \"a\" varies too little for velmor (its variance rounds to 0)\n"},
        {"squares overflow", "a,b\n1e200,1\n-1e200,2\n", 0, false,
         "f.csv: column \"a\" has values too large for velmor (their squares overflow)\n"},
        {"one row", "a,b\n1,2\n", 0, false, "f.csv: 1 data row; velmor needs at least 2\n"},
        {"header only", "a\n", 0, false, "f.csv: 0 data rows; velmor needs at least 2\n"},
        {"one row left by drop", "a,b\n1,2\n3,x\n", 0, true, "f.csv: 1 data row left after dropping 1; velmor needs at least 2\n"},
        {"wrong field counts, with drop too", "a,b\n1,2\n3\n4,5,6\n7,8\n", 0, true,
         "f.csv:3: 1 field where the header has 2\nf.csv:4: 3 fields where the header has 2\n"},
        {"a quote never closed", "a,b\n1,\"2\n3,4\n", 0, false, "f.csv:2: a quoted field never ends\n"},
        {"text after a closing quote", "a,b\n1,2\n\"3\"x,4\n", 0, true,
         "f.csv:3: text after the closing quote of field 1 (a quote inside quotes is written \"\")\n"},
        {"separator tie", "a,b;c\n1,2;3\n", 0, false,
         "f.csv:1: the header holds as many commas as semicolons; choose the separator with --sep\n"},
        {"empty file", "\xEF\xBB\xBF", 0, false, "f.csv: the file is empty; its first line must name the columns\n"},
        {"empty first line", "\n1\n2\n", 0, false, "f.csv:1: the first line is empty; it must name the columns\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        csvtable t;
        std::string err;
        EXPECT_FALSE(csvconvert(c.text, "f.csv", c.sep, c.drop, &t, &err));
        // The whole text is compared, so this also fixes how many problems are reported and in
        // which order.
        EXPECT_EQ(err, c.err);
    }
}

// The whole program in a scratch directory, as a user runs it.
static outcome csvrun(const std::vector<std::string>& args) { return runtool(csvmain, "velmor-csv", args); }

// Gives each test its own empty directory. gtest builds a new fixture object for every TEST_F, so
// no files carry over from one test to the next, though they do between the steps and table rows
// inside one test.
class CsvProgram : public ::testing::Test {
protected:
    // Path without a trailing slash; the tests append "/" and a file name.
    std::string dir;
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vcsvXXXXXX";
        // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise
        // build paths such as "/d.csv" from an empty dir.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files go first. unlink does not remove
        // subdirectories; a test that makes one has to delete it itself.
        for (const std::string& n : listing(dir)) unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
};

// A spreadsheet export: byte order mark, semicolons, CRLF, quoted names, a
// quoted line break inside a bad value, a missing value and an empty line.
TEST_F(CsvProgram, SurveyFailsWholeThenConvertsWithDrop) {
    std::string text = slurp(testdata("csv_survey.csv"));
    // The expected message quotes the line break inside the bad value as \r\n. Checking the
    // fixture first gives a clear reason if its line ends were changed.
    ASSERT_NE(text.find("\r\n"), std::string::npos) << "the fixture lost its CRLF line ends";
    std::string in = dir + "/survey.csv";
    spill(in, text);

    outcome r = csvrun({in});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmor-csv: " + in + ":3: column \"score \"B\"\": \"n/a\\r\\nsee notes\" is not a number\n" +
                         "velmor-csv: " + in + ":5: column \"height\": missing value\n" +
                         "velmor-csv: " + in + ":7: empty line\n" +
                         "velmor-csv: " + in + ": 3 rows have missing or non-numeric values; --drop leaves such rows out\n");
    // A refused file must leave neither survey.txt nor survey.names behind.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"survey.csv"});

    // With no OUTPUT given, both file names come from the input: survey.csv leads to survey.txt
    // and survey.names in the same directory.
    r = csvrun({"--drop", in});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "velmor-csv: dropped 3 rows with missing or non-numeric values\n");
    EXPECT_EQ(r.out, "wrote " + dir + "/survey.txt (4 variables, 3 cases) and " + dir + "/survey.names\n");
    EXPECT_EQ(slurp(dir + "/survey.names"), "age; years\nheight\nscore \"B\"\nweight\n");
    // The first line gives variables, then cases; one line per case follows. The value
    // 0.30000000000000004 needs all its digits, because 0.3 would read back as a different double.
    EXPECT_EQ(slurp(dir + "/survey.txt"), "4 3\n34 1.72 0.5 70.2\n52 1.65 -0.125 59.5\n38 1.7 0.30000000000000004 72\n");

    // velmor's own reader gets back exactly the numbers of the CSV file.
    std::string said = captured([&] { EXPECT_EQ(readcases(dir + "/survey.txt"), 0); });
    EXPECT_EQ(said, "   4 variables,       3 cases\n");
    // want is indexed by case and then variable, but zcol by variable and then case, hence the
    // swapped subscripts in the loop.
    double want[3][4] = {{34, 1.72, 0.5, 70.2}, {52, 1.65, -0.125, 59.5}, {38, 1.7, 0.1 + 0.2, 72}};
    // Fatal, so the loop does not read cases that were not loaded.
    ASSERT_EQ(nc, 3);
    for (int32_t k = 0; k < 3; k++)
        for (int32_t v = 0; v < 4; v++) EXPECT_EQ(zcol[v][k], want[k][v]) << k << "," << v;
}

// The row names that R's write.csv(df) and pandas' df.to_csv() write first.
TEST_F(CsvProgram, LeavesOutRowLabels) {
    // Both forms must give the same output. They differ in a quoted or bare empty name, quoted or
    // bare labels, and LF or CRLF. The label "x" shows that labels need not be numbers, only
    // different from row to row.
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"R", "\"\",\"a\",\"b\",\"c\"\n\"1\",0.5,2,-1\n\"2\",1.5,1,3\n\"x\",2.5,0,2\n"},
        {"pandas", ",a,b,c\r\n0,0.5,2,-1\r\n1,1.5,1,3\r\n2,2.5,0,2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string in = dir + "/df.csv";
        spill(in, c.text);
        // --force is needed because the second case writes the same df.txt and df.names as the
        // first.
        outcome r = csvrun({"--force", in});
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.err, "velmor-csv: note: column 1 has no name and a different value in every row: taken as row "
                         "labels (as R's write.csv and pandas' to_csv write them) and left out\n");
        EXPECT_EQ(slurp(dir + "/df.names"), "a\nb\nc\n");
        EXPECT_EQ(slurp(dir + "/df.txt"), "3 3\n0.5 2 -1\n1.5 1 3\n2.5 0 2\n");
    }
}

TEST_F(CsvProgram, NeverClobbersUnlessForced) {
    std::string in = dir + "/d.csv", out = dir + "/d.txt", names = dir + "/d.names";
    spill(in, "x,y\n1,2\n3,5\n");
    // Only the data file exists beforehand, so the refusal must come before the names file is
    // written too.
    spill(out, "old data\n");

    outcome r = csvrun({in});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "velmor-csv: " + out + " exists; --force replaces it\n");
    EXPECT_EQ(slurp(out), "old data\n");
    // "(none)" is what slurp gives for a file that does not exist.
    EXPECT_EQ(slurp(names), "(none)");

    r = csvrun({"--force", in});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(slurp(out), "2 2\n1 2\n3 5\n");
    EXPECT_EQ(slurp(names), "x\ny\n");

    // Not even --force writes over the input.
    spill(dir + "/e.txt", "x,y\n1,2\n3,5\n");
    // The default output of e.txt is e.txt itself, so the input would be overwritten by its own
    // conversion.
    r = csvrun({"--force", dir + "/e.txt"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "velmor-csv: " + dir + "/e.txt is the input file; name another OUTPUT\n");
    EXPECT_EQ(slurp(dir + "/e.txt"), "x,y\n1,2\n3,5\n");
    // There is no e.names in the list: the refused run wrote nothing at all.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"d.csv", "d.names", "d.txt", "e.txt"}));
}

TEST_F(CsvProgram, CommandLine) {
    std::string in = dir + "/s.csv";
    spill(in, "x;y\n1;2\n3;5\n");
    // The last part alone has 64 characters, so the path exceeds the limit of 59 whatever the
    // directory is called.
    std::string longname = dir + "/" + std::string(60, 'n') + ".txt";
    // The rows share one directory and run in order, so files lists what earlier rows left as
    // well: c and c.names, once written, appear in every later row. A new row that succeeds must
    // be added to the lists after it, and needs an OUTPUT of its own because no row passes
    // --force.
    struct Case {
        std::vector<std::string> args;
        int32_t rc;
        std::string err;  // "usage" for the usage text
        std::vector<std::string> files;  // the directory afterwards
    } cases[] = {
        {{}, 2, "usage", {"s.csv"}},
        {{in, "a", "b"}, 2, "usage", {"s.csv"}},
        {{"--sep", "pipe", in}, 2, "velmor-csv: unknown separator \"pipe\" (comma, semicolon or tab)\n", {"s.csv"}},
        {{in, "--sep"}, 2, "velmor-csv: --sep needs a separator (comma, semicolon or tab)\n", {"s.csv"}},
        {{"-x", in}, 2, "velmor-csv: unknown option -x (velmor-csv --help lists them)\n", {"s.csv"}},
        {{in, dir + "/o.names"}, 2, "velmor-csv: " + dir + "/o.names: the data file cannot have the extension .names\n",
         {"s.csv"}},
        {{dir + "/none.csv"}, 1, "velmor-csv: cannot read " + dir + "/none.csv: No such file or directory\n", {"s.csv"}},
        {{in, dir + "/no/o.txt"}, 1, "velmor-csv: cannot write " + dir + "/no/o.names: No such file or directory\n",
         {"s.csv"}},
        // A forced comma makes one column "x;y" of non-numbers: nothing is written.
        {{"--sep=,", in, dir + "/c"}, 1,
         "velmor-csv: " + in + ":2: column \"x;y\" holds no numbers (\"1;2\" is not a number, and every later row "
             "alike); leave it out of the file\nvelmor-csv: " + in + ": 2 rows have missing or non-numeric values\n",
         {"s.csv"}},
        {{"--sep", "semicolon", in, dir + "/c"}, 0, "", {"c.names", "c", "s.csv"}},
        {{in, longname}, 0,
         "velmor-csv: warning: velmor's prompt takes a file name of at most 59 characters without spaces; \"" +
             longname.substr(0, 40) + "...\" has " + std::to_string(longname.size()) +
             ", so reach it from a shorter path\n",
         {"c.names", "c", std::string(60, 'n') + ".names", std::string(60, 'n') + ".txt", "s.csv"}},
        // A short name with a space: the warning is about the space, not the length.
        {{in, dir + "/a b.txt"}, 0,
         "velmor-csv: warning: velmor's prompt reads a file name only up to a blank, and \"" + dir +
             "/a b.txt\" has a space: give an OUTPUT without one\n",
         {"a b.names", "a b.txt", "c.names", "c", std::string(60, 'n') + ".names", std::string(60, 'n') + ".txt",
          "s.csv"}},
    };
    for (const Case& c : cases) {
        // The test for empty args comes first because the first row has no args[0] to show.
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " ...");
        outcome r = csvrun(c.args);
        EXPECT_EQ(r.rc, c.rc);
        // rfind with position 0 can match only at the start, so this tests a prefix. The rest of
        // the usage text may change freely.
        if (c.err == "usage") EXPECT_EQ(r.err.rfind("usage: velmor-csv ", 0), 0u) << r.err;
        else EXPECT_EQ(r.err, c.err);
        std::vector<std::string> want = c.files;
        // The rows name their files in any convenient order, while the comparison needs sorted
        // names: "c.names", "c" becomes "c", "c.names".
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listing(dir), want);
    }
    // Written by the row with --sep semicolon. The forced comma row before it named the same
    // OUTPUT and failed, and the later rows must not have touched it.
    EXPECT_EQ(slurp(dir + "/c"), "2 2\n1 2\n3 5\n");

    // Help that was asked for goes to standard output with code 0, unlike the usage text of a
    // wrong call, which goes to the error stream with code 2.
    outcome r = csvrun({"--help"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: velmor-csv [--sep SEP] [--drop] [--force] INPUT.csv [OUTPUT]\n", 0), 0u);
    EXPECT_NE(r.out.find("at most 59 characters"), std::string::npos);
}

/*
 * Feeds literal command lines to the toolargs parser in-process and compares what comes back.
 * walk() builds an argv, calls next() until it returns false, then copies the results into a
 * walked, which both tests check field by field. Messages go to temporary files that drain() turns
 * into strings, so nothing reaches the terminal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/toolkit.h"

using namespace velmor;

namespace {
void usage(FILE* f) { std::fputs("usage: prog\n", f); }

struct walked {
    // -1 when the words ran out with nothing refused, 0 after help or version, 2 after a refusal.
    int32_t status;
    std::string opts;  // each option taken as NAME=VALUE;
    std::vector<std::string> files;
    std::string out, err;
};

// Closes f as well, which deletes a tmpfile, so a stream can be drained only once.
std::string drain(FILE* f) {
    std::string s;
    std::rewind(f);
    // c is an int so that a 0xFF byte is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    std::fclose(f);
    return s;
}

// Takes words by value because argv points into these strings, which must stay writable and
// unmoved until the walk ends.
walked walk(std::vector<std::string> words, bool version = true) {
    // The third field decides about values: nullptr takes none, a text is quoted when the value is
    // missing or empty, and "" accepts a missing one. The final true lets "--sep=" pass as empty
    // while a bare "--sep" is still refused.
    static const tooloption opts[] = {{"", "--flag", nullptr},
                                      {"-o", "--prefix", "a file name prefix"},
                                      {"", "--format", ""},
                                      {"", "--sep", "a separator", true}};
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (std::string& w : words) argv.push_back(w.data());
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    toolargs args("prog", "prog --help", usage, version, opts, std::size(opts), int(argv.size()), argv.data());
    walked w;
    while (args.next(out, err)) w.opts += args.name + "=" + args.v + ";";
    w.status = args.status;
    w.files = args.files;
    w.out = drain(out);
    w.err = drain(err);
    return w;
}
}  // namespace

// The walk the three tools share: what reaches the program, and what each
// refusal says, the option named as typed.
TEST(ToolArgs, TakesOptionsAndOperandsAsTheToolsDid) {
    struct tcase {
        std::vector<std::string> words;
        int32_t status;
        std::string opts;
        std::vector<std::string> files;
        std::string err;
    } cases[] = {
        {{"a", "--flag", "-", "b"}, -1, "--flag=;", {"a", "-", "b"}, ""},
        {{"--", "--flag", "-o"}, -1, "", {"--flag", "-o"}, ""},
        {{"-o", "p", "--prefix=q", "--prefix", "r"}, -1, "--prefix=p;--prefix=q;--prefix=r;", {}, ""},
        // a value may look like an option; a missing one reads as empty here
        {{"--format", "--format=", "--format"}, -1, "--format=--format=;--format=;", {}, ""},
        {{"--sep="}, -1, "--sep=;", {}, ""},
        {{"x", "-o"}, 2, "", {"x"}, "prog: -o needs a file name prefix\n"},
        {{"-o", ""}, 2, "", {}, "prog: -o needs a file name prefix\n"},
        {{"--prefix="}, 2, "", {}, "prog: --prefix needs a file name prefix\n"},
        {{"--sep"}, 2, "", {}, "prog: --sep needs a separator\n"},
        {{"--flag=1"}, 2, "", {}, "prog: unknown option --flag=1 (prog --help lists them)\n"},
        {{"-ofile"}, 2, "", {}, "prog: unknown option -ofile (prog --help lists them)\n"},
        {{"--flag", "--bogus", "--flag"}, 2, "--flag=;", {}, "prog: unknown option --bogus (prog --help lists them)\n"},
    };
    for (const tcase& c : cases) {
        walked w = walk(c.words);
        std::string at = c.words.empty() ? "" : c.words[0];
        EXPECT_EQ(w.status, c.status) << at;
        // Options taken before a refusal stay recorded: "--flag --bogus --flag" gives "--flag=;"
        // once, since the walk stops at the second word.
        EXPECT_EQ(w.opts, c.opts) << at;
        EXPECT_EQ(w.files, c.files) << at;
        EXPECT_EQ(w.err, c.err) << at;
        EXPECT_EQ(w.out, "") << at;
    }
}

TEST(ToolArgs, HelpAndVersionEndTheWalk) {
    // --bogus would be refused with status 2 if reached, so status 0 shows that -h ended the walk
    // first.
    walked h = walk({"--flag", "-h", "--bogus"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, "usage: prog\n");
    EXPECT_EQ(h.err, "");
    walked v = walk({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("prog ") + VELMOR_VERSION + "\n");
    // With version false, --version is refused like any unknown option.
    walked none = walk({"--version"}, false);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "prog: unknown option --version (prog --help lists them)\n");
}

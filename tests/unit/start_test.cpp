// The command line: without options the program starts as it always has;
// --seed takes exactly the unsigned 32-bit numbers; --help and --version
// answer and end without the dialogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/start.h"
#include "sampler/random.h"
#include "startup/start.h"
#include "support/start.h"

namespace velmor {
namespace {

int32_t parse(std::vector<std::string> args, std::string* out) {
    args.insert(args.begin(), "velmor");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int32_t status = 0;
    *out = captured([&] { status = startargs(int32_t(argv.size()), argv.data()); });
    return status;
}

TEST(CommandLine, OptionsAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        int32_t status;     // -1: go on with the dialogue
        const char* start;  // what standard output begins with
    } cases[] = {
        {{}, -1, ""},
        {{"--seed", "0"}, -1, ""},
        {{"--seed=4294967295"}, -1, ""},
        {{"--help"}, 0, "Usage: velmor [--seed N]"},
        {{"--version"}, 0, "velmor " VELMOR_VERSION "\n"},
        {{"--seed", "4294967296"}, 2, ""},
        {{"--seed", "-1"}, 2, ""},
        {{"--seed", "+5"}, 2, ""},
        {{"--seed", "12x"}, 2, ""},
        {{"--seed", ""}, 2, ""},
        {{"--seed"}, 2, ""},
        {{"--bogus"}, 2, ""},
        {{"data.txt"}, -1, ""},  // answers the prompt
        {{"--seed", "3", "data.txt"}, -1, ""},
        {{"a.txt", "b.txt"}, 2, ""},
        {{"a b.txt"}, 2, ""},
        {{""}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::string out;
        EXPECT_EQ(parse(c.args, &out), c.status);
        EXPECT_EQ(out.substr(0, std::string(c.start).size()), c.start);
        if (c.status == 2) {
            EXPECT_EQ(out, "");  // refusals go to standard error
        }
    }
}

// N goes through splitmix64: its first output from state N, low word to the
// shift register, high word to the congruential word.
TEST(CommandLine, SeedWords) {
    int32_t w[2];
    seedwords(0, w);
    EXPECT_EQ(uint32_t(w[0]), 0x7B1DCDAFu);
    EXPECT_EQ(uint32_t(w[1]), 0xE220A839u);
    int32_t v[2];
    seedwords(1, v);
    EXPECT_TRUE(v[0] != w[0] && v[1] != w[1]);
    fixedseed();
    EXPECT_EQ(seed[0], 377777);
    EXPECT_EQ(seed[1], -888);
}

}  // namespace
}  // namespace velmor

// Reading specification files into the work slots, and copying a slot into
// the current model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/data.h"
#include "model/expect.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/arcs.h"
#include "network/links.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

namespace {


void writefile(const std::string& name, const std::string& text) {
    FILE* f = std::fopen(name.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// The console answers the next prompts from this text.
void feed(const std::string& text) {
    writefile("console.in", text);
    ASSERT_NE(std::freopen("console.in", "r", stdin), nullptr);
}

// Reads the file "m.mod" holding text into slot w; returns the output.
std::string readas(int32_t w, const std::string& text, int32_t* result) {
    writefile("m.mod", text);
    feed("m.mod\n");
    return captured([&] { *result = zreadspec(w); });
}

struct slotcopy {
    std::vector<noderec> nodes;
    std::vector<double> full;
};

slotcopy snapshot(int32_t w) {
    slotcopy c;
    for (int32_t i = 0; i < nv; i++) {
        c.nodes.push_back(work[w].wnodes[i]);
        for (int32_t j = 0; j < nv; j++) c.full.push_back(work[w].full[i][j]);
    }
    return c;
}

// The fields a slot is read through, and its total effects.
void expectsame(const slotcopy& c, int32_t w) {
    for (int32_t i = 0; i < nv; i++) {
        const noderec& a = c.nodes[size_t(i)];
        const noderec& b = work[w].wnodes[i];
        EXPECT_EQ(a.nparents, b.nparents) << "variable " << i + 1;
        EXPECT_EQ(a.resvar, b.resvar) << "variable " << i + 1;
        for (int32_t m = 0; m < maxpar; m++) {
            EXPECT_EQ(a.parents[m], b.parents[m]);
            EXPECT_EQ(a.coef[m], b.coef[m]);
        }
        for (int32_t j = 0; j < nv; j++) EXPECT_EQ(c.full[size_t(i * nv + j)], work[w].full[i][j]);
    }
}

const char* prompt = "Enter name of spec file: ";

}  // namespace

// Each test reads its files from a scratch folder of its own.
class SpecRead : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/velmorspecXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        ASSERT_EQ(chdir(name), 0);
    }
    void TearDown() override {
        if (chdir("/") == 0) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(SpecRead, ReadsModelsAsGiven) {
    captured([] { starton("sp_three.txt"); });
    int32_t r = 0;

    // Unit-variance form: 1 -> 2 (0.5), 2 -> 3 (-0.3).
    EXPECT_EQ(readas(1, "3\n1 2 0.5\n2 3 -0.3\n0\n0\n", &r),
              std::string(prompt) + "Read trial net model from file m.mod\n");
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(work[1].wnodes[0].resvar, 1, 1e-12);
    EXPECT_NEAR(work[1].wnodes[1].resvar, 0.75, 1e-12);
    EXPECT_NEAR(work[1].wnodes[2].resvar, 0.91, 1e-12);
    EXPECT_NEAR(work[1].full[0][2], -0.15, 1e-12);

    // Parents stay in file order; line breaks carry no meaning.
    EXPECT_EQ(readas(0, "3 3 1 0.2 2 1 0.3 0 0", &r), std::string(prompt) + "Read true net model from file m.mod\n");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(work[0].wnodes[0].nparents, 2);
    EXPECT_EQ(work[0].wnodes[0].parents[0], 2);
    EXPECT_EQ(work[0].wnodes[0].parents[1], 1);
    EXPECT_NEAR(work[0].wnodes[0].resvar, 1 - 0.04 - 0.09, 1e-12);

    // Given SDs are scaled to unit variances.
    readas(1, "3 1 2 1 0 2 1 1", &r);
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(work[1].wnodes[1].resvar, 0.2, 1e-12);
    EXPECT_NEAR(work[1].wnodes[1].coef[0], 2 / std::sqrt(5.0), 1e-12);

    // One zero coefficient makes the file structure-only: what follows the
    // arc list is never read, and no variance is set.
    readas(1, "3 1 2 0.5 2 3 0 0 not read", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(work[1].wnodes[1].nparents, 1);
    EXPECT_EQ(work[1].wnodes[2].nparents, 1);
    for (int32_t i = 0; i < nv; i++) EXPECT_EQ(work[1].wnodes[i].resvar, 0);
}

struct badcase {
    const char* name;
    int32_t w;
    const char* text;     // nullptr: no such file
    const char* message;  // printed after the prompt and the "Read" line
};

TEST_F(SpecRead, FailedReadLeavesTheSlotAlone) {
    const std::vector<badcase> cases = {
        {"no such file", 1, nullptr, "No file m.mod\n"},
        {"empty file", 1, "", "Bad spec file m.mod\n"},
        {"count not a number", 1, "three 0 0", "Bad spec file m.mod\n"},
        {"wrong count", 1, "2 0 0", "Wrong number of variables\n"},
        {"ends in the arc list", 0, "3 1 2 0.5", "Bad spec file m.mod\n"},
        {"ends inside a triple", 1, "3 1 2", "Bad spec file m.mod\n"},
        {"coefficient not a number", 1, "3 1 2 abc 0 0", "Bad spec file m.mod\n"},
        {"parent not a number", 0, "3 1 2 0.5 x 0", "Bad spec file m.mod\n"},
        {"parent beyond nv", 1, "3 4 2 0.5 0 0", "Bad spec file m.mod\n"},
        {"negative parent", 1, "3 -1 2 0.5 0 0", "Bad spec file m.mod\n"},
        {"child 0", 1, "3 2 0 0.5 0 0", "Bad spec file m.mod\n"},
        {"same arc twice", 0, "3 1 2 0.5 1 2 0.25 0 0", "Bad spec file m.mod\n"},
        {"coefficient nan", 1, "3 1 2 nan 0 0", "Bad spec file m.mod\n"},
        {"fewer SDs than nv", 0, "3 1 2 0.5 0 1 2", "Bad spec file m.mod\n"},
        {"SD infinite", 1, "3 1 2 0.5 0 1 inf 1", "Bad spec file m.mod\n"},
        // Figures that overflow while the model is scaled.
        {"overflow to nan", 1, "3 1 2 1e200 0 1 1 1", "Bad spec file m.mod\n"},
        {"overflow into a column", 0, "3 1 2 1e200 0 1e200 1 1", "Self-effect in var 2\n"},
        {"excessive influence", 0, "3 1 2 1 0 0", "Excessive influence on var 2\n"},
        {"cycle", 1, "3 1 2 0.5 2 1 0.5 0 0", "Unable to resolve, suspect cycle\n"},
        {"zero variance", 0, "3 1 3 0.5 0 1 0 1", "Zero variance in var 2\n"},
        {"structure-only true model", 0, "3 1 2 0 0", "Structure-only model cannot be the true model\n"},
    };
    captured([] { starton("sp_three.txt"); });
    for (const badcase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t r = -1;
        // A good model in the slot first.
        readas(c.w, "3 2 3 0.4 1 3 0.3 0 1.5 1 2", &r);
        ASSERT_EQ(r, 1);
        slotcopy before = snapshot(c.w);
        std::remove("m.mod");
        if (c.text) writefile("m.mod", c.text);
        feed("m.mod\n");
        std::string out = captured([&] { r = zreadspec(c.w); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(out, std::string(prompt) + "Read " + (c.w ? "trial" : "true") + " net model from file m.mod\n" +
                           c.message);
        expectsame(before, c.w);
    }
}

TEST_F(SpecRead, NameLengthIsCheckedFirst) {
    captured([] { starton("sp_three.txt"); });
    std::string longest(maxspecname, 'a');
    int32_t r = -1;
    feed(longest + "\n" + longest + "b\n");
    EXPECT_EQ(captured([&] { r = zreadspec(0); }),
              std::string(prompt) + "Read true net model from file " + longest + "\nNo file " + longest + "\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(captured([&] { r = zreadspec(0); }), std::string(prompt) + "File name too long\n");
    EXPECT_EQ(r, 0);
}

TEST_F(SpecRead, TenArcsIntoOneVariableAtMost) {
    captured([] { starton("sp_twelve.txt"); });
    std::string ten = "12";
    for (int32_t p = 2; p <= 11; p++) {
        ten += " ";
        ten += std::to_string(p);
        ten += " 1 0.05";
    }
    int32_t r = -1;
    readas(1, ten + " 0 0", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(work[1].wnodes[0].nparents, 10);
    slotcopy before = snapshot(1);
    EXPECT_EQ(readas(1, ten + " 12 1 0.05 0 0", &r),
              std::string(prompt) + "Read trial net model from file m.mod\nBad spec file m.mod\n");
    EXPECT_EQ(r, 0);
    expectsame(before, 1);
}

TEST_F(SpecRead, TrueModelAsCurrentFitsExactly) {
    // The same file as true and as trial model: copied as read, each
    // expected residual is the true noise variance, so E_scaled_res = nv.
    captured([] { starton("sp_three.txt"); });
    std::filesystem::copy_file(testdata("sp_collider3.mod"), "sp_collider3.mod");
    int32_t r0 = 0, r1 = 0;
    feed("sp_collider3.mod\nsp_collider3.mod\n");
    captured([&] {
        r0 = zreadspec(0);
        r1 = zreadspec(1);
    });
    ASSERT_EQ(r0, 1);
    ASSERT_EQ(r1, 1);
    fromwork(1, 0);
    double ell = 0, eres = 0, escaled = 0;
    zexpectll(0, &ell, &eres, &escaled);
    EXPECT_NEAR(escaled, nv, 1e-12);
    double sum = 0;
    for (int32_t i = 0; i < nv; i++) sum += work[0].wnodes[i].resvar;
    EXPECT_NEAR(eres, sum, 1e-12);
    EXPECT_EQ(captured(zexpect).substr(48), "   E_scaled_res =    3.000\n");
}

TEST_F(SpecRead, FromworkArcsGoThroughAddarc) {
    captured([] { starton("sp_three.txt"); });
    int32_t r = 0;
    // Structure only, with a cycle 3 -> 1 -> 2 -> 3 that the reader lets through.
    readas(1, "3 3 1 0 1 2 0 2 3 0 0", &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(captured([] { fromwork(1, 1); }), "Link   2  to    3 omitted because forbidden\n");
    EXPECT_EQ(narcs, 2);
    EXPECT_EQ(velmor::link[2][0] & arcbit, arcbit);
    EXPECT_EQ(velmor::link[0][1] & arcbit, arcbit);
    EXPECT_EQ(velmor::link[1][2] & arcbit, 0);

    // Coefficients come from the data, not from the file.
    readas(1, "3 1 2 0.5 0 0", &r);
    ASSERT_EQ(r, 1);
    fromwork(1, 1);
    EXPECT_EQ(narcs, 1);
    EXPECT_NEAR(nodes[1]->coef[0], cov[1][0], 1e-12);
    double cost = tcost;

    // Mode 0 copies the slot's parameters and touches nothing else.
    readas(1, "3 3 2 0.25 1 2 0.5 0 0", &r);
    ASSERT_EQ(r, 1);
    fromwork(1, 0);
    EXPECT_EQ(nodes[1]->nparents, 2);
    EXPECT_EQ(nodes[1]->parents[0], 2);
    EXPECT_EQ(nodes[1]->coef[0], work[1].wnodes[1].coef[0]);
    EXPECT_EQ(nodes[1]->resvar, work[1].wnodes[1].resvar);
    EXPECT_EQ(nodes[1]->nsig, 0);
    EXPECT_EQ(velmor::link[2][1] & arcbit, 0);
    EXPECT_EQ(tcost, cost);
}

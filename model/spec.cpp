// model/spec.cpp: the three work models and the reader of specification files.
//
// A read goes into a scratch copy of the slot and is resolved there; only a
// read that succeeds is copied into the slot, so a bad file, a model that
// cannot be resolved or a refused true model leaves the slot as it was.
#include "model/spec.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/tokens.h"
#include "base/state.h"
#include "model/expect.h"
#include "model/nodecost.h"

namespace velmor {

workmodel work[3];  // 0 true model, 1 trial model, 2 joining scratch

static std::vector<noderec> wstore[3];  // the slots' node records
static std::vector<noderec> scratchnodes;  // nodes of the model being read
static std::vector<double> scratchstore;   // its total-effect matrix
static std::vector<double*> scratchrows;
static workmodel scratch;  // the model being read, before it is accepted
static std::vector<double> fullstore[3];   // behind work[s].full
static std::vector<double*> fullrows[3];

void zmakefull(int32_t slot) { work[slot].full = rmat(fullstore[slot], fullrows[slot], nv, nv); }

void allocwork() {
    for (int32_t s = 0; s < 3; s++) {
        wstore[s].assign(size_t(nv), noderec{});
        work[s].wnodes = wstore[s].data();
        zmakefull(s);
    }
    scratchnodes.assign(size_t(nv), noderec{});
    scratch.wnodes = scratchnodes.data();
    scratch.full = rmat(scratchstore, scratchrows, nv, nv);
}

// Copies a whole model, nodes and total effects, from one holder to another.
static void copymodel(const workmodel& from, workmodel& to) {
    for (int32_t i = 0; i < nv; i++) {
        to.wnodes[i] = from.wnodes[i];
        for (int32_t j = 0; j < nv; j++) to.full[i][j] = from.full[i][j];
    }
}

// A resolved model whose figures overflowed cannot serve as a reference.
static int32_t allfinite(const workmodel& m) {
    for (int32_t i = 0; i < nv; i++) {
        const noderec& n = m.wnodes[i];
        if (!std::isfinite(n.resvar)) return 0;
        for (int32_t k = 0; k < n.nparents; k++)
            if (!std::isfinite(n.coef[k])) return 0;
        for (int32_t j = 0; j < nv; j++)
            if (!std::isfinite(m.full[i][j])) return 0;
    }
    return 1;
}

// Reads the arc list and the noise part into scratch. Returns 1 when the file
// could be followed; sets *structonly when some coefficient was 0 and
// *unitvar when the noise part is the single 0.
static int32_t readmodel(FILE* f, int32_t* structonly, int32_t* unitvar) {
    for (int32_t i = 0; i < nv; i++) {
        scratch.wnodes[i].resvar = 0;
        scratch.wnodes[i].nparents = 0;
    }
    *structonly = 0;
    *unitvar = 0;
    for (;;) {
        int32_t a = 0;
        int32_t b = 0;
        double c = 0;
        if (scanint(f, &a) != scanok) return 0;
        if (a == 0) break;
        if (scanint(f, &b) != scanok || scanreal(f, &c) != scanok) return 0;
        if (a < 1 || a > nv || b < 1 || b > nv || !std::isfinite(c)) return 0;
        noderec& child = scratch.wnodes[b - 1];
        int32_t k = child.nparents;
        if (k == maxpar) return 0;
        for (int32_t m = 0; m < k; m++)
            if (child.parents[m] == a - 1) return 0;
        child.parents[k] = a - 1;
        child.nparents = k + 1;
        if (c != 0) child.coef[k] = c;
        else *structonly = 1;
    }
    if (*structonly) return 1;
    double sd = 0;
    if (scanreal(f, &sd) != scanok || !std::isfinite(sd)) return 0;
    if (sd == 0) {
        *unitvar = 1;
        return 1;
    }
    scratch.wnodes[0].resvar = sd;
    for (int32_t i = 1; i < nv; i++) {
        if (scanreal(f, &sd) != scanok || !std::isfinite(sd)) return 0;
        scratch.wnodes[i].resvar = sd;
    }
    return 1;
}

int32_t zreadspec(int32_t w) {
    std::fprintf(say, "Enter name of spec file: ");
    std::string name = getword();
    if (int64_t(name.size()) > maxspecname) {
        std::fprintf(say, "File name too long\n");
        return 0;
    }
    std::fprintf(say, "Read %s net model from file %s\n", w ? "trial" : "true", name.c_str());
    FILE* f = std::fopen(name.c_str(), "r");
    if (!f) {
        std::fprintf(say, "No file %s\n", name.c_str());
        return 0;
    }
    int32_t n = 0;
    if (scanint(f, &n) != scanok) {
        std::fprintf(say, "Bad spec file %s\n", name.c_str());
        std::fclose(f);
        return 0;
    }
    if (n != nv) {
        std::fprintf(say, "Wrong number of variables\n");
        std::fclose(f);
        return 0;
    }
    // Start from the slot so that what the file does not set stays as it was.
    copymodel(work[w], scratch);
    int32_t structonly = 0;
    int32_t unitvar = 0;
    int32_t ok = readmodel(f, &structonly, &unitvar);
    std::fclose(f);
    if (!ok) {
        std::fprintf(say, "Bad spec file %s\n", name.c_str());
        return 0;
    }
    if (structonly) {
        // No noise variances and no total effects: nothing to compare against.
        if (w == 0) {
            std::fprintf(say, "Structure-only model cannot be the true model\n");
            return 0;
        }
        copymodel(scratch, work[w]);
        return 1;
    }
    resolution res;
    int32_t resolved = zfredat(&scratch, unitvar, &res);
    sayresolution(res);
    if (!resolved) return 0;
    if (!allfinite(scratch)) {
        std::fprintf(say, "Bad spec file %s\n", name.c_str());
        return 0;
    }
    copymodel(scratch, work[w]);
    return 1;
}

}  // namespace velmor

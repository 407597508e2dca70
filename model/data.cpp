// model/data.cpp: reads the data file and reduces the cases to their
// correlation matrix, the only summary the costs use.
#include "model/data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/tokens.h"
#include "base/state.h"
#include "base/shared.h"

namespace velmor {

char infile[maxname + 1];
double lognvfact;
double** raw;
double* mean;
double* stddev;
double** cov;

static std::vector<double> rawstore, meanstore, sdstore, covstore;
static std::vector<double*> rawrows, covrows;

// Checks and reads the values into the tables; prints the reason and returns
// 2 when the file cannot be used.
static int32_t readvalues(FILE* f, const char* name) {
    int32_t n = 0, m = 0;
    int32_t okn = scanint(f, &n) == scanok;
    int32_t okm = okn && scanint(f, &m) == scanok;
    nv = okn ? n : 0;
    nc = okm ? m : 0;
    std::printf("%4d variables,  %6d cases\n", nv, nc);
    if (!okn || !okm || nv < 1 || nc < 2) {
        std::printf("Data file %s needs at least 1 variable and 2 cases\n", name);
        return 2;
    }
    if (nv > maxvars) {
        std::printf("Data file %s has more than %d variables\n", name, maxvars);
        return 2;
    }
    int64_t want = int64_t(nc) * nv;
    // Grow with what the file really holds, never with what its header claims.
    rawstore.clear();
    double x;
    while (int64_t(rawstore.size()) < want && scanreal(f, &x) == scanok) rawstore.push_back(x);
    if (int64_t(rawstore.size()) < want) {
        std::printf("Data file %s holds only %lld of %lld values\n", name, (long long)rawstore.size(),
                    (long long)want);
        return 2;
    }
    for (double y : rawstore)
        if (!std::isfinite(y)) {
            std::printf("Data file %s has a value that is not a finite number\n", name);
            return 2;
        }
    return 0;
}

int32_t readdata(const std::string& name) {
    nv = nc = 0;
    if (name.size() > size_t(maxname)) {
        std::printf("File name too long\n");
        return 2;
    }
    std::memset(infile, 0, sizeof infile);
    std::memcpy(infile, name.data(), name.size());
    FILE* f = std::fopen(infile, "r");
    if (!f) {
        std::printf("No file %s\n", infile);
        return 2;
    }
    int32_t bad = readvalues(f, infile);
    std::fclose(f);
    if (bad) return bad;

    lognvfact = 0;
    for (int32_t i = 1; i <= nv; i++) lognvfact += std::log(double(i));
    rawrows.assign(size_t(nc), nullptr);
    for (int32_t k = 0; k < nc; k++) rawrows[size_t(k)] = rawstore.data() + size_t(k) * size_t(nv);
    raw = rawrows.data();
    rnc = double(nc);
    double rrnc = 1 / rnc;
    mean = rvec(meanstore, nv);
    stddev = rvec(sdstore, nv);
    cov = rmat(covstore, covrows, nv, nv);

    for (int32_t u = 0; u < nv; u++) {
        double s = 0, q = 0;
        bool same = true;
        for (int32_t k = 0; k < nc; k++) {
            s += raw[k][u];
            q += raw[k][u] * raw[k][u];
            same = same && raw[k][u] == raw[0][u];
        }
        mean[u] = s / nc;
        double var = q / nc - mean[u] * mean[u];
        if (same || !(var > 0)) {
            std::printf("Variable %d has zero variance\n", u + 1);
            return 2;
        }
        if (!std::isfinite(var)) {
            std::printf("Variable %d has values too large to use\n", u + 1);
            return 2;
        }
        stddev[u] = std::sqrt(var);
        for (int32_t v = 0; v <= u; v++) {
            double x = 0;
            for (int32_t k = 0; k < nc; k++)
                x += ((raw[k][u] - mean[u]) / stddev[u]) * ((raw[k][v] - mean[v]) / stddev[v]);
            cov[u][v] = cov[v][u] = x;
        }
    }
    for (int32_t u = 0; u < nv; u++)
        for (int32_t v = 0; v < nv; v++) cov[u][v] *= rrnc;
    return 0;
}

void zindat() {
    std::printf("Enter name of data file: ");
    std::string name;
    scanword(stdin, &name);  // the end of input gives an empty name
    int32_t bad = readdata(name);
    if (bad) stopprog(bad);
}

}  // namespace velmor

// model/nodecost.cpp: regression of a variable on its parents from the
// correlation matrix, the node's message cost, and the node-cost cache.
#include "model/nodecost.h"

#include <cmath>
#include <cstdio>

#include "base/state.h"
#include "model/data.h"
#include "sampler/arcprior.h"

namespace velmor {

noderec** nodes;
noderec* nodebank;
noderec* try1;
noderec* try2;
int32_t** key;
int32_t** kkey;
cacherec vcache[ncache];
int32_t mix = int32_t(0xA5A5A5A5u);
int32_t bypass;
int32_t hits;
int32_t misses;
double mlcost;
double mmlcost;
double sigmasq;
double logsig;
double determ;
double resid;
double lhs[maxpar][maxpar];
double rhs[maxpar];
double rhs1[maxpar];
int32_t nodefail;
int32_t solvemute;

static std::vector<noderec> bankstore;
static std::vector<noderec*> nodestore;
static std::vector<int32_t> keystore, kkeystore;
static std::vector<int32_t*> keyrows, kkeyrows;

void allocnodes() {
    nodestore.assign(size_t(nv), nullptr);
    bankstore.assign(size_t(nv) + 2, noderec{});
    nodes = nodestore.data();
    nodebank = bankstore.data();
    for (int32_t i = 0; i < nv; i++) nodes[i] = &nodebank[i];
    try1 = &nodebank[nv];
    try2 = &nodebank[nv + 1];
}

void allockeys() {
    key = imat(keystore, keyrows, nv, nv);
    kkey = imat(kkeystore, kkeyrows, nv, nv);
}

void znullcost() {
    nullmlcost = (hlg2pi + 0.5) * rnc;
    nullmmlcost = nullmlcost + hlg2nc - hlg2;
}

void clearcache() {
    for (int32_t i = 0; i < ncache; i++) vcache[i].var = -1;
}

// A failed solve has no result: the caller's node is refused.
static void solvefailure() {
    if (solvemute != 2) std::printf("Solve failure\n");
    if (solvemute == 1) solvemute = 2;
    determ = 0;
    nodefail = 1;
}

void zsolve(int32_t v, int32_t n, const int32_t* list, double* b) {
    if (n == 0) {
        determ = 1;
        mlcost = nullmlcost;
        logsig = 0;
        sigmasq = 1;
        return;
    }
    if (n == 1) {
        int32_t u = list[0];
        determ = cov[u][u];
        b[0] = cov[v][u] / determ;
        resid = cov[v][v] - cov[v][u] * b[0];
    } else {
        for (int32_t i = 0; i < n; i++) {
            for (int32_t j = i; j < n; j++) lhs[i][j] = lhs[j][i] = cov[list[i]][list[j]];
            rhs[i] = rhs1[i] = cov[v][list[i]];
        }
        double d = 1;
        for (int32_t i = 0; i < n; i++) {
            d = d * lhs[i][i];
            if (std::fabs(d) < 1e-9) {
                solvefailure();
                return;
            }
            for (int32_t j = i + 1; j < n; j++) {
                double f = lhs[j][i] / lhs[i][i];
                lhs[j][i] = 0;
                for (int32_t k = i + 1; k < n; k++) lhs[j][k] = lhs[j][k] - lhs[i][k] * f;
                rhs[j] = rhs[j] - rhs[i] * f;
            }
        }
        determ = d;
        for (int32_t i = n - 1; i >= 0; i--) {
            double s = rhs[i];
            for (int32_t j = i + 1; j < n; j++) s = s - b[j] * lhs[i][j];
            b[i] = s / lhs[i][i];
        }
        resid = cov[v][v];
        for (int32_t i = 0; i < n; i++) resid = resid - b[i] * rhs1[i];
    }
    // An exact linear copy (never caught by the determinant with one regressor)
    // leaves no residual to take the logarithm of.
    if (!(resid > 0) || !std::isfinite(resid)) {
        solvefailure();
        return;
    }
    sigmasq = resid;
    logsig = 0.5 * std::log(sigmasq);
    mlcost = rnc * (hlg2pi + logsig + 0.5);
}

void znodecost(noderec* node, int32_t mode, int32_t nocache) {
    int32_t v = node->var;
    int32_t k = node->nparents;
    nodefail = 0;
    node->sigterm = 0;
    node->skigterm = 0;
    if (k == 0) {
        node->resvar = 1;
        sigmasq = 1;
        node->sigresvar = 1;
        node->nsig = 0;
        determ = 1;
        mlcost = node->nodemlcost = mode < 0 ? -1 : nullmlcost;
        mmlcost = node->nodecost = nullmmlcost;
        return;
    }
    uint32_t parkey = 0, parcheck = 0;
    for (int32_t j = 0; j < k; j++) {
        uint32_t w = uint32_t(key[v][node->parents[j]]);
        parkey += w;
        parcheck += w ^ uint32_t(mix);
    }
    cacherec* entry = nullptr;
    if (nocache == 0) {
        cacherec* pair = &vcache[2 * (parkey >> 19)];
        for (int32_t e = 0; e < 2; e++) {
            cacherec* c = &pair[e];
            if (c->var == v && c->parkey == int32_t(parkey) && c->parcheck == int32_t(parcheck)) {
                hits = int32_t(uint32_t(hits) + 1);
                node->resvar = 0;
                node->nodemlcost = mlcost = c->nodemlcost;
                node->nodecost = mmlcost = c->nodecost;
                node->sigterm = c->sigterm;
                node->skigterm = c->skigterm;
                node->nsig = c->nsig;
                return;
            }
        }
        misses = int32_t(uint32_t(misses) + 1);
        entry = (uint32_t(misses) & 1) ? &pair[0] : &pair[1];
        entry->var = v;
        entry->parkey = int32_t(parkey);
        entry->parcheck = int32_t(parcheck);
    }

    zsolve(v, k, node->parents, node->coef);
    if (nodefail) {
        if (entry) entry->var = -1;  // never a hit for a set that cannot be costed
        return;
    }

    double t = mincosq * sigmasq;
    double s = 0;
    int32_t n = 0;
    uint32_t sigterm = 0, skigterm = 0;
    for (int32_t j = 0; j < k; j++) {
        double c = node->coef[j] * node->coef[j];
        s = s + c;
        if (c > t) {
            if (mode >= 0) {
                int32_t p = node->parents[j];
                node->sigparents[n] = p;
                sigterm += uint32_t(key[v][p]);
                skigterm += uint32_t(kkey[v][p]);
            }
            n++;
        }
    }
    node->sigterm = int32_t(sigterm);
    node->skigterm = int32_t(skigterm);
    node->nsig = n;
    node->resvar = sigmasq;

    double x = 0.5 * ralfsq * s / sigmasq;
    x = x + k * (hlg2pi + logsig + logalf);
    x = x + 0.5 * std::log(determ);
    x = x - k * logsig;
    x = x + k * hlgnc;
    x = x + hlg2nc;
    x = x - (k + 1) * hlg2pi;
    x = x + 0.5 * std::log(pie * (k + 1));
    x = x + k * darccost;
    x = x + mlcost;
    mmlcost = node->nodecost = x;

    if (mode < 0) {
        mlcost = -1;
        node->nodemlcost = -1;
        if (entry) {
            entry->nodecost = x;
            entry->nodemlcost = -1;
            entry->nsig = n;
        }
        return;
    }
    if (n == 0) {
        mlcost = nullmlcost;
        node->nodemlcost = nullmlcost;
        node->sigresvar = 1;
        determ = 1;
    } else {
        if (n < k) {
            zsolve(v, n, node->sigparents, node->sigcoef);
            if (nodefail) {
                if (entry) entry->var = -1;
                return;
            }
        }
        node->nodemlcost = mlcost;
        node->sigresvar = sigmasq;
    }
    if (entry) {
        entry->nodecost = mmlcost;
        entry->nodemlcost = mlcost;
        entry->sigterm = node->sigterm;
        entry->skigterm = node->skigterm;
        entry->nsig = n;
    }
}

void zprintnode(const noderec* node) {
    int32_t k = node->nparents;
    std::printf(" SD%5.2lf", std::sqrt(node->resvar));
    if (k > 0) {
        std::printf(" C+-%4.2lf", 1 / std::sqrt(rnc * std::exp(std::log(determ) / k)));
        for (int32_t j = 0; j < k; j++) std::printf(" %5.2lf", node->coef[j]);
    }
    std::printf("\n");
}

}  // namespace velmor

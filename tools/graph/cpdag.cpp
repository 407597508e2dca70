// tools/graph/cpdag.cpp: equivalence classes and graph comparison.
//
// The class is found by Chickering's edge labelling (D. M. Chickering, "A
// transformational characterization of equivalent Bayesian network
// structures", UAI 1995): order the arcs by their child's place in a
// topological order, and among one child's arcs by the parent's place from
// the last; then label them in that order, each arc compelled or reversible,
// from the labels of the arcs into its parent. Every arc into a child is
// labelled when the child's first arc is taken, so one pass over the
// children does it, each costing the in-degrees of the child and of its
// highest-placed parent.
#include "cpdag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmor {

bool cpdagarcs(int32_t nv, const std::vector<int32_t>& parent, const std::vector<int32_t>& child,
               std::vector<uint8_t>* compelled) {
    compelled->clear();
    if (nv < 0 || parent.size() != child.size()) return false;
    size_t na = parent.size();
    std::vector<int32_t> indeg(size_t(nv), 0), outdeg(size_t(nv), 0);
    for (size_t k = 0; k < na; k++) {
        int32_t i = parent[k], j = child[k];
        if (i < 0 || i >= nv || j < 0 || j >= nv || i == j) return false;
        indeg[size_t(j)]++;
        outdeg[size_t(i)]++;
    }
    // Arcs by child (into) and by parent (out of), as index lists in CSR form.
    std::vector<int32_t> instart(size_t(nv) + 1, 0), outstart(size_t(nv) + 1, 0);
    for (int32_t v = 0; v < nv; v++) {
        instart[size_t(v) + 1] = instart[size_t(v)] + indeg[size_t(v)];
        outstart[size_t(v) + 1] = outstart[size_t(v)] + outdeg[size_t(v)];
    }
    std::vector<int32_t> inarc(na), outarc(na);
    {
        std::vector<int32_t> fi(instart.begin(), instart.end() - 1), fo(outstart.begin(), outstart.end() - 1);
        for (size_t k = 0; k < na; k++) {
            inarc[size_t(fi[size_t(child[k])]++)] = int32_t(k);
            outarc[size_t(fo[size_t(parent[k])]++)] = int32_t(k);
        }
    }
    // A topological order (Kahn); fewer than nv placed means a cycle.
    std::vector<int32_t> topo;
    topo.reserve(size_t(nv));
    std::vector<int32_t> left(indeg);
    for (int32_t v = 0; v < nv; v++)
        if (left[size_t(v)] == 0) topo.push_back(v);
    for (size_t h = 0; h < topo.size(); h++) {
        int32_t v = topo[h];
        for (int32_t e = outstart[size_t(v)]; e < outstart[size_t(v) + 1]; e++) {
            int32_t c = child[size_t(outarc[size_t(e)])];
            if (--left[size_t(c)] == 0) topo.push_back(c);
        }
    }
    if (int32_t(topo.size()) != nv) return false;
    std::vector<int32_t> place(size_t(nv), 0);
    for (int32_t h = 0; h < nv; h++) place[size_t(topo[size_t(h)])] = h;

    // label: 0 not yet, 1 compelled, 2 reversible. paof[w] == y marks w as a
    // parent of y (arc paarc[w]); pax[w] == y marks w as a parent of y's
    // highest-placed parent.
    std::vector<uint8_t> label(na, 0);
    std::vector<int32_t> paof(size_t(nv), -1), paarc(size_t(nv), -1), pax(size_t(nv), -1);
    for (int32_t h = 0; h < nv; h++) {
        int32_t y = topo[size_t(h)];
        int32_t b = instart[size_t(y)], e = instart[size_t(y) + 1];
        if (b == e) continue;
        int32_t x = -1, xarc = -1;
        for (int32_t a = b; a < e; a++) {
            int32_t k = inarc[size_t(a)], w = parent[size_t(k)];
            if (paof[size_t(w)] == y) return false;  // the same arc twice
            paof[size_t(w)] = y;
            paarc[size_t(w)] = k;
            if (x < 0 || place[size_t(w)] > place[size_t(x)]) x = w, xarc = k;
        }
        bool done = false;
        for (int32_t a = instart[size_t(x)]; a < instart[size_t(x) + 1]; a++) {
            int32_t k = inarc[size_t(a)], w = parent[size_t(k)];
            pax[size_t(w)] = y;
            if (label[size_t(k)] != 1) continue;
            if (paof[size_t(w)] != y) {
                // w -> x -> y with w and y apart: x -> y and every arc into y are compelled.
                for (int32_t c = b; c < e; c++) label[size_t(inarc[size_t(c)])] = 1;
                done = true;
                break;
            }
            label[size_t(paarc[size_t(w)])] = 1;
        }
        if (done) continue;
        // A parent z of y not adjacent to x makes x -> y <- z a v-structure.
        bool vee = false;
        for (int32_t a = b; a < e && !vee; a++) {
            int32_t z = parent[size_t(inarc[size_t(a)])];
            if (z != x && pax[size_t(z)] != y) vee = true;
        }
        uint8_t mark = vee ? 1 : 2;
        label[size_t(xarc)] = mark;
        for (int32_t a = b; a < e; a++)
            if (label[size_t(inarc[size_t(a)])] == 0) label[size_t(inarc[size_t(a)])] = mark;
    }
    compelled->assign(na, 0);
    for (size_t k = 0; k < na; k++) (*compelled)[k] = label[k] == 1 ? 1 : 0;
    return true;
}

// The arcs of a dense nv*nv matrix, row by row.
static void arclists(int32_t nv, const std::vector<uint8_t>& g, std::vector<int32_t>* pa, std::vector<int32_t>* ch) {
    pa->clear();
    ch->clear();
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (g[size_t(i) * size_t(nv) + size_t(j)]) pa->push_back(i), ch->push_back(j);
}

std::vector<uint8_t> cpdag(int32_t nv, const std::vector<uint8_t>& dag) {
    std::vector<uint8_t> c;
    if (nv < 0 || dag.size() != size_t(nv) * size_t(nv)) return c;
    std::vector<int32_t> pa, ch;
    arclists(nv, dag, &pa, &ch);
    std::vector<uint8_t> comp;
    if (!cpdagarcs(nv, pa, ch, &comp)) return c;
    c.assign(size_t(nv) * size_t(nv), 0);
    for (size_t k = 0; k < pa.size(); k++) {
        size_t i = size_t(pa[k]), j = size_t(ch[k]);
        c[i * size_t(nv) + j] = 1;
        if (!comp[k]) c[j * size_t(nv) + i] = 1;
    }
    return c;
}

static double ratio(int32_t a, int32_t b) {
    return b == 0 ? std::numeric_limits<double>::quiet_NaN() : double(a) / double(b);
}

// Pairs (i < j) joined in a graph, as keys i*nv + j, sorted; and for each
// the marks of the class: 1 i -> j, 2 j -> i, 3 undirected.
static bool classpairs(int32_t nv, const std::vector<int32_t>& pa, const std::vector<int32_t>& ch,
                       std::vector<std::pair<uint64_t, uint8_t>>* out) {
    std::vector<uint8_t> comp;
    out->clear();
    if (!cpdagarcs(nv, pa, ch, &comp)) return false;
    for (size_t k = 0; k < pa.size(); k++) {
        bool up = pa[k] < ch[k];
        uint64_t lo = uint64_t(up ? pa[k] : ch[k]), hi = uint64_t(up ? ch[k] : pa[k]);
        out->push_back({lo * uint64_t(nv) + hi, uint8_t(comp[k] ? (up ? 1 : 2) : 3)});
    }
    std::sort(out->begin(), out->end());
    return true;
}

graphcmp graphcompare(int32_t nv, const std::vector<uint8_t>& truth, const std::vector<uint8_t>& model) {
    graphcmp r{};
    size_t n = nv < 0 ? 0 : size_t(nv);
    if (truth.size() != n * n || model.size() != n * n) {
        r = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0};
        r.skelprec = r.skelrec = r.arcprec = r.arcrec = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    std::vector<int32_t> tpa, tch, mpa, mch;
    arclists(nv, truth, &tpa, &tch);
    arclists(nv, model, &mpa, &mch);
    int32_t ntrue = int32_t(tpa.size());
    r.arcs = int32_t(mpa.size());
    for (size_t k = 0; k < mpa.size(); k++) {
        size_t i = size_t(mpa[k]), j = size_t(mch[k]);
        if (truth[i * n + j]) r.tp++;
        else if (truth[j * n + i]) r.rev++;
        else r.fp++;
        // a pair joined both ways counts as one edge of the skeleton
        if (!truth[i * n + j] && !truth[j * n + i] && !(i > j && model[j * n + i])) r.skelshd++;
    }
    for (size_t k = 0; k < tpa.size(); k++) {
        size_t i = size_t(tpa[k]), j = size_t(tch[k]);
        if (!model[i * n + j] && !model[j * n + i]) {
            r.fn++;
            if (!(i > j && truth[j * n + i])) r.skelshd++;
        }
    }
    r.shd = r.fp + r.fn + r.rev;
    std::vector<std::pair<uint64_t, uint8_t>> ct, cm;
    if (!classpairs(nv, tpa, tch, &ct) || !classpairs(nv, mpa, mch, &cm)) {
        r.cpdagshd = -1;
    } else {
        // both sorted and without repeats: merge them
        size_t a = 0, b = 0;
        while (a < ct.size() || b < cm.size()) {
            if (b == cm.size() || (a < ct.size() && ct[a].first < cm[b].first)) a++, r.cpdagshd++;
            else if (a == ct.size() || cm[b].first < ct[a].first) b++, r.cpdagshd++;
            else r.cpdagshd += ct[a++].second != cm[b++].second;
        }
    }
    r.skelprec = ratio(r.tp + r.rev, r.arcs);
    r.skelrec = ratio(r.tp + r.rev, ntrue);
    r.arcprec = ratio(r.tp, r.arcs);
    r.arcrec = ratio(r.tp, ntrue);
    return r;
}

}  // namespace velmor

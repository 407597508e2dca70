// simulate: writes a velmor data file of cases drawn from a linear Gaussian model.
// Installed as velmor-simulate, a name no other package is likely to use.
//
//   velmor-simulate MODELFILE NCASES SEED [DATAFILE]
//   velmor-simulate --random [--maxpar M] [--coef LO:HI] [--hubs H] NV AVGPAR SEED MODELFILE [NCASES [DATAFILE]]
//
// The model file lists the number of variables, arc triples "parent child
// coefficient" (variables from 1) ended by 0, then either 0 (every variable gets
// the noise that makes its variance 1) or one noise SD per variable. Each case is
// drawn in a topological order: X_i = sum of coef * X_parent + noise_i.
//
// The same arguments give the same bytes on any machine: the generator is our own
// (splitmix64 and the polar method), never a library distribution, whose output
// the standard leaves to each library.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/crmath.h"

namespace {

constexpr int32_t maxpar = 10;    // velmor holds at most ten parents a node
constexpr int32_t maxvars = 1000; // the unit-variance check keeps an nv x nv table

struct parentrec {
    int32_t par;  // parent, from 0
    double coef;  // its coefficient in the child's regression
};

struct generator {
    uint64_t state;  // splitmix64 counter
    bool hasspare;   // the polar method yields normals in pairs
    double spare;
};

const char* modelname = "";  // for messages

void usage(FILE* f) {
    std::fprintf(f,
                 "usage: velmor-simulate MODELFILE NCASES SEED [DATAFILE]\n"
                 "       velmor-simulate --random [OPTIONS] NV AVGPAR SEED MODELFILE [NCASES [DATAFILE]]\n"
                 "Draws NCASES cases (at least 2) from the linear Gaussian model in MODELFILE\n"
                 "with the integer SEED, and writes them as a data file to DATAFILE or to\n"
                 "standard output. The same arguments always give the same file.\n"
                 "MODELFILE: the number of variables, arcs \"parent child coefficient\"\n"
                 "(variables from 1), 0, then 0 for unit variances or one noise SD a variable.\n"
                 "\n"
                 "  --random    draw a random model of NV variables (1 to 100000) with round(NV x\n"
                 "              AVGPAR) arcs (AVGPAR 0 to 5), at most 10 parents a variable, in a\n"
                 "              random order; coefficients uniform on +-[0.3, 1] in steps of 0.001,\n"
                 "              noise SD 1; write it to MODELFILE and, with NCASES, the data that\n"
                 "              the first form draws from that file with SEED\n"
                 "  --maxpar M  (with --random) at most M parents a variable, 1 to 10 (10)\n"
                 "  --coef LO:HI (with --random) coefficients uniform on +-[LO, HI], 0.001 <= LO\n"
                 "              <= HI <= 1, in steps of 0.001 (0.3:1)\n"
                 "  --hubs H    (with --random) first H variables of M - 2 to M parents each, the\n"
                 "              rest of the arcs drawn as before\n"
                 "  -h, --help  this text\n"
                 "  --version   print the version and exit\n");
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "velmor-simulate: %s\n", what);
    std::exit(2);
}

[[noreturn]] void failmodel(const std::string& what) {
    std::fprintf(stderr, "velmor-simulate: %s: %s\n", modelname, what.c_str());
    std::exit(2);
}

uint64_t nextword(generator& g) {
    g.state += 0x9e3779b97f4a7c15u;
    uint64_t z = g.state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1) from the top 53 bits; every step is exact in a double.
double uniform2(generator& g) {
    return double(nextword(g) >> 11) * 0x1p-52 - 1.0;
}

// Marsaglia's polar method: needs only log and sqrt, no trigonometry.
double normal(generator& g) {
    if (g.hasspare) {
        g.hasspare = false;
        return g.spare;
    }
    double u, v, s;
    do {
        u = uniform2(g);
        v = uniform2(g);
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    double f = std::sqrt(-2.0 * velmor::crlog(s) / s);
    g.spare = v * f;
    g.hasspare = true;
    return u * f;
}

// One whitespace-separated word; false at the end of the file.
bool readword(FILE* f, std::string& w) {
    w.clear();
    int ch;
    do ch = std::getc(f);
    while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v');
    while (ch != EOF && ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' &&
           ch != '\v') {
        w.push_back(char(ch));
        ch = std::getc(f);
    }
    return !w.empty();
}

bool toint64(const std::string& w, int64_t& v) {
    if (w.empty()) return false;
    char* end;
    errno = 0;
    long long x = std::strtoll(w.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    v = int64_t(x);
    return true;
}

bool toint(const std::string& w, int32_t& v) {
    int64_t x;
    if (!toint64(w, x) || x < INT32_MIN || x > INT32_MAX) return false;
    v = int32_t(x);
    return true;
}

bool toreal(const std::string& w, double& v) {
    if (w.empty()) return false;
    char* end;
    v = std::strtod(w.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

int32_t readint(FILE* f, const char* what) {
    std::string w;
    int32_t v;
    if (!readword(f, w)) failmodel(std::string("the file ends where the ") + what + " should be");
    if (!toint(w, v)) failmodel(std::string("expected an integer for the ") + what + ", found \"" + w + "\"");
    return v;
}

double readreal(FILE* f, const char* what) {
    std::string w;
    double v;
    if (!readword(f, w)) failmodel(std::string("the file ends where the ") + what + " should be");
    if (!toreal(w, v)) failmodel(std::string("expected a finite number for the ") + what + ", found \"" + w + "\"");
    return v;
}

// Draws nc cases with the generator seeded by seedarg and writes them as a data
// file to path (standard output for nullptr); the exit status.
int writecases(const char* path, int32_t nc, int64_t seedarg, const std::vector<std::vector<parentrec>>& parents,
               const std::vector<double>& sd, const std::vector<int32_t>& order) {
    int32_t nv = int32_t(parents.size());
    FILE* out = stdout;
    if (path) {
        out = std::fopen(path, "w");
        if (!out) {
            std::fprintf(stderr, "velmor-simulate: %s: cannot open for writing\n", path);
            return 2;
        }
    }

    generator g = {uint64_t(seedarg), false, 0.0};
    std::vector<double> noise(nv), x(nv);
    std::fprintf(out, "%d %d\n", nv, nc);
    for (int32_t k = 0; k < nc; k++) {
        // Draws go by variable number, so the order of placing does not matter.
        for (int32_t i = 0; i < nv; i++) noise[i] = normal(g);
        for (int32_t i : order) {
            double s = 0;
            for (const parentrec& p : parents[i]) s = s + p.coef * x[p.par];
            x[i] = s + sd[i] * noise[i];
        }
        for (int32_t i = 0; i < nv; i++) std::fprintf(out, i ? " %.9g" : "%.9g", x[i]);
        std::fputc('\n', out);
    }
    if (std::ferror(out) || std::fclose(out) != 0) {
        std::fprintf(stderr, "velmor-simulate: error writing %s\n", path ? path : "standard output");
        return 2;
    }
    return 0;
}

// Uniform in 0 .. n-1, n >= 1: words from the last incomplete block of n are
// drawn again, so no value is favoured.
uint64_t below(generator& g, uint64_t n) {
    uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t w;
    do w = nextword(g);
    while (w >= limit);
    return w % n;
}

// --random [OPTIONS] NV AVGPAR SEED MODELFILE [NCASES [DATAFILE]]: a random model,
// written as a model file, and with NCASES its data as the model-file form
// would draw them with SEED.
//
// The variables are put in a random order; then arcs are drawn one at a time,
// each uniform among the pairs still allowed (not yet an arc, child below ten
// parents) and pointing down the order, until there are round(NV * AVGPAR).
// Coefficients are uniform on +-[0.3, 1] in steps of 0.001, every noise SD is
// 1. With unit noise a parent keeps at least its own noise once the child's
// other parents are known (unless one of them descends from it), so a
// coefficient of 0.3 or more leaves a partial correlation of 0.29 or more,
// thirteen standard errors at 2000 cases: every true arc is learnable there,
// and missing one is the method's fault, not the data's.
// Steps of 0.001 make the file hold each coefficient exactly, so the data drawn
// here equal those drawn from the file. The options narrow this for harder
// problems: --maxpar caps the parents, --coef lets arcs be weak, and --hubs
// draws first variables with nearly M parents, which uniform drawing almost
// never makes; without them the draws are the same as they always were.

// Thousandths "LO:HI" for --coef.
bool tocoefs(const std::string& w, int32_t& lo, int32_t& hi) {
    size_t colon = w.find(':');
    double a, b;
    if (colon == std::string::npos || !toreal(w.substr(0, colon), a) || !toreal(w.substr(colon + 1), b)) return false;
    lo = int32_t(std::floor(a * 1000 + 0.5));
    hi = int32_t(std::floor(b * 1000 + 0.5));
    return a >= 0.001 && b <= 1 && lo >= 1 && lo <= hi && hi <= 1000;
}

int randommain(int argc, char** argv) {
    constexpr int32_t maxrandom = 100000;
    constexpr double maxavg = 5;  // half of the parent limit keeps the drawing fast
    int32_t nv, nc = 0, most = maxpar, hubs = 0, lo = 300, hi = 1000;
    double avg;
    int64_t seedarg;
    std::vector<std::string> pos;  // the arguments that are not options, --random first
    for (int32_t i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a != "--maxpar" && a != "--coef" && a != "--hubs") {
            pos.push_back(a);
            continue;
        }
        if (i + 1 == argc) fail((a + " needs a value").c_str());
        std::string v = argv[++i];
        if (a == "--maxpar" && (!toint(v, most) || most < 1 || most > maxpar))
            fail("--maxpar must be an integer from 1 to 10");
        if (a == "--coef" && !tocoefs(v, lo, hi)) fail("--coef must be LO:HI with 0.001 <= LO <= HI <= 1");
        if (a == "--hubs" && (!toint(v, hubs) || hubs < 0)) fail("--hubs must be a whole number");
    }
    if (pos.size() < 5 || pos.size() > 7) {
        usage(stderr);
        return 2;
    }
    if (!toint(pos[1], nv) || nv < 1 || nv > maxrandom)
        fail(("NV must be an integer from 1 to " + std::to_string(maxrandom)).c_str());
    if (!toreal(pos[2], avg) || !(avg >= 0 && avg <= maxavg)) fail("AVGPAR must be a number from 0 to 5");
    if (!toint64(pos[3], seedarg)) fail("SEED must be a signed 64-bit integer");
    if (pos.size() >= 6 && (!toint(pos[5], nc) || nc < 2)) fail("NCASES must be an integer of at least 2");
    // A hub needs M earlier variables to choose its parents from.
    if (hubs > 0 && (hubs > nv - most || most < 3)) fail("--hubs needs --maxpar 3 or more and NV - M variables a hub");
    double want = std::floor(double(nv) * avg + 0.5);  // at most 5e5, exact as an integer
    int64_t narcs = int64_t(want), pairs = int64_t(nv) * (nv - 1) / 2;
    if (narcs > pairs) {
        std::fprintf(stderr, "velmor-simulate: %d variables hold at most %lld arcs, not %lld\n", nv,
                     (long long)pairs, (long long)narcs);
        return 2;
    }
    int64_t room = 0;  // the arcs that fit under M parents a variable
    for (int32_t k = 0; k < nv; k++) room += std::min(k, most);
    if (narcs > room) {
        std::fprintf(stderr, "velmor-simulate: %d variables of at most %d parents hold at most %lld arcs, not %lld\n",
                     nv, most, (long long)room, (long long)narcs);
        return 2;
    }

    // A stream of its own, so the model's draws and the data's do not overlap.
    generator g = {uint64_t(seedarg) ^ 0x5851f42d4c957f2du, false, 0.0};
    std::vector<int32_t> order(nv);  // order[k]: the variable in place k
    for (int32_t i = 0; i < nv; i++) order[i] = i;
    for (int32_t i = nv - 1; i > 0; i--) std::swap(order[i], order[below(g, uint64_t(i) + 1)]);
    std::vector<std::vector<parentrec>> parents(nv);
    auto coef = [&]() {
        double c = double(lo + int32_t(below(g, uint64_t(hi - lo) + 1))) / 1000;
        return below(g, 2) ? -c : c;
    };
    int64_t made = 0;
    // Hubs: distinct variables from place M on, each with M - 2 to M parents
    // drawn evenly from the places before it.
    for (int32_t h = 0; h < hubs; h++) {
        int32_t at, child;
        do {
            at = most + int32_t(below(g, uint64_t(nv - most)));
            child = order[at];
        } while (!parents[child].empty());
        int32_t want = most - 2 + int32_t(below(g, 3));
        if (made + want > narcs) fail("the hubs need more arcs than round(NV x AVGPAR)");
        std::vector<parentrec>& ps = parents[child];
        while (int32_t(ps.size()) < want) {
            int32_t par = order[below(g, uint64_t(at))];
            bool taken = false;
            for (const parentrec& p : ps) taken = taken || p.par == par;
            if (taken) continue;
            ps.push_back({par, coef()});
            made++;
        }
    }
    while (made < narcs) {
        int32_t a = int32_t(below(g, uint64_t(nv))), b = int32_t(below(g, uint64_t(nv)));
        if (a == b) continue;
        int32_t par = order[std::min(a, b)], child = order[std::max(a, b)];
        std::vector<parentrec>& ps = parents[child];
        bool taken = int32_t(ps.size()) >= most;
        for (const parentrec& p : ps) taken = taken || p.par == par;
        if (taken) continue;
        ps.push_back({par, coef()});
        made++;
    }
    for (std::vector<parentrec>& ps : parents)
        std::sort(ps.begin(), ps.end(), [](const parentrec& x, const parentrec& y) { return x.par < y.par; });
    std::vector<double> sd(nv, 1.0);

    modelname = pos[4].c_str();
    FILE* mf = std::fopen(modelname, "w");
    if (!mf) {
        std::fprintf(stderr, "velmor-simulate: %s: cannot open for writing\n", modelname);
        return 2;
    }
    std::fprintf(mf, "%d\n", nv);
    for (int32_t i = 0; i < nv; i++)
        for (const parentrec& p : parents[i]) std::fprintf(mf, "%d %d %.3f\n", p.par + 1, i + 1, p.coef);
    std::fprintf(mf, "0\n");
    for (int32_t i = 0; i < nv; i++) std::fprintf(mf, i ? " 1" : "1");
    std::fputc('\n', mf);
    if (std::ferror(mf) || std::fclose(mf) != 0) {
        std::fprintf(stderr, "velmor-simulate: error writing %s\n", modelname);
        return 2;
    }
    if (pos.size() == 5) return 0;
    return writecases(pos.size() == 7 ? pos[6].c_str() : nullptr, nc, seedarg, parents, sd, order);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("velmor-simulate %s\n", VELMOR_VERSION);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--random") return randommain(argc, argv);
    if (argc != 4 && argc != 5) {
        usage(stderr);
        return 2;
    }
    int32_t nc;
    int64_t seedarg;
    if (!toint(argv[2], nc) || nc < 2) fail("NCASES must be an integer of at least 2");
    if (!toint64(argv[3], seedarg)) fail("SEED must be a signed 64-bit integer");

    modelname = argv[1];
    FILE* mf = std::fopen(modelname, "r");
    if (!mf) failmodel("cannot open");
    int32_t nv = readint(mf, "number of variables");
    if (nv < 1 || nv > maxvars) failmodel("the number of variables must be 1 to " + std::to_string(maxvars));

    // Parents of each child in file order, which is also the order of its sum.
    std::vector<std::vector<parentrec>> parents(nv);
    for (int32_t arc = 1;; arc++) {
        int32_t a = readint(mf, "parent of an arc (or the 0 that ends the arcs)");
        if (a == 0) break;
        int32_t b = readint(mf, "child of an arc");
        double c = readreal(mf, "coefficient of an arc");
        std::string at = "arc " + std::to_string(arc) + " (" + std::to_string(a) + " -> " + std::to_string(b) + ")";
        if (a < 1 || a > nv || b < 1 || b > nv) failmodel(at + ": variables are numbered 1 to " + std::to_string(nv));
        if (a == b) failmodel(at + ": a variable cannot be its own parent");
        if (c == 0) failmodel(at + ": coefficient 0 makes a structure-only model, which gives no data");
        std::vector<parentrec>& ps = parents[b - 1];
        for (const parentrec& p : ps)
            if (p.par == a - 1) failmodel(at + ": listed twice");
        if (int32_t(ps.size()) == maxpar) failmodel(at + ": more than " + std::to_string(maxpar) + " parents");
        ps.push_back({a - 1, c});
    }

    std::vector<double> sd(nv, 0.0);
    double first = readreal(mf, "noise part (0 for unit variances, or the first noise SD)");
    bool unitvar = first == 0;
    if (!unitvar) {
        sd[0] = first;
        for (int32_t i = 1; i < nv; i++) sd[i] = readreal(mf, "noise SD of a variable");
        for (int32_t i = 0; i < nv; i++)
            if (sd[i] < 0) failmodel("the noise SD of variable " + std::to_string(i + 1) + " is negative");
    }
    std::fclose(mf);

    // Topological order: each pass takes every variable whose parents are placed.
    std::vector<int32_t> order;
    std::vector<bool> placed(nv, false);
    for (bool progress = true; progress;) {
        progress = false;
        for (int32_t i = 0; i < nv; i++) {
            if (placed[i]) continue;
            bool ready = true;
            for (const parentrec& p : parents[i]) ready = ready && placed[p.par];
            if (!ready) continue;
            placed[i] = true;
            order.push_back(i);
            progress = true;
        }
    }
    if (int32_t(order.size()) < nv) failmodel("the arcs contain a cycle");

    // Unit variances: with the parents' noise SDs known, full[r][i] (the effect of
    // noise r on variable i) gives the variance the parents explain; the noise
    // makes up the rest.
    if (unitvar) {
        std::vector<double> full(nv * nv, 0.0);
        for (int32_t i : order) {
            for (const parentrec& p : parents[i])
                for (int32_t r = 0; r < nv; r++)
                    full[r * nv + i] = full[r * nv + p.par] * p.coef + full[r * nv + i];
            double v = 0;
            for (int32_t r = 0; r < nv; r++) {
                double t = full[r * nv + i] * sd[r];
                v = v + t * t;
            }
            if (!(v < 1)) {
                char msg[160];
                std::snprintf(msg, sizeof msg, "the parents of variable %d explain a variance of %.6g, not below 1",
                              i + 1, v);
                failmodel(msg);
            }
            sd[i] = std::sqrt(1 - v);
            full[i * nv + i] = 1;
        }
    }

    return writecases(argc == 5 ? argv[4] : nullptr, nc, seedarg, parents, sd, order);
}

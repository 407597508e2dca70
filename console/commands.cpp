// console/commands.cpp: the command loop, its menu, the commands that edit the
// current model's arcs and precedence constraints or set the switches, the
// specification-file and simplify commands and the savefile commands. The
// sampling and report commands are in search.cpp.
//
// Every command reads its own arguments. A command that cannot go on refuses
// the line: the rest of the input line is discarded and "????\n" printed.
#include "console/commands.h"

#include <cstdio>

#include "base/crmath.h"
#include "base/tokens.h"
#include "console/search.h"
#include "model/expect.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/simplify.h"
#include "reports/printit.h"
#include "model/arcprior.h"
#include "savefile/savefile.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

// Takes the last character read from the line. If that was the newline, the line is already used
// up, and a further skipline would swallow the next line of input. Callers whose number failed to
// parse pass their command letter, so the skip is made.
void refuse(int32_t last) {
    if (last != '\n') skipline();
    std::fprintf(say, "????\n");
}

static void menu() {
    std::fprintf(say, "         MENU\n");
    std::fprintf(say, "p(m,n)(f): Print model (all kept, all final) (full)\n");
    std::fprintf(say, "t:\tRead in a specification of true model\n");
    std::fprintf(say, "fu:\tFill in all links I to J where I > J\n");
    std::fprintf(say, "fd:\tFill in all links I to J where I < J\n");
    std::fprintf(say, "c:\tClear all links, giving null model\n");
    std::fprintf(say, "a <I> <J>\tAdd arc from I to J\n");
    std::fprintf(say, "d <I> <J>\tDelete arc from I to J\n");
    std::fprintf(say, "r <I> <J>\tReverse arc from I to J\n");
    std::fprintf(say, "P, C:\tPrint or Clear all constraints\n");
    std::fprintf(say, "A <I> <J>\tAdd constraint I earlier than J\n");
    std::fprintf(say, "D <I> <J>\tDelete constraint I < J\n");
    std::fprintf(say, "i:\tRead in a specification and set as current model\n");
    std::fprintf(say, "g:\tDo Gibbs sampling starting from current\n");
    std::fprintf(say, "G:\tAnneal from temperature 2 then Gibbs sample\n");
    // The lowest K offered is -2 only while a true model is set, since 'm-2' has nothing to show
    // without one.
    std::fprintf(say, "m <K>(f)  Restore kept model K, %2d <= K <= %2d\n", truemod ? -2 : -1, numkept);
    std::fprintf(say, "        (0 = lowest datacost, -1 = arc-prob based, -2 true\n");
    std::fprintf(say, "n <K>(f)  Like 'mK', but use final cleaned and joined models\n");
    std::fprintf(say, "m-3\tRemove all kept models other than true\n");
    std::fprintf(say, "s:\tSimplify current model by deleting insignif arcs\n");
    std::fprintf(say,
                 "j <C>\tReduce kept models. Cbits cba: a=clean after join,\n\tb=relative gain, c=join to high prior\n");
    std::fprintf(say, "h:      Print table of arc use frequencies\n");
    std::fprintf(say, "l:\tPrint rough distributions of model posteriors\n");
    std::fprintf(say, "> or < :  Save or restore results of sampling to/from file\n");
    std::fprintf(say, "k <C>\tCripple. Cbits ba: a = simplifiy, b = Parc\n");
    std::fprintf(say, "?:\tPrint this menu\n");
    std::fprintf(say, "q:\tQUIT\n");
}

// Reads the two variable numbers of a, A, d, D and r into 0-based i and j.
// Returns 0 when the line was refused.
static int32_t readpair(int32_t cmd, int32_t* i, int32_t* j) {
    // The numbers are typed from 1 and handed back from 0: with nv = 5, "a 1 5" gives i = 0 and j
    // = 4, while 0 or 6 is refused. The outputs are written only on success, so callers must
    // return at once on 0.
    int32_t a, b;
    if (!getint(&a) || !getint(&b)) {
        refuse(cmd);
        return 0;
    }
    if (a < 1 || a > nv || b < 1 || b > nv) {
        std::fprintf(say, "Variable out of range\n");
        refuse(cmd);
        return 0;
    }
    *i = a - 1;
    *j = b - 1;
    return 1;
}

// The mode is one of the two link bits; whatever isn't conbit is named as an arc.
static const char* modename(int32_t mode) { return mode == conbit ? "constraint" : "arc"; }

// Adds an arc or a constraint, chosen by mode. The tests run from the most specific reason to the
// least, so that the message fits, and addarc is reached only when none of them applies.
static void addcmd(int32_t cmd, int32_t mode) {
    int32_t i, j;
    if (!readpair(cmd, &i, &j)) return;
    std::fprintf(say, "Add %s %3d to %3d\n", modename(mode), i + 1, j + 1);
    // Only the bit for this mode counts as a duplicate, so an arc may be added where a constraint
    // already stands, and the other way round.
    if (link[i][j] & mode) {
        std::fprintf(say, "Arc exists already \n");
    } else if (link[j][i] != 0) {
        // Any nonzero entry from j to i blocks the addition, not just a direct arc: a constraint
        // or a longer path back would close a cycle too.
        std::fprintf(say, "Arc would complete a cycle\n");
    } else if (mode == arcbit && nodes[j]->nparents == maxpar) {
        // The parent limit holds for arcs alone; a constraint is not checked against it.
        std::fprintf(say, "Node %3d  already has %2d  parents\n", j + 1, maxpar);
    } else {
        addarc(i, j, mode);
        // Source tells the reports where the current model came from. Once its arcs are edited it
        // no longer matches a kept or read model, hence 'x'. A constraint leaves the mark alone.
        if (mode == arcbit) source = 'x';
    }
}

static void delcmd(int32_t cmd, int32_t mode) {
    int32_t i, j;
    if (!readpair(cmd, &i, &j)) return;
    std::fprintf(say, "Delete %s %3d to %3d\n", modename(mode), i + 1, j + 1);
    // The entry can be nonzero because of a path or the other kind of link, so the bit itself must
    // be tested.
    if (!(link[i][j] & mode)) {
        std::fprintf(say, "No such arc\n");
    } else {
        delarc(i, j, mode);
        if (mode == arcbit) source = 'x';
    }
}

// Turns i to j into j to i by deleting and then adding. Whatever can be judged beforehand is
// tested first; the cycle test has to wait until the arc is gone.
static void revcmd(int32_t cmd) {
    int32_t i, j;
    if (!readpair(cmd, &i, &j)) return;
    std::fprintf(say, "Reverse arc %3d to %3d\n", i + 1, j + 1);
    if (!(link[i][j] & arcbit)) {
        std::fprintf(say, "No such arc\n");
    } else if (link[i][j] & conbit) {
        // A constraint that i comes before j rules out an arc from j to i.
        std::fprintf(say, "Reversal forbidden\n");
    } else if (nodes[i]->nparents == maxpar) {
        // Node i is the one that gains a parent, so its count matters here and not that of j.
        std::fprintf(say, "Node %3d  already has %2d  parents\n", i + 1, maxpar);
    } else {
        delarc(i, j, arcbit);
        source = 'x';
        // With the direct arc deleted, a nonzero entry can only mean another route. With arcs 1 to
        // 2, 2 to 3 and 1 to 3, reversing 1 to 3 still finds 1, 2, 3, so the arc is put back.
        if (link[i][j] != 0) {
            // another path still leads from i to j
            std::fprintf(say, "Arc cannot be reversed\n");
            addarc(i, j, arcbit);
        } else {
            addarc(j, i, arcbit);
            // the reversed node could not be costed: keep the model as it was
            if (!(link[j][i] & arcbit)) addarc(i, j, arcbit);
        }
    }
}

static void listconstraints() {
    std::fprintf(say, ":::::::::::::::  Precedence Constraints :::::::::\n");
    int32_t total = 0;
    for (int32_t i = 0; i < nv; i++) {
        int32_t online = -1;  // numbers on the current line; -1 before the row starts
        for (int32_t j = 0; j < nv; j++) {
            if (!(link[j][i] & conbit)) continue;
            total++;
            if (online < 0) {
                std::fprintf(say, "%3d << ", i + 1);
                online = 0;
            }
            // Breaks the row after ten numbers: a row of twelve prints ten and then two on an
            // indented line.
            if (online == 10) {
                std::fprintf(say, "\n       ");
                online = 0;
            }
            std::fprintf(say, "%5d", j + 1);
            online++;
        }
        // Rows without constraints never started a line and so need no newline.
        if (online >= 0) std::fprintf(say, "\n");
    }
    std::fprintf(say, "Total constraints = %5d\n", total);
}

static void fillcmd() {
    source = 'x';
    // The fill starts from no arcs, so parent counts begin at zero. The clearing comes before the
    // letter is read and therefore also happens on a refused line.
    clearit(arcbit);
    int32_t dir = getch();
    if (dir != 'u' && dir != 'd') {
        refuse(dir);
        return;
    }
    std::fprintf(say, "Add all possible arcs %s", dir == 'u' ? "Upwards\n" : "Downwards\n");
    for (int32_t i = 0; i < nv - 1; i++)
        for (int32_t j = i + 1; j < nv; j++) {
            // For 'd' the lower number is the parent, for 'u' the higher.
            int32_t parent = dir == 'd' ? i : j;
            int32_t child = dir == 'd' ? j : i;
            // Full nodes and pairs already ordered the other way are passed over silently. With
            // four variables, maxpar = 2 and 'd', node 4 takes 1 and 2 as parents, and 3 to 4 is
            // skipped.
            if (nodes[child]->nparents == maxpar || link[child][parent] != 0) continue;
            addarc(parent, child, arcbit);
        }
    std::fprintf(say, "After preloading arcs, Datacost = %10.2lf\n", onenan(tcost));
}

static void cachecmd(int32_t cmd) {
    int32_t k;
    if (!getint(&k)) {
        refuse(cmd);
        return;
    }
    if (k == 0) {
        // The flag has the opposite sense to the number typed: 0 turns the cache off by setting
        // bypass.
        bypass = 1;
        std::fprintf(say, "Disable cache\n");
    } else if (k == 1) {
        bypass = 0;
        std::fprintf(say, "Enable cache\n");
    } else {
        std::fprintf(say, "Need K = 1 or 0\n");
    }
}

static void cripplecmd(int32_t cmd) {
    int32_t c;
    // A refused value leaves both the setting and the sample as they were.
    if (!getint(&c) || c < 0 || c > 3) {
        refuse(cmd);
        return;
    }
    // Results sampled under the old setting no longer count: commands that need more than 999
    // steps turn away until a new anneal.
    samplesteps = -1;
    cripple = c;
    // A set bit disables: "k 2" keeps clean and join on and switches the Prob(arc) adjustment off.
    std::fprintf(say, "%s clean and join,  %s Prob(arc) adjustment.\n", (c & 1) ? "Disable" : " Enable",
                      (c & 2) ? "Disable" : " Enable");
    setarcprior();
}

static void simplifycmd() {
    source = 'x';
    std::fprintf(say, "Simplify\n");
    simplify(1);
    printit(0);
}

// i: the trial model's structure becomes the current model, costed from the data.
static void readcmd() {
    // On failure the current model and its source stay untouched.
    if (!zreadspec(1)) return;
    source = 'i';
    fromwork(1, 0);
    // A structure-only file gives no noise values, so there is no fit as read.
    if (truemod && nodes[0]->resvar != 0) {
        std::fprintf(say, "As read in :\n");
        zexpect();
    }
    // Loads the same structure again, now with estimated values. This must follow the report
    // above, which needs the values as read.
    fromwork(1, 1);
    if (truemod) {
        std::fprintf(say, "As estimated:\n");
        zexpect();
    }
    printit(0);
}

static void printcmd() {
    int32_t c = getch();
    if (c == '\n' || c == 'f') {
        source = 'x';
        printit(c == 'f' ? 'f' : 0);
    } else if (c == 'm' || c == 'n') {
        // The letter only selects the list; listcmd reads the report option after it.
        listcmd(c);
    } else {
        refuse(c);
    }
}

[[noreturn]] void cmdloop() {
    for (;;) {
        std::fprintf(say, "Fun: ");
        int32_t c;
        // Blanks and newlines between commands are skipped. Whatever a command leaves unread on
        // its line is taken as the next command.
        do c = getch();
        while (c == '\t' || c == '\n' || c == ' ');
        switch (c) {
            case '?': menu(); break;
            // There is no break, so quit must not return, or control would run on into the 'a'
            // case.
            case 'q': quit();
            case 'a': addcmd(c, arcbit); break;
            case 'A':
                // the sample is invalid even if the line is then refused
                samplesteps = -1;
                addcmd(c, conbit);
                break;
            case 'd': delcmd(c, arcbit); break;
            case 'D':
                samplesteps = -1;
                delcmd(c, conbit);
                break;
            case 'r': revcmd(c); break;
            case 'c':
                source = 'x';
                // Drops arcs only; constraints, kept models and the step count stay.
                clearit(arcbit);
                std::fprintf(say, "Clear all arcs, Datacost = %10.2lf\n", onenan(tcost));
                break;
            case 'C':
                samplesteps = -1;
                source = 'x';
                clearit(conbit);
                std::fprintf(say, "All temporal constraints removed\n");
                break;
            case 'P': listconstraints(); break;
            case 'p': printcmd(); break;
            case 's': simplifycmd(); break;
            case 'i': readcmd(); break;
            case 't':
                // A failed read doesn't reset truemod.
                if (zreadspec(0)) truemod = 1;
                break;
            case 'f': fillcmd(); break;
            case 'e': cachecmd(c); break;
            case 'k': cripplecmd(c); break;
            case 'G': annealcmd(); break;
            case 'g': samplecmd(); break;
            case 'm': keptcmd(c); break;
            case 'n': finalcmd(c); break;
            case 'h': arctable(); break;
            case 'l': posteriors(); break;
            case 'j': joincmd(); break;
            case '>':
                // This covers -1, the mark for an invalid sample, as well as runs that are too
                // short; 1000 steps is the least that can be saved.
                if (samplesteps <= 999) {
                    std::fprintf(say, "No results yet\n");
                    refuse(c);
                } else {
                    savesample();
                }
                break;
            case '<': restoresample(); break;
            case 'x':
            // Unlike the default case, this drops the one letter and leaves the rest of the line
            // to be read.
            case 'y': std::fprintf(say, "Ignoring misread function '%c'\n", c); break;
            default: refuse(c); break;
        }
    }
}

}  // namespace velmor

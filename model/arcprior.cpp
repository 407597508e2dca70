// model/arcprior.cpp: the binomial arc prior and the significance threshold.
#include "model/arcprior.h"

#include <cmath>
#include <cstdio>

#include "base/crmath.h"
#include "base/shared.h"

namespace velmor {

double parc;       // prior probability of one arc
double avsnarcs;   // mean significant arcs over the last run
double noarccost;  // -maxarc ln(1 - parc)
double darccost;   // ln((1 - parc) / parc)
double mincosq;    // significance threshold; 0 when every arc counts
double costparc;   // the parc the three above were set from
double parcmin = 0.01;

void setarcprior() {
    if (cripple & 2) parc = 0.5;
    if (parc < parcmin || parc > 0.99 || std::isnan(parc)) {
        std::fprintf(say, "Silly arc prior %6.3lf", onenan(parc));
        parc = parc < parcmin ? parcmin : 0.99;
        std::fprintf(say, "  reset to %6.3lf\n", onenan(parc));
    }
    costparc = parc;
    noarccost = -maxarc * crlog(1 - parc);
    darccost = crlog((1 - parc) / parc);
    mincosq = (crlog(1 + pie * rnc / 6) + 1 + 2 * (logalf + darccost)) / (rnc + 1 / alfa);
    if (cripple & 1) mincosq = 0;
}

}  // namespace velmor

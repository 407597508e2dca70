// model/arcprior.h: the prior probability of an arc and the costs it gives.
#pragma once
#include <cstdint>

namespace velmor {

extern double parc;       // prior probability of one arc
extern double avsnarcs;   // mean number of significant arcs over the last run
extern double noarccost;  // cost of stating that no arc is present
extern double darccost;   // extra cost of one arc
extern double mincosq;    // significance threshold of a squared coefficient
extern double costparc;   // the parc that noarccost, darccost and mincosq were set from
extern double parcmin;    // smallest arc prior taken as it is (0.01; lower on a search space)

void setarcprior();

}  // namespace velmor

// reports/arcmodel.h: the model built from the arc-presence tallies.
#pragma once

namespace velmor {

void arcmodel();

}  // namespace velmor

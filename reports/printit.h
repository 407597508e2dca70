// reports/printit.h: the model report.
#pragma once
#include <cstdint>

namespace velmor {

void printit(int32_t mode);

}  // namespace velmor

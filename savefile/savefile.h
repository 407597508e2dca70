// savefile/savefile.h: binary save and restore of the results of sampling.
#pragma once
#include <cstdint>
#include <string>

namespace velmor {

void savesample();
void restoresample();

// Restores the named savefile without the dialogue; 1 when restored, 0 when
// the file was refused (with its message) and nothing changed.
int32_t restorefrom(const std::string& name);

}  // namespace velmor

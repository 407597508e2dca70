// savefile/savefile.h: binary save and restore of the results of sampling.
#pragma once

namespace velmor {

void savesample();
void restoresample();

}  // namespace velmor

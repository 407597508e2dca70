// savefile/savefile.h: binary save and restore of the results of sampling.
#pragma once
#include <cstdint>
#include <string>

namespace velmor {

// The search of the run whose savefile was restored last, when it ran on a
// space: from then on the space, its arc-prior floor and its run size are
// that run's, whatever --space said.
extern int32_t savedspace;     // 0 none restored; 1 auto, 2 a space file, 3 auto on by itself
extern int32_t savedk;         // partners a variable (1, 3)
extern std::string savedpath;  // the space file as given (2)
extern uint32_t savedrunsize;  // its --runsize; 0 the program's own

void allocsave();  // no restored search yet (start-up)

void savesample();
void restoresample();

// Restores the named savefile without the dialogue; 1 when restored, 0 when
// the file was refused (with its message) and nothing changed.
int32_t restorefrom(const std::string& name);

}  // namespace velmor

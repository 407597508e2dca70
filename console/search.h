// console/search.h: the loop's commands that sample and show what sampling found.
#pragma once
#include <cstdint>

namespace velmor {

// Discards the rest of the line and prints "????\n"; last is the character
// last read as the command letter (a line end means the line is used up).
void refuse(int32_t last);

// Fewest N of --runsize: results need a sample of 1000 steps or more, and a
// sampling run is 200 N steps.
constexpr uint32_t minrunsize = 5;

void annealcmd();          // G
void samplecmd();          // g
void keptcmd(int32_t cmd);   // m K
void finalcmd(int32_t cmd);  // n K
void listcmd(int32_t which); // p m, p n
void arctable();           // h
void posteriors();         // l
void joincmd();            // j C

}  // namespace velmor

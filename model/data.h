// model/data.h: the data file and its correlation matrix.
#pragma once
#include <cstdint>
#include <string>

namespace velmor {

constexpr int32_t maxname = 59;  // longest file name the console accepts
// The most variables a data file may have: the most arcs, nv (nv - 1) / 2,
// is an int.
constexpr int32_t maxnv = 46341;
// Up to this many variables the tables (about 225 MB) are made without
// asking whether the memory holds them.
constexpr int32_t fitvars = 2000;

extern char infile[maxname + 1];  // data file name as typed
extern double lognvfact;          // ln(nv!)
extern double** zcol;             // nv columns of nc values: as read, then standardised by readdata
extern double* mean;              // nv means
extern double* stddev;            // nv standard deviations, divisor nc
extern double** cov;              // nv x nv correlation matrix

// Bytes the tables of a problem of v variables and c cases take, and the
// memory of the machine; a data file that needs more is refused before any
// table is made.
double memoryneed(int32_t v, int32_t c);
double memoryhave();

// Reads the counts and values of the data file of that name into zcol, as
// read; sets nv, nc and infile. Returns 0, or prints why the file cannot be
// used and returns 2.
int32_t readcases(const std::string& name);

// Reads the data file of that name and computes cov; sets nv, nc, rnc,
// lognvfact and infile. Returns 0 on success, or prints why the file cannot
// be used and returns 2 (the exit status the program then ends with).
int32_t readdata(const std::string& name);

// Asks for the data file and reads it; stops the program if it is unusable.
void zindat();

}  // namespace velmor

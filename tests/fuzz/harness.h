// tests/fuzz/harness.h: runs the real program, start-up and command loop,
// many times in one fuzzing process.
//
// Every run starts from the same state: the globals are put back to their
// values at process start before the program's own start-up runs. Runs take
// place in a private scratch folder that holds the fixture files; while the
// program runs it may open no path outside that folder, and after each run
// every file it created is removed and every fixture it replaced is put back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// A file laid into the scratch folder, by name relative to it.
struct fixture {
    std::string name;   // may name one subfolder, as in "data/x.txt"
    std::string bytes;  // contents
};

// Contents of a file of the source tree (tests/data/..., tests/fuzz/...).
std::string sourcefile(const std::string& rel);

// Makes the scratch folder with the fixtures and sends standard output to
// /dev/null (unless VELMOR_FUZZ_SHOW is set, for looking at one input).
void fuzzinit(const std::vector<fixture>& files);

// Writes a file into the scratch folder for the next run only.
void putinput(const std::string& name, const uint8_t* data, size_t size);

// Runs the program as main does with these command-line options and this
// standard input: the options, start-up, then the command loop unless
// startok says no (it sees the state after start-up). Returns the exit
// status. A run that stops with status 3 (an internal consistency failure)
// aborts the process, as a crash would. Afterwards every savefile the run
// wrote must restore in the run's state, and the file of --space-out must
// read back as a space; if kept is given, it receives the bytes of each file
// the run wrote.
int32_t runprogram(const std::string& input, bool (*startok)() = nullptr,
                   std::vector<std::pair<std::string, std::string>>* kept = nullptr,
                   const std::vector<std::string>& options = {});

}  // namespace velmor

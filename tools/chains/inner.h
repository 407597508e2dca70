// tools/chains/inner.h: what the files of velmor-chains share among
// themselves; each function is described where it is defined.
//
// Every chain is a velmor process of its own, driven through its dialogue
// exactly as a user would type it, in the chains' folder: the data file
// data.txt, the constraints, G, > chainK.sav, q. So a chain is a plain velmor
// run, and the merge reads each savefile back with velmor's own restore
// (every run draws the same signature keys, whatever its seed). Because every
// chain types the same name data.txt, a savefile alone cannot tell which data
// it was sampled from: each chain therefore leaves a record chainK.done, with
// its seed and the checksums of data.txt, the constraints and chainK.sav,
// written only after the savefile is complete, and the merge trusts no
// savefile whose record does not match. The folder's chains.plan, written
// when it is made, says how many chains were asked for and their seeds, so
// that a chain that never finished is missed and not merged over.
//
// The core prints its messages through say; toolmute holds them back while
// it works, and they are shown on standard error only when something fails.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chains.h"
#include "../../sampler/space.h"

namespace velmor {

constexpr int32_t maxchains = 1000;  // columns of the table stay readable

// The longest run size whose 200 N sampling steps fit velmor's counts.
constexpr uint64_t maxrunsize = uint64_t(longestrunsize);

// The shortest velmor takes: results need 1000 sampling steps.
constexpr uint64_t minrunsize = 5;

// Writes every file through a temporary beside it; nothing is in place until
// all of them are complete.
struct staged {
    std::vector<std::pair<std::string, std::string>> files;  // (path, temporary)
    bool add(const std::string& path, const std::string& text, std::string* why);
    void drop();
    // Renames all into place; on failure removes those already renamed.
    bool commit(std::string* why);
};
// One file written so; false with *why when it is not in place.
bool stagedwrite(const std::string& path, const std::string& text, std::string* why);

// The folder's lock, held by a run or more until it ends.
struct folderlock {
    std::string path;  // absolute
    int fd = -1;
    ~folderlock();
};

struct chainsopts {
    std::string cmd;              // run, merge, more, slurm, parallel, chain
    int64_t k = 4;                // chains
    int64_t j = 0;                // at a time; 0: the cores
    std::string dir = "chains";   // the chains' folder
    uint32_t seed = 1;            // seed of chain 1
    bool haveseed = false;        // --seed was given
    bool threads = false;         // --threads was given (kept for old scripts, unused)
    std::string names;            // names file
    bool nonames = false;
    std::string constraints;      // constraints file
    std::string space;            // velmor's --space as given; "" not given
    uint32_t runsize = 0;         // velmor's --runsize; 0 not given
    double threshold = 10;        // points
    std::string plot = "svg";     // svg, png or none
    std::string velmor;           // --velmor as given
    bool force = false, submit = false, wait = false, partial = false, resume = false;
    std::vector<std::string> args;  // DATA, DIR or K
};

// Goes back to the folder the program started in, however it leaves.
struct herekeeper {
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    ~herekeeper() {
        if (fd < 0) return;
        int back = fchdir(fd);  // nothing better to do should the start folder be gone
        (void)back;
        close(fd);
    }
};

// What prepare found out about the data.
struct prepared {
    int32_t nv = 0;
    std::string dir;      // absolute
    chainplan plan;       // what the folder is for
    bool resumed = false;  // the folder holds an earlier run of the same plan, left as it was
    int32_t added = 0;     // resumed with more chains than the earlier run's, which were these
};

// The union of a growing plan's spaces, which every chain then samples.
static const char* const sharedname = "shared.space";

constexpr int32_t growstep = 1, sharestep = 2;  // a growing chain's two runs; 0 any other

// records.cpp
std::string textsum(const std::string& text);
std::string constraintsum();
bool spaceword(const std::string& s);
std::string journaltext(const std::vector<std::pair<int32_t, std::string>>& sums);
bool readjournal(const std::string& text, std::map<int32_t, std::string>* sums);

// process.cpp
std::string statustext(const std::string& prog, int st);
std::string absolute(const std::string& path);
std::string selfpath();
std::string findvelmor(const std::string& given);
std::string shellquote(const std::string& s);
std::string chainlist(const std::vector<int32_t>& cs);

// locks.cpp
std::string lockname(int32_t k);
void lockwrite(int fd, int64_t pid);
int lockchain(int32_t k, std::string* holder, std::string* why);
void unlockchain(int32_t k, int fd);
std::string runningtext(const std::vector<std::pair<int32_t, std::string>>& busy, const std::string& dir);
std::string busytext(const std::vector<std::pair<int32_t, std::string>>& busy, const std::string& dir);
void unlockfolder(folderlock* l);
bool lockfolder(folderlock* l, const std::string& dir, const char* nothing, FILE* err);
extern folderlock* heldfolder;

// stop.cpp
sigset_t stopset();
void catchstops();
void releasestops();
void watch(pid_t pid);
void unwatch(pid_t pid);
const char* signame(int sig);
[[noreturn]] void endbystop(int sig);
void quotecore(FILE* err, const std::string& text);
void hold(const std::string& doing);
std::string release();
extern const int stopsignals[3];
extern bool stopcaught[3];
extern volatile sig_atomic_t stopsig;
extern FILE* chainserr;

// options.cpp
int32_t parseopts(int argc, char** argv, FILE* out, FILE* err, chainsopts* o);

// folder.cpp
bool ownfile(const std::string& name);
int32_t chainof(const std::string& name, const std::string& ext);
int32_t chainat(const std::string& name, size_t* rest);
std::vector<std::string> entries(const std::string& dir);
bool readplan(const std::string& dir, chainplan* p);
std::string spaceproblem(const std::string& text, int32_t nv, std::vector<int32_t>* ends = nullptr);
std::string searchdiffers(const chainplan& was, const std::string& space, uint32_t runsize);
bool spacevalue(const std::string& space, std::string* v, std::string* why);
std::vector<std::string> searchargs(const chainplan& p);
std::vector<std::string> sharedargs(const chainplan& p);

// plan.cpp
int32_t prepare(const chainsopts& o, FILE* err, prepared* p);

// run.cpp
bool growing(const chainplan& p);
std::string grownname(int32_t k);
pid_t startchain(const std::string& velmor, int32_t k, uint32_t seed, bool more,
                 const std::vector<std::string>& search, int lock, std::string* why, int32_t step = 0);
std::string finishchain(int32_t k, uint32_t seed, int st, bool more);
std::string finishgrow(int32_t k, int st);
std::string uniteshared(int32_t k, int32_t nv);
int64_t cores();
void recoverchain(int32_t k, std::vector<std::string>* gone, std::vector<std::string>* notes);
std::vector<std::pair<int32_t, std::string>> tidy(const std::string& dir, int32_t only, bool mend, bool patient,
                                                  FILE* err);
int32_t runchains(const std::string& velmor, const std::string& dir, const std::vector<int32_t>& todo,
                  int64_t k, int64_t j, uint32_t seed, bool more,
                  const std::vector<std::string>& search, FILE* err, int32_t step = 0);

// merge.cpp
int32_t checkchain(int32_t c, const std::string& datasum, const std::string& consum, const std::string& at,
                   chainrecord* r, std::string* why);
int32_t merge(const std::string& dir, double threshold, const std::string& plot, bool partial, FILE* out,
              FILE* err);

// jobs.cpp
std::string slurmbad(const std::string& path);
int32_t writejobs(const chainsopts& o, const prepared& p, const std::string& velmor, FILE* out, FILE* err);

// main.cpp
int32_t foldersearch(const chainsopts& o, const std::string& dir, bool planned, const chainplan& plan,
                     const std::string& asked, const std::string& spacepath, std::vector<std::string>* search,
                     FILE* err);

// more.cpp
int32_t morechains(const chainsopts& o, const std::string& velmor, const std::string& asked,
                   const std::string& spacepath, FILE* out, FILE* err);

}  // namespace velmor

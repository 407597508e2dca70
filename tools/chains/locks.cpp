// tools/chains/locks.cpp: the locks that tell which chains run, and the
// folder's lock.
#include "inner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../lib/toolkit.h"

namespace velmor {

// Chain K's lock chainK.lock is held (flock) by the process that runs the
// chain and, inherited, by its velmor, so it stays held while either lives
// and frees itself once both are gone, however they end. It names the
// velmor. A free lock is a kill's leftover, which its next holder removes.
// chains.lock is held by a run or more alone, so that two never share a folder.
std::string lockname(int32_t k) { return k ? "chain" + std::to_string(k) + ".lock" : "chains.lock"; }

void lockwrite(int fd, int64_t pid) {
    std::string s = std::to_string(pid) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, s.data(), s.size(), 0) != ssize_t(s.size())) {
        // only the message about a running chain would lack its process
    }
}

// Takes lock k (0: the folder's) in the current folder: its descriptor; -1
// when another process holds it, *holder the process it names ("" unknown);
// -2 when it cannot be made, *why says so.
int lockchain(int32_t k, std::string* holder, std::string* why) {
    std::string name = lockname(k);
    for (int32_t tries = 0; tries < 100; tries++) {
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            *why = "cannot make " + name + ": " + std::strerror(errno);
            return -2;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {  // a file system without locks: run unguarded, as before
                lockwrite(fd, getpid());
                return fd;
            }
            char buf[24];
            ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
            close(fd);
            std::string s(buf, size_t(n > 0 ? n : 0));
            while (!s.empty() && s.back() == '\n') s.pop_back();
            uint64_t pid;
            *holder = toolwhole(s, 0x7FFFFFFFull, &pid) ? s : "";
            return -1;
        }
        // Locked; but the name may have been removed by the holder before,
        // and then this lock guards nothing.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lockwrite(fd, getpid());
            return fd;
        }
        close(fd);
    }
    *why = "cannot hold " + name + ": it keeps being replaced";
    return -2;
}

void unlockchain(int32_t k, int fd) {
    unlink(lockname(k).c_str());
    close(fd);
}

// "chain 2 of DIR is still running (process 4711)", for the chains and the
// processes their locks name.
std::string runningtext(const std::vector<std::pair<int32_t, std::string>>& busy, const std::string& dir) {
    std::string cs, pids;
    size_t npids = 0;
    for (size_t i = 0; i < busy.size(); i++) {
        cs += (i ? ", " : " ") + std::to_string(busy[i].first);
        if (!busy[i].second.empty()) pids += (npids++ ? ", " : "") + busy[i].second;
    }
    return (busy.size() == 1 ? "chain" : "chains") + cs + " of " + dir + (busy.size() == 1 ? " is" : " are") +
           " still running" + (npids ? (npids == 1 ? " (process " : " (processes ") + pids + ")" : "");
}

// runningtext, then what the user may do about them.
std::string busytext(const std::vector<std::pair<int32_t, std::string>>& busy, const std::string& dir) {
    const char* them = busy.size() == 1 ? "it" : "them";
    return runningtext(busy, dir) + ": let " + them + " finish or stop " + them;
}

folderlock* heldfolder = nullptr;  // for a driver that ends by a stop

void unlockfolder(folderlock* l) {
    if (l->fd < 0) return;
    unlink(l->path.c_str());
    close(l->fd);
    l->fd = -1;
    if (heldfolder == l) heldfolder = nullptr;
}

folderlock::~folderlock() { unlockfolder(this); }

// Takes the current folder's lock (dir as the user named it); false, the
// reason on err ending with nothing, when it cannot.
bool lockfolder(folderlock* l, const std::string& dir, const char* nothing, FILE* err) {
    std::string holder, why;
    int fd = lockchain(0, &holder, &why);
    if (fd == -1)
        std::fprintf(err, "velmor-chains: another velmor-chains works in %s%s; %s\n", dir.c_str(),
                     holder.empty() ? "" : (" (process " + holder + ")").c_str(), nothing);
    else if (fd < 0)
        std::fprintf(err, "velmor-chains: %s/%s; %s\n", dir.c_str(), why.c_str(), nothing);
    if (fd < 0) return false;
    l->path = absolute(".") + "/" + lockname(0);
    l->fd = fd;
    heldfolder = l;
    return true;
}

}  // namespace velmor

// base/files.cpp: a file replaced only once its new contents are complete,
// so a full disk or a failed write never costs the earlier file.
#include "base/files.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace velmor {

bool replacefile(const std::string& name, const uint8_t* bytes, size_t size) {
    std::string tmp = name + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; give it the mode the old file had, or
    // the one a newly created file would get.
    struct stat st;
    mode_t mode;
    if (stat(name.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < size;) {
        ssize_t w = write(fd, bytes + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += size_t(w);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

}  // namespace velmor

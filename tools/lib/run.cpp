// tools/lib/run.cpp: running programs and holding back the core's output.
#include "run.h"

#include "base/shared.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmor {

// Walks PATH from the caller's current folder, whereas toolspawn lets execvp search after its
// chdir, so a relative entry can resolve differently there. An empty entry stands for the current
// folder: "/a::/b" tries /a, then ".", then /b.
std::string toolwhich(const std::string& prog) {
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/bin:/usr/bin";
    for (size_t b = 0;;) {
        size_t e = path.find(':', b);
        if (e == std::string::npos) e = path.size();
        std::string dir = path.substr(b, e - b);
        std::string full = (dir.empty() ? std::string(".") : dir) + "/" + prog;
        struct stat st;
        // Folders often have execute permission too, so access alone would accept one.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        if (e == path.size()) return "";
        b = e + 1;
    }
}

int toolspawn(const std::vector<std::string>& args, const std::string& cwd, int in, int out, int err,
              std::string* why) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Flushing first puts text already buffered here ahead of what the child writes to the same
    // place.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        *why = std::string("cannot start ") + args[0] + ": " + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        // A failed chdir or exec reaches the caller as exit status 127 inside the wait status, not
        // as -1. _exit skips the exit handlers and stdio buffers copied from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) {
            *why = std::string("lost ") + args[0] + ": " + std::strerror(errno);
            return -1;
        }
    return st;
}

static FILE* held = nullptr;  // what the core printed since toolmute, nullptr when not held
static char* heldtext = nullptr;
static size_t heldsize = 0;

void toolmute() {
    held = open_memstream(&heldtext, &heldsize);
    // Without memory for the stream the core's text is dropped, not shown.
    if (!held) held = std::fopen("/dev/null", "w");
    if (held) say = held;
}

std::string toolunmute() {
    say = stdout;
    std::string text;
    if (!held) return text;
    // heldtext and heldsize are sure to be current only after a flush or close, so the close
    // precedes the copy. The buffer outlives the stream and is freed here.
    std::fclose(held);
    held = nullptr;
    if (heldtext) text.assign(heldtext, heldsize);
    std::free(heldtext);
    heldtext = nullptr;
    heldsize = 0;
    return text;
}

bool toolheld() { return held != nullptr; }

void toolquote(FILE* err, const std::string& prog, const std::string& text) {
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(b, e - b);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            std::fprintf(err, "%s: velmor: %s\n", prog.c_str(), line.c_str());
        // Steps over the newline, or past the end after a last line that has none, which ends the
        // loop.
        b = e + 1;
    }
}

}  // namespace velmor

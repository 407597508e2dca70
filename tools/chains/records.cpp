// tools/chains/records.cpp: the texts this program writes and reads back:
// checksums, a chain's record, the folder's plan and a more's journal; and
// files staged through temporaries.
#include "inner.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "../csv/csv.h"  // csvtemp
#include "../lib/toolkit.h"

namespace velmor {

// A 64-bit FNV-1a hash: each byte is xored in and the product wraps modulo 2^64, so the order of
// the bytes counts. Empty text gives cbf29ce484222325. The uint8_t cast keeps the result the same
// whether char is signed or not.
std::string textsum(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    char buf[20];
    // Zero padding keeps the length at 16 digits, which hexsum demands when the text is read back.
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}

// The empty string for an unreadable file can never equal a real checksum, so comparing the two
// counts as a difference. An empty file does have a checksum.
std::string chainschecksum(const std::string& path) {
    std::string text;
    if (!toolread(path, &text)) return "";
    return textsum(text);
}

// The checksum of constraints.txt in the current folder, "none" without
// one, "" when it cannot be read.
std::string constraintsum() {
    return toolexists("constraints.txt") ? chainschecksum("constraints.txt") : "none";
}

// A checksum as textsum writes it.
static bool hexsum(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The order and the words of the lines must stay in step with the keys in chainsreadrecord.
std::string chainsrecordtext(const chainrecord& r) {
    return "velmor-chains record\nchain " + std::to_string(r.chain) + "\nseed " + std::to_string(r.seed) +
           "\ndata " + r.data + "\nconstraints " + r.constraints + "\nsave " + r.save + "\n";
}

// The lines of a file this program wrote; false when it was cut short.
static bool wholelines(const std::string& text, std::vector<std::string>* lines) {
    for (size_t b = 0; b < text.size();) {
        size_t e = text.find('\n', b);
        // A last line without its newline means the file was cut short. Empty text passes with no
        // lines, so the callers check for the heading themselves.
        if (e == std::string::npos) return false;
        lines->push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return true;
}

// Strict reading: exactly six lines in the written order. *r is set only once all of them have
// passed, so a false return leaves it as it was.
bool chainsreadrecord(const std::string& text, chainrecord* r) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    const char* keys[] = {"chain ", "seed ", "data ", "constraints ", "save "};
    if (lines.size() != 6 || lines[0] != "velmor-chains record") return false;
    std::string v[5];
    for (size_t i = 0; i < 5; i++) {
        if (lines[i + 1].compare(0, std::strlen(keys[i]), keys[i]) != 0) return false;
        v[i] = lines[i + 1].substr(std::strlen(keys[i]));
    }
    uint64_t chain, seed;
    // The upper bounds here and for the seed make the narrowing casts below lossless.
    if (!toolwhole(v[0], uint64_t(maxchains), &chain) || chain == 0) return false;
    if (!toolwhole(v[1], 0xFFFFFFFFull, &seed)) return false;
    // Only the constraints may be "none"; the data and the savefile need a checksum.
    if (!hexsum(v[2]) || !hexsum(v[4]) || !(hexsum(v[3]) || v[3] == "none")) return false;
    *r = {int32_t(chain), uint32_t(seed), v[2], v[3], v[4]};
    return true;
}

// Chain seeds are consecutive: seed 10 with 4 chains is written "seeds 10 to 13". The sum is made
// in 64 bits so it does not wrap. An empty space and a runsize of 0 leave their lines out.
std::string chainsplantext(const chainplan& p) {
    return "velmor-chains folder\nchains " + std::to_string(p.chains) + "\nseeds " + std::to_string(p.seed) + " to " +
           std::to_string(uint64_t(p.seed) + uint64_t(p.chains) - 1) + "\ndata " + p.data + "\nconstraints " +
           p.constraints + "\n" + (p.space.empty() ? "" : "space " + p.space + "\n") +
           (p.runsize ? "runsize " + std::to_string(p.runsize) + "\n" : "");
}

// A --space value as velmor takes it: auto, auto:K, none, else a file.
bool spaceword(const std::string& s) {
    if (s == "auto" || s == "none") return true;
    if (s.compare(0, 5, "auto:") != 0) return false;
    uint64_t k;
    // auto:0 is not a word, nor is a K above 100000; prepare then takes the value for a file name.
    return toolwhole(s.substr(5), 100000, &k) && k > 0;
}

bool chainsreadplan(const std::string& text, chainplan* p) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    chainplan got;
    // The optional lines, last first.
    if (lines.size() > 5 && lines.back().compare(0, 8, "runsize ") == 0) {
        // The optional lines are taken off the end, so runsize has to follow space. The size test
        // keeps the five fixed lines from being taken for optional ones.
        uint64_t n;
        if (!toolwhole(lines.back().substr(8), maxrunsize, &n) || n == 0) return false;
        got.runsize = uint32_t(n);
        lines.pop_back();
    }
    if (lines.size() > 5 && lines.back().compare(0, 6, "space ") == 0) {
        got.space = lines.back().substr(6);
        // sum stays empty unless the value starts with "file ", and then only the words of --space
        // pass. A bare path is refused.
        std::string sum = got.space.compare(0, 5, "file ") == 0 ? got.space.substr(5) : "";
        if (!hexsum(sum) && !spaceword(got.space)) return false;
        lines.pop_back();
    }
    const char* keys[] = {"chains ", "seeds ", "data ", "constraints "};
    if (lines.size() != 5 || lines[0] != "velmor-chains folder") return false;
    std::string v[4];
    for (size_t i = 0; i < 4; i++) {
        if (lines[i + 1].compare(0, std::strlen(keys[i]), keys[i]) != 0) return false;
        v[i] = lines[i + 1].substr(std::strlen(keys[i]));
    }
    uint64_t chains, first, last;
    // The seed line is redundant on purpose of the format: with chains 4 and a first seed of 10,
    // the last must be 13, or the plan is refused.
    size_t to = v[1].find(" to ");
    if (!toolwhole(v[0], uint64_t(maxchains), &chains) || chains == 0 || to == std::string::npos ||
        !toolwhole(v[1].substr(0, to), 0xFFFFFFFFull, &first) ||
        !toolwhole(v[1].substr(to + 4), 0xFFFFFFFFull, &last) || last != first + chains - 1)
        return false;
    if (!hexsum(v[2]) || !(hexsum(v[3]) || v[3] == "none")) return false;
    *p = {int32_t(chains), uint32_t(first), v[2], v[3], got.space, got.runsize};
    return true;
}

// A more's journal chains.more: each chain's savefile checksum before the
// more, so that a more that was stopped is finished (the chains still at
// their checksum) rather than every chain lengthened once again. Gone once
// the more has sampled every chain.
std::string journaltext(const std::vector<std::pair<int32_t, std::string>>& sums) {
    std::string s = "velmor-chains more\n";
    for (const auto& c : sums) s += "chain " + std::to_string(c.first) + " " + c.second + "\n";
    return s;
}

// For a chain listed twice the last line wins. On false, sums may already hold the lines before
// the bad one.
bool readjournal(const std::string& text, std::map<int32_t, std::string>* sums) {
    std::vector<std::string> lines;
    if (!wholelines(text, &lines)) return false;
    if (lines.empty() || lines[0] != "velmor-chains more") return false;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string& l = lines[i];
        // The search starts after "chain ": in "chain 12 SUM" the blank is at 8, so the number is
        // the two characters from 6 and the checksum starts at 9.
        size_t blank = l.find(' ', 6);
        uint64_t c;
        if (l.compare(0, 6, "chain ") != 0 || blank == std::string::npos ||
            !toolwhole(l.substr(6, blank - 6), uint64_t(maxchains), &c) || c == 0 || !hexsum(l.substr(blank + 1)))
            return false;
        (*sums)[int32_t(c)] = l.substr(blank + 1);
    }
    return true;
}

// Only the temporary is written here; path is untouched until commit. After a failure the files
// added earlier are still staged, and the caller has to drop them.
bool staged::add(const std::string& path, const std::string& text, std::string* why) {
    std::string tmp = csvtemp(path, text, why);
    if (tmp.empty()) return false;
    files.push_back({path, tmp});
    return true;
}

void staged::drop() {
    for (const auto& f : files) unlink(f.second.c_str());
    files.clear();
}

// Needs no drop: a failed add has staged nothing, and a failed commit clears up after itself.
bool stagedwrite(const std::string& path, const std::string& text, std::string* why) {
    staged one;
    return one.add(path, text, why) && one.commit(why);
}

bool staged::commit(std::string* why) {
    // Renames in the order of the adds, which prepare relies on.
    for (size_t k = 0; k < files.size(); k++)
        if (std::rename(files[k].second.c_str(), files[k].first.c_str()) != 0) {
            *why = files[k].first + ": " + std::strerror(errno);
            // If the second of three renames fails, the first file is removed again together with
            // the last two temporaries. why was filled before these unlinks, which could change
            // errno.
            for (size_t j = 0; j < k; j++) unlink(files[j].first.c_str());
            for (size_t j = k; j < files.size(); j++) unlink(files[j].second.c_str());
            files.clear();
            return false;
        }
    files.clear();
    return true;
}

}  // namespace velmor

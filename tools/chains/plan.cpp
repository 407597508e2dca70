// tools/chains/plan.cpp: prepare: the data, names and constraints read and
// checked with velmor's own reading, and the folder made for them.
#include "inner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../../network/arcs.h"
#include "../../network/links.h"
#include "../../startup/start.h"
#include "../csv/csv.h"
#include "../graph/graph.h"
#include "../lib/toolkit.h"

namespace velmor {

// Reads DATA, the names and the constraints, checks them with velmor's own
// reading, and writes data.txt, data.names, constraints.txt and chains.plan
// into a new or (with --force) cleared folder; run finds an earlier run of
// the same plan, or of fewer chains, and leaves it to be resumed or added to. Returns 0 or 1 with the reason on
// err; on 1 the folder is as it was.
int32_t prepare(const chainsopts& o, FILE* err, prepared* p) {
    // o.args must already hold the data file as its first word.
    const std::string& data = o.args[0];
    std::string text;
    if (!toolread(data, &text)) {
        // errno can be 0 after a failed read, and the plain words then stand in for strerror's
        // text.
        std::fprintf(err, "velmor-chains: cannot read the data file %s: %s\n", data.c_str(),
                     errno ? std::strerror(errno) : "read error");
        return 1;
    }
    std::vector<std::string> names;
    std::string namesfile = o.names;
    // The last four characters in lower case decide the format, so DATA.CSV is converted too. A
    // name shorter than four characters gives an empty ext and is read as plain data.
    std::string ext = data.size() >= 4 ? data.substr(data.size() - 4) : "";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    if (ext == ".csv") {
        csvtable t;
        std::string why;
        if (!csvconvert(text, data, 0, false, &t, &why)) {
            // The advice is velmor-csv's; this program takes no --drop.
            const std::string drop = "; --drop leaves such rows out";
            size_t at = why.find(drop);
            if (at != std::string::npos)
                why.replace(at, drop.size(), "; velmor-csv --drop writes a data file without such rows, which "
                                             "velmor-chains takes");
            // why may hold several lines, and each gets the program's prefix. A last line without
            // a newline ends at why.size(), and b = e + 1 then ends the loop.
            for (size_t b = 0; b < why.size();) {
                size_t e = why.find('\n', b);
                if (e == std::string::npos) e = why.size();
                std::fprintf(err, "velmor-chains: %s\n", why.substr(b, e - b).c_str());
                b = e + 1;
            }
            std::fprintf(err, "velmor-chains: cannot use the CSV file %s; nothing written\n", data.c_str());
            return 1;
        }
        // From here on text is the converted data, no longer the CSV. The trial reading, the
        // checksum in the plan and data.txt all use it.
        text = csvdatatext(t);
        if (!o.nonames) names = t.names;
    } else if (namesfile.empty() && !o.nonames) {
        // A names file beside the data is used only when it exists and is not the data file
        // itself, as it would be for data that already ends in .names.
        std::string guess = csvswapext(data, ".names");
        if (guess != data && toolexists(guess)) namesfile = guess;
    }

    // velmor's own reading decides whether the data can be used.
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR, or one of 30 characters or more, falls back to /tmp.
    std::string base = tmpdir && *tmpdir && std::strlen(tmpdir) < 30 ? tmpdir : "/tmp";
    std::string probe = base + "/velmor-chains-XXXXXX";
    // mkstemp writes the real name over the X's in place, so probe names the file afterwards. Each
    // return from here to the unlink after the constraints has to remove it first.
    int fd = mkstemp(probe.data());
    if (fd < 0) {
        std::fprintf(err, "velmor-chains: cannot make a scratch file in %s: %s\n", base.c_str(), std::strerror(errno));
        return 1;
    }
    // A short write skips velmor's reading and counts as bad data, so a truncated copy is never
    // judged in place of the whole text.
    bool wrote = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    hold("reading " + data);
    int32_t bad = wrote ? startdata(probe) : 2;
    std::string said = release();
    if (bad) {
        unlink(probe.c_str());
        // The messages may name the scratch file, which the user has never seen; the name is
        // swapped for that of the data file.
        for (size_t at; (at = said.find(probe)) != std::string::npos;) said.replace(at, probe.size(), data);
        quotecore(err, said);
        std::fprintf(err, "velmor-chains: cannot use the data file %s; nothing written\n", data.c_str());
        return 1;
    }
    // nv is velmor's own variable, not a local one, so it is read only after startdata has
    // accepted the data. The names, constraints and space file below are all checked against it.
    p->nv = nv;
    if (nv < 3) {
        unlink(probe.c_str());
        std::fprintf(err, "velmor-chains: %s has %d variable%s; velmor samples only from 3 variables on\n",
                     data.c_str(), nv, nv == 1 ? "" : "s");
        return 1;
    }

    std::string why;
    // A names file given with --names is read for CSV data as well. The hint in the message
    // appears only when the file was found by its name beside the data, since the user may not
    // know it was picked up.
    if (!namesfile.empty() && !graphnames(namesfile, nv, &names, &why)) {
        unlink(probe.c_str());
        std::fprintf(err, "velmor-chains: %s%s; nothing written\n", why.c_str(),
                     o.names.empty() ? " (--names FILE names another, --no-names uses V1, V2, ...)" : "");
        return 1;
    }

    // The constraints, tried on velmor's own link matrix so that none would be
    // refused in the chains' dialogue.
    std::string constraints;
    if (!o.constraints.empty()) {
        std::string ctext;
        if (!toolread(o.constraints, &ctext)) {
            unlink(probe.c_str());
            std::fprintf(err, "velmor-chains: cannot read the constraints file %s\n", o.constraints.c_str());
            return 1;
        }
        std::vector<std::string> words = toolwords(ctext);
        std::string problem;
        // With an odd count the loop below never starts, so words[w + 1] always exists inside it.
        if (words.size() % 2) problem = "an odd number of variable numbers; give pairs I J";
        hold("checking the constraints");
        // Stops at the first bad pair. Earlier pairs are already in the link matrix by then, but
        // the function returns before anything is written.
        for (size_t w = 0; problem.empty() && w < words.size(); w += 2) {
            uint64_t a, b;
            std::string pair = words[w] + " " + words[w + 1];
            // toolwhole is given nv as the upper bound and 0 is refused apart. With 5 variables
            // both "6 1" and "0 1" are refused, so the a - 1 and b - 1 below are valid indexes.
            if (!toolwhole(words[w], uint64_t(nv), &a) || !toolwhole(words[w + 1], uint64_t(nv), &b) ||
                a == 0 || b == 0)
                problem = "\"" + pair + "\": variables are numbered 1 to " + std::to_string(nv);
            else if (a == b)
                problem = "\"" + pair + "\": a variable cannot come before itself";
            else if (link[b - 1][a - 1] != 0)
                problem = "\"" + pair + "\" closes a cycle with the constraints before it";
            else if (!(link[a - 1][b - 1] & conbit)) {
                // Each pair must enter the matrix before the next is tested: after "1 2", the pair
                // "2 1" finds link[0][1] set and is refused. A pair given twice is caught by the
                // conbit test and written once. The text keeps the order of the file, so the same
                // pairs in another order have another checksum and count as other constraints.
                addarc(int32_t(a - 1), int32_t(b - 1), conbit);
                constraints += pair + "\n";
            }
        }
        // The text release returns is not needed here, because problem already says what is wrong.
        release();
        if (!problem.empty()) {
            unlink(probe.c_str());
            std::fprintf(err, "velmor-chains: %s: %s; nothing written\n", o.constraints.c_str(), problem.c_str());
            return 1;
        }
    }
    unlink(probe.c_str());

    // A space file is checked here and copied, so that every chain, wherever
    // it runs, reads the same pairs from the folder.
    std::string spacetext, space = o.space;
    bool spacefile = !o.space.empty() && !spaceword(o.space);
    if (spacefile) {
        if (!toolread(o.space, &spacetext)) {
            std::fprintf(err, "velmor-chains: cannot read the space file %s; nothing written\n", o.space.c_str());
            return 1;
        }
        std::string problem = spaceproblem(spacetext, nv);
        if (!problem.empty()) {
            std::fprintf(err, "velmor-chains: the space file %s: %s; nothing written\n", o.space.c_str(),
                         problem.c_str());
            return 1;
        }
        // The plan keeps the checksum of the space file, not its path, so a moved or renamed file
        // with the same content still matches. chainsreadplan expects this "file " form.
        space = "file " + textsum(spacetext);
    }
    std::string namestext;
    // Names are kept as graphfield writes them, one to a line. The resume check below compares
    // this exact text with the old data.names.
    for (const std::string& n : names) namestext += graphfield(n) + "\n";
    // A constraints file without a pair leaves constraints empty and gives "none", the same plan
    // as no file at all; constraints.txt is then not written either.
    p->plan = {int32_t(o.k), o.seed, textsum(text), constraints.empty() ? "none" : textsum(constraints), space,
               o.runsize};

    // The folder: new, an earlier run's to resume, or one that --force may clear.
    const std::string& dir = o.dir;
    struct stat st;
    std::string made;  // the first folder created, removed again on failure
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            std::fprintf(err, "velmor-chains: %s exists and is not a folder\n", dir.c_str());
            return 1;
        }
        std::vector<std::string> old;
        // Files that ownfile does not recognise neither block a new run nor are removed by
        // --force.
        for (const std::string& n : entries(dir))
            if (ownfile(n)) old.push_back(n);
        chainplan was;
        // Without a plan that readplan accepts there is nothing to compare, and the refusals
        // further down decide.
        if (!old.empty() && !o.force && o.cmd == "run" && readplan(dir, &was)) {
            // The same plan is resumed; any other is named and refused.
            std::string oldnames;
            bool hadnames = toolread(dir + "/data.names", &oldnames);
            std::string differs;
            // data.txt itself is summed as well as the plan's entry, so a file changed since the
            // earlier run is noticed. Only the first difference found is reported.
            if (was.data != p->plan.data || chainschecksum(dir + "/data.txt") != p->plan.data)
                differs = "other data than " + data;
            else if (was.constraints != p->plan.constraints)
                differs = was.constraints == "none" ? "no constraints" : "other constraints";
            else if (was.seed != p->plan.seed)
                differs = "--seed " + std::to_string(was.seed) + ", not " + std::to_string(p->plan.seed);
            else if (was.chains > p->plan.chains)
                differs = "-k " + std::to_string(was.chains) + ", not " + std::to_string(p->plan.chains);
            else if (hadnames != !names.empty() || (hadnames && oldnames != namestext))
                differs = "other variable names";
            else
                differs = searchdiffers(was, p->plan.space, p->plan.runsize);
            // The plan only tells what was recorded. Summing the folder's copy catches a space.txt
            // that was changed or is gone, as an unreadable file gives an empty checksum.
            if (differs.empty() && spacefile && "file " + chainschecksum(dir + "/space.txt") != space)
                differs = "another space file";
            if (!differs.empty()) {
                std::fprintf(err, "velmor-chains: %s holds a run made with %s; give another -o DIR, or --force to "
                                  "replace it\n", dir.c_str(), differs.c_str());
                return 1;
            }
            // More chains join the earlier ones, unless those already share
            // a space their growing made: the new ones could not add theirs.
            if (was.chains < p->plan.chains && growing(was) && toolexists(dir + "/" + sharedname)) {
                std::fprintf(err, "velmor-chains: the %d chains of %s sample the space they grew together, which "
                                  "more chains cannot join; give another -o DIR, or --force to replace the run\n",
                             was.chains, dir.c_str());
                return 1;
            }
            // added is the number of chains already there when more are asked for: 4 in the folder
            // and -k 6 give 4, while 4 and -k 4 give 0. Fewer than before was refused above.
            p->added = was.chains < p->plan.chains ? was.chains : 0;
            p->resumed = true;
            // The resume path returns without writing, so chains.plan still has the earlier chain
            // count while p->plan has the new one.
            p->dir = absolute(dir);
            return 0;
        }
        // Reached when the folder has no file of this program, with --force, for a command other
        // than run, or when the plan could not be read.
        if (o.resume) {
            std::fprintf(err, "velmor-chains: %s holds no run of velmor-chains to resume (no chains.plan)\n",
                         dir.c_str());
            return 1;
        }
        if (!old.empty() && !o.force) {
            std::fprintf(err, "velmor-chains: %s already holds a run (%s%s); give another -o DIR, or --force to "
                              "replace it\n", dir.c_str(), old[0].c_str(), old.size() > 1 ? ", ..." : "");
            return 1;
        }
        // Not from under chains that still run.
        {
            // The check runs inside the folder, and here and held last only to the closing brace.
            // The code below uses dir as given, which may be relative to the starting folder.
            herekeeper here;
            folderlock held;
            if (chdir(dir.c_str()) != 0 || !lockfolder(&held, dir, "nothing written", err)) return 1;
            std::vector<std::pair<int32_t, std::string>> busy = tidy(dir, 0, false, true, err);
            if (!busy.empty()) {
                std::fprintf(err, "velmor-chains: %s before --force replaces the run; nothing written\n",
                             busytext(busy, dir).c_str());
                return 1;
            }
        }
        // old was listed before the lock was taken, and just those names are removed.
        for (const std::string& n : old)
            if (unlink((dir + "/" + n).c_str()) != 0) {
                std::fprintf(err, "velmor-chains: cannot remove %s/%s: %s\n", dir.c_str(), n.c_str(),
                             std::strerror(errno));
                return 1;
            }
    } else {
        if (o.resume) {
            std::fprintf(err, "velmor-chains: no folder %s to resume\n", dir.c_str());
            return 1;
        }
        // Climbs to the topmost folder that does not exist yet, so that undo can remove all that
        // is made here. For /tmp/x/y with only /tmp present, made becomes /tmp/x.
        std::filesystem::path d = std::filesystem::absolute(dir).lexically_normal();
        while (d.has_parent_path() && d.parent_path() != d && !toolexists(d.parent_path().string())) d = d.parent_path();
        made = d.string();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(err, "velmor-chains: cannot make the folder %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // For a folder that was there before, made is empty and undo leaves it alone.
    auto undo = [&]() {
        if (made.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(made, ec);  // made here and holding nothing of anyone's
    };
    staged out;
    // All texts go to temporaries before the first rename. chains.plan is added last and so
    // renamed last: a new folder that has a plan also has the files the plan speaks of.
    if (!out.add(dir + "/data.txt", text, &why) || (!names.empty() && !out.add(dir + "/data.names", namestext, &why)) ||
        (!constraints.empty() && !out.add(dir + "/constraints.txt", constraints, &why)) ||
        (spacefile && !out.add(dir + "/space.txt", spacetext, &why)) ||
        !out.add(dir + "/chains.plan", chainsplantext(p->plan), &why) || !out.commit(&why)) {
        // Removes the temporaries when an add failed. After a failed commit the list is already
        // empty and this does nothing.
        out.drop();
        undo();
        std::fprintf(err, "velmor-chains: cannot write into %s: %s\n", dir.c_str(), why.c_str());
        return 1;
    }
    // absolute resolves the path with realpath, which needs an existing folder, so it must come
    // after the folder is made.
    p->dir = absolute(dir);
    return 0;
}

}  // namespace velmor

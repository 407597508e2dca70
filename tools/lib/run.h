// tools/lib/run.h: what the companion tools share around the core: finding and
// running other programs, and holding back what the core prints.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace velmor {

// The path of a program on PATH (the default search path when PATH is not
// set, as execvp uses), or "" when there is none.
std::string toolwhich(const std::string& prog);

// Runs args[0] (searched on PATH unless it holds a '/') with the argument
// vector as given, no shell, in folder cwd ("" this one), with the given
// descriptors as standard input, output and error (-1: /dev/null). Returns
// the wait status, or -1 with the reason in *why.
int toolspawn(const std::vector<std::string>& args, const std::string& cwd, int in, int out, int err,
              std::string* why);

// The core prints on say: toolmute points it at a stream in memory,
// toolunmute points it back at standard output and returns what was printed.
void toolmute();
std::string toolunmute();
bool toolheld();  // between toolmute and toolunmute

// Each non-blank line of the core's text on err as "PROG: velmor: line".
void toolquote(FILE* err, const std::string& prog, const std::string& text);

}  // namespace velmor

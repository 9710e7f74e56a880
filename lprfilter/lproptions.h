// The options LPRng gives an input filter (":if="): by default every option is
// one word, the flag letter joined to its value ("-nalice", "-JQuarterly
// report"), and some values come as bare words ("acct"). Only the user and the
// job name matter to the printer; everything else is accepted and ignored.
#pragma once

#include <span>
#include <string>

struct LprJobOptions {
  std::string user;   // -n: the submitting user's login
  std::string title;  // -J: the job name, or -N (the file name) without one
};

LprJobOptions ParseLprOptions(std::span<char* const> args);

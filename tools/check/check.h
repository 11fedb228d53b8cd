#pragma once
// lgt_check: checks an installation as the picture program would find it.
//
// For each installation file (colour table, map lines, station lists 1 to 5,
// the two fonts, the terrain model) it says whether the file is there, can
// be read, and parses: the colour table through the program's own reader,
// the fonts by loading them through gd and FreeType, the map lines as whole
// records, the station lists as whole entries, the terrain as whole rows.
// For both networks it gives the age of today's raw day file and of today's
// day, month and year grids (today in the process's time zone, TZ), each
// grid decoded in full.
//
// Every problem is a fault, printed as the programs log a file fault
// ("file fault: <role>: <path>: <reason>"); the exit status is 1 when there
// is any, so the command serves as a health check. --as-user runs every
// check as another user (the web server's), from root.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace check {

struct Options {
  std::string root;             // data root; the compiled-in one when not given
  bool root_given = false;
  std::string as_user;          // check as this user (needs root)
  long max_age_minutes = 30;    // today's raw files and grids older than this: fault; 0: ages only
  bool quick = false;           // the programs' health answer only (stat calls, no file read)
  bool help = false;
  bool version = false;
};

extern const char kUsage[];

// False with a message on a bad command line.
bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error);

struct Finding {
  std::string role;    // what the file is for, as the programs' log names it
  std::string path;
  bool ok = false;
  std::string detail;  // what was found, or why it is a fault
};

// Every check of the installation under `root` (the data root: the compiled-in
// paths are moved under it), at time `now`.
std::vector<Finding> check_installation(const std::string& root, std::time_t now,
                                        long max_age_minutes);

// Switches the process to the user `name` (groups, group, user) for good;
// false with the reason when it cannot (not root, unknown user).
bool become_user(const std::string& name, std::string* error);

// The command: prints the data root and one line per finding (faults on
// `err`), returns the exit status: 0 all well, 1 any fault, 2 when the
// checks could not run.
int run(const Options& opt, std::FILE* out, std::FILE* err);

}  // namespace check

// md5sum's options on ombrel's command line: `ombrel --md5 [OPTION]... [FILE]...`
// and `ombrel --md5 --check [OPTION]... [LIST]...`, read from the arguments
// as they are, in one table, as the rest of the command line reads them
// (short options may be grouped, "-j 4", "-j4", "--jobs=4", options anywhere
// before "--"). A command line with anything else on it is not md5sum's: the
// rest of the program reads it and says what is wrong with it.
#pragma once

#include "Md5sumList.h"

#include <string>
#include <vector>

struct Md5sumOptions {
    Md5sumForm form;
    bool check = false;
    // With check: what is said about each file and each list.
    bool quiet = false;  // nothing for a file that matches
    bool status = false; // nothing at all but the reasons of failed reads
    bool warn = false;   // a line for every improperly formatted line
    bool strict = false; // an improperly formatted line fails the list
    bool ignoreMissing = false;
    int jobs = 1;
};

// -j asks for at most so many threads.
inline constexpr int kMostJobsAsked = 32;

struct Md5sumCommandLine {
    enum class Kind {
        Other,   // not one of md5sum's modes, or an option it does not know
        Run,     // options and names below
        Refused, // md5sum's own refusal, in its words (refusal)
        BadJobs, // -j's value (jobsValue) is not a number from 1 to kMostJobsAsked
    };
    Kind kind = Kind::Other;
    Md5sumOptions options;
    std::vector<std::string> names; // the files, or with check the lists, as their bytes
    std::string refusal;
    std::string jobsValue;
};

// argv[0] is the program's. The default number of jobs is defaultJobs.
Md5sumCommandLine ReadMd5sumCommandLine(int argc, char** argv, int defaultJobs);

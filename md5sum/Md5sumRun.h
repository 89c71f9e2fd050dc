// ombrel --md5 and --md5 --check: md5sum's two modes, with md5sum's output,
// messages (Md5sumTexts.h) and exit statuses, several files digested at once.
#pragma once

#include "Md5sumOptions.h"

#include <string>
#include <vector>

// names: the files, or with check the lists, as their bytes; none means
// standard input, as "-" does. Returns md5sum's exit status once everything
// written is out: 0 when every file was digested (every list checked out), 1
// otherwise.
int RunMd5sum(std::vector<std::string> names, const Md5sumOptions& options);

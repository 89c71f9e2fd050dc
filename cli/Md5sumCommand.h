// ombrel --md5 and --md5 --check: md5sum's two modes, with md5sum's output,
// messages and exit statuses, several files digested at once.
#pragma once

#include "Md5sumList.h"

#include <QByteArray>
#include <QList>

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

// names: the files, or with check the lists, as their bytes; none means
// standard input, as "-" does. Returns md5sum's exit status: 0 when every
// file was digested (every list checked out), 1 otherwise.
int RunMd5sum(QList<QByteArray> names, const Md5sumOptions& options);

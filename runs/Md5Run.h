// The MD5 run behind MD5Button: shows the chosen file's digest in KeyEdit.
// The chosen file is only ever read.
#pragma once

#include "WindowOps.h"

#include <QString>

#include <functional>

void MD5FileRun(WindowOps& window);

// Called with the scratch file's path once the padded message is staged in it
// and closed, before it is removed: lets tests see what was staged beside the
// digest.
using ScratchObserver = std::function<void(const QString& scratchPath)>;
void MD5FileRun(WindowOps& window, const ScratchObserver& observer);

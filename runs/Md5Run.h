// The MD5 run behind MD5Button: shows the chosen file's digest in KeyEdit.
// The chosen file is only ever read.
#pragma once

#include "WindowOps.h"

void MD5FileRun(WindowOps& window);

#include "PrivateProcess.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void KeepProcessPrivate()
{
    // Each holds without the other: the limit stops the kernel's file of the
    // core, which a process made undumpable may still get where
    // fs.suid_dumpable is 2; being undumpable stops a core piped to a
    // handler, which ignores the limit, and keeps debuggers out.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Start-up. The program's front links no Qt: md5sum's modes (`ombrel --md5`,
// `--check`) run here at once, on the md5sum engine (md5sum/Md5sumRun.h);
// everything else, the command line and the window, is in the program's
// library, loaded then (ProgramEntry.h), which loads the window's libraries in
// turn only when a window is wanted. So does a digest when a killed run left
// something to finish first, or a command line md5sum's options do not read.
// Before any of it, the process is made private (PrivateProcess.h):
// everything loaded later runs under it.
#include "DigestQueue.h"
#include "Md5sumOptions.h"
#include "Md5sumRun.h"
#include "NothingToFinish.h"
#include "PrivateProcess.h"
#include "ProgramEntry.h"
#include "ProgramLoader.h"

int main(int argc, char** argv)
{
    KeepProcessPrivate();
    const Md5sumCommandLine md5sum = ReadMd5sumCommandLine(argc, argv, DigestQueue::DefaultJobs());
    // md5sum's words, the system's reasons and what prints in a name follow
    // the locale, as md5sum's do, taken when first wanted (Md5sumTexts.h).
    if (md5sum.kind == Md5sumCommandLine::Kind::Run && NothingLeftToFinish())
        return RunMd5sum(md5sum.names, md5sum.options);
    const auto program = reinterpret_cast<OmbrelProgramMainFunction>(ProgramFunction(kProgramMainSymbol));
    return program ? program(argc, argv) : 1;
}

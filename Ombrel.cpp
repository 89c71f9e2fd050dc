// Start-up. The program's front links no Qt: `ombrel --md5` of a few small
// files is done here at once (QuickDigest.h); everything else, the command
// line and the window, is in the program's library, loaded then
// (ProgramEntry.h), which loads the window's libraries in turn only when a
// window is wanted. Before any of it, the process is made private
// (PrivateProcess.h): everything loaded later runs under it.
#include "PrivateProcess.h"
#include "ProgramEntry.h"
#include "ProgramLoader.h"
#include "QuickDigest.h"

#include <optional>

namespace {

int OutputFailed(int error)
{
    const auto said = reinterpret_cast<OmbrelOutputFailedFunction>(ProgramFunction(kOutputFailedSymbol));
    return said ? said(error) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    KeepProcessPrivate();
    if (const std::optional<int> done = QuickDigest(argc, argv, &OutputFailed))
        return *done;
    const auto program = reinterpret_cast<OmbrelProgramMainFunction>(ProgramFunction(kProgramMainSymbol));
    return program ? program(argc, argv) : 1;
}

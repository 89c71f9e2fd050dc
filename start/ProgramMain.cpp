// The program behind its front (ProgramEntry.h): the command line, or the
// window when the command line names none of its modes. It needs Qt Core
// alone; the window's libraries are loaded only when a window is wanted
// (WindowEntry.h). Nothing is read at start-up and nothing is saved at the
// end.
#include "CommandLine.h"
#include "NoDisplay.h"
#include "ProgramEntry.h"
#include "WindowLoader.h"

#include <cstring>
#include <optional>

extern "C" __attribute__((visibility("default"))) int OmbrelProgramMain(int argc, char** argv)
{
    const std::optional<NamedFile> windowFile = WindowRequest(argc, argv);
    if (!windowFile) {
        // --help names the program as its users type it, by its base name,
        // however it was started; nothing else reads argv[0].
        if (argc > 0) {
            if (char* const slash = std::strrchr(argv[0], '/'); slash && slash[1] != '\0')
                argv[0] = slash + 1;
        }
        return RunTerminal(argc, argv);
    }
    if (!DisplayPossible()) {
        SayNoDisplay();
        return 1;
    }
    return RunWindow(argc, argv, *windowFile, &EndForNoDisplay);
}

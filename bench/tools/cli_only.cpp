// The command line alone, linked to Qt Core and nothing of the window: what
// `ombrel --md5` weighs once the window's libraries are not loaded with it.
// For the benchmarks (OMBREL_MD5_COMMAND="ombrel_cli_only --md5").
#include "CommandLine.h"

int main(int argc, char** argv)
{
    return RunTerminal(argc, argv);
}

// Start-up: the window is not built yet.
#include <cstdio>

int main()
{
    std::fputs("Ombrel's window is not built yet.\n", stderr);
    return 1;
}

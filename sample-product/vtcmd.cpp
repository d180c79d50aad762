// Stand-in for the product's command-line tool: prints what it was given.
#include <windows.h>
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("vtcmd (sample product): %d argument(s)\n", argc - 1);
    for (int i = 1; i < argc; i++)
        std::printf("  %s\n", argv[i]);
    return 0;
}

/*
 * Passes the command line to RunnerMain, whose result becomes the exit code.
 */
#include "runner.h"

int main(int argc, char **argv)
{
    return RunnerMain(argc, argv);
}

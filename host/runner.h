#pragma once
// The start-up of dravix: single instance, rendering choice, main window, the application,
// the loop. Exit codes: 0 after the loop and when another instance runs, 1 when the main
// window cannot be created.

int RunnerMain(int argc, char **argv);

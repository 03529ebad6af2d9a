/*
 * Hands the command line to the launcher, whose result becomes the exit code.
 */
#include "startup/launcher.h"

int main(int argc, char** argv) { return velmo::startup::run_launcher(argc, argv); }

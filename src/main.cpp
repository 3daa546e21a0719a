/*
 * Passes the command line to dj::run_program and returns its result as the exit code.
 */
#include "app/startup.h"

int main(int argc, char **argv) { return dj::run_program(argc, argv); }

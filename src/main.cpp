/*
 * Runs the demo once and exits with its result, ignoring all arguments.
 */
#include "demo_run.hpp"

int main() { return run_demo(); }

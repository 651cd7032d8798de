// Small programs over the host DOS services that the tests run as child
// processes of the test program itself (PLINKAR_TEST_CHILD=<name>), for what
// only a process of its own can show: terminal modes, signals, exit.
#pragma once

#include "support/run_program.h"

#include <string>

// Runs this test program as the named child program.
run::Result run_child(const std::string& name, run::Options options = {});

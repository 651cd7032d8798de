// The program's entry as the system sees it. The host edition's launcher
// calls it with the arguments left after its own machine options.
#pragma once

int plinkar_main(int argc, char** argv);

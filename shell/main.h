// The program's entry as the system sees it. The host edition's launcher
// calls it with the arguments left after its own machine options.
#pragma once

// The switch letters, as the option scanner takes them: a letter followed
// by ':' takes an argument.
inline constexpr char PLINKAR_SWITCHES[] = "hxpm8rv:f:l:d:";

int plinkar_main(int argc, char** argv);

// Starting the player in a test as the main program would on a fresh run:
// the switches at their defaults and every voice slot empty.
#pragma once

#include "module/module.h"

// Resets the switches and the voice slots and starts the player on module.
void start_player(Module* module);

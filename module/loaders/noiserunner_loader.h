// The NoiseRunner file loader, registered with loader_register after the MOD
// loader, so that it is asked first: its files carry "M.K." at offset 1080.
#pragma once

#include "module/loader.h"

extern Loader noiserunner_loader;

// The MOD file loader, registered with loader_register.
#pragma once

#include "module/loader.h"

extern Loader mod_loader;

// The MTM file loader, registered with loader_register.
#pragma once

#include "module/loader.h"

extern Loader mtm_loader;

// The S3M file loader, registered with loader_register.
#pragma once

#include "module/loader.h"

extern Loader s3m_loader;

// Libraries the program opens at run time, only for the output that needs
// them (SDL2 for live sound, libsndfile for FLAC): linked at build time,
// they and their own dependencies would load with every start, also for a
// WAV render, which needs none of them. The headers give the types; the
// functions come from the library.
#pragma once

#include <dlfcn.h>

#include <string>

namespace host {

// Sets `function` to the library's symbol `name`; false when it lacks it.
template <typename Function>
bool look_up(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library by its file name, or null with the reason in `error`.
inline void* open_run_time_library(const char* file_name, std::string& error)
{
    void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = std::string("cannot load ") + file_name + (reason ? std::string(": ") + reason : "");
    }
    return library;
}

}  // namespace host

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

// The functions of a library opened at run time, filled in on first use
// and kept for the rest of the run: `look_up_all(library, api)` looks each
// up and tells whether all were there. Null, with the reason in `error`,
// when the library cannot be had or lacks one of them (`needed_by` names
// the output that needs it).
template <typename Api, typename LookUpAll>
const Api* run_time_api(const char* file_name, const char* needed_by, LookUpAll look_up_all, std::string& error)
{
    static Api api;
    static bool loaded = false;
    if (loaded)
        return &api;
    void* library = open_run_time_library(file_name, error);
    if (!library)
        return nullptr;
    if (!look_up_all(library, api)) {
        error = std::string(file_name) + " lacks a function " + needed_by + " needs";
        dlclose(library);
        return nullptr;
    }
    loaded = true;
    return &api;
}

}  // namespace host

/*
 * Turns the outcome of a module load into one tab-separated line and sets up what loading needs.
 * module_info_setup comes before the load; afterwards module_info_line describes the module, or
 * module_error_line joins the given error text with the system's reason.
 */
#include "module_info.h"

#include <cstring>

#include "dos/host/cp437.h"
#include "dos/host/host_files.h"
#include "host_memory_driver.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/noiserunner_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"

namespace {

// A std::string must not be built from a null pointer, so null becomes empty text.
std::string text_or_empty(const char* text) { return text == nullptr ? "" : text; }

// Where the file did not open, the operating system's reason, as the
// player gives it: " (Is a directory)".
std::string failed_open_reason()
{
    std::string path;
    int error;
    // With no failed open to report this is empty, and the error line ends with the loader's text.
    return host_take_failed_open(path, error) ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

}  // namespace

std::string module_text(const char* text)
{
    return text == nullptr ? "" : cp437::to_utf8(text);
}

std::string module_info_line(const std::string& file, const Module& m, unsigned long sample_bytes)
{
    // The song name is free text, so it comes last, where nothing in it can shift the fields
    // before it.
    return file + "\tok" +
           "\ttype=" + text_or_empty(m.module_type) +
           "\tchannels=" + std::to_string(m.channel_count) +
           "\tpositions=" + std::to_string(m.position_count) +
           "\tpatterns=" + std::to_string(m.pattern_count) +
           "\ttracks=" + std::to_string(m.track_count) +
           "\tsamples=" + std::to_string(m.sample_count) +
           "\tspeed=" + std::to_string(m.initial_speed) +
           "\ttempo=" + std::to_string(m.initial_tempo) +
           "\tsampledata=" + std::to_string(sample_bytes) +
           "\tname=" + module_text(m.song_name);
}

std::string module_error_line(const std::string& file, const char* error_text)
{
    return file + "\terror\t" + text_or_empty(error_text) + failed_open_reason();
}

void module_info_setup()
{
    // Later calls return at once, so a driver selected since the first call stays current.
    static bool done = false;
    if (done)
        return;
    loader_register(&mod_loader);
    loader_register(&noiserunner_loader);  // asked before the MOD loader
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
    host_memory::use();
    done = true;
}

// Prints the hash of the WAV data that the whole pipeline renders for each
// module named, one line each: hash, emulated seconds, file. The render ends
// with the song, or after --seconds=N (default 600) of emulated time, so a
// song that loops for ever is bounded. --channels=N widens each song to N
// channels as the pipeline benchmark does; --no-hash renders without hashing
// (for timing whole-process renders); --keep-upload-silence starts each
// file at the machine's start, as the card's output does, rather than at
// the song's first tick as a user's render does. Used to show that a change to the
// model leaves the sound alone: run it before and after, compare the lines.
// Each file renders in a process of its own, as a run of the program would.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/pipeline_render.h"

int main(int argc, char** argv)
{
    uint32_t seconds = 600;
    uint8_t channels = 0;
    bool hash = true;
    bool keep_upload_silence = false;
    int status = 0;
    std::string wav = (std::filesystem::temp_directory_path() /
                       ("plinkar-hash-" + std::to_string(getpid()) + ".wav")).string();
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--seconds=", 0) == 0) {
            seconds = uint32_t(std::strtoul(argument.c_str() + 10, nullptr, 10));
            continue;
        }
        if (argument.rfind("--channels=", 0) == 0) {
            channels = uint8_t(std::strtoul(argument.c_str() + 11, nullptr, 10));
            continue;
        }
        if (argument == "--no-hash") {
            hash = false;
            continue;
        }
        if (argument == "--keep-upload-silence") {
            keep_upload_silence = true;
            continue;
        }
        pipeline::RenderRequest request{argument, wav, seconds * 1000, channels, keep_upload_silence};
        if (!hash) {
            pipeline::RenderResult result = pipeline::render_to_wav(request);
            std::printf("%-16s %8.3f %s\n", "-", double(result.emulated_ns) / 1e9, argument.c_str());
            std::filesystem::remove(wav);
            continue;
        }
        pipeline::RenderedHash rendered = pipeline::render_and_hash(request);
        if (!rendered.result.loaded) {
            std::printf("%-16s %8s %s (%s)\n", "-", "-", argument.c_str(), rendered.result.error.c_str());
            status = 1;
        } else {
            std::printf("%s %8.3f %s\n", rendered.hash.c_str(), double(rendered.result.emulated_ns) / 1e9,
                        argument.c_str());
        }
        std::fflush(stdout);
    }
    return status;
}

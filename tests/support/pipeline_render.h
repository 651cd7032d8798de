// The whole host pipeline as a user's file render runs it, in-process: the
// machine with its launcher defaults, the GUS driver, the player and the
// file sink, for a bounded stretch of emulated time. The benchmark of the
// pipeline, the hash of rendered WAV data and its test share it.
#pragma once

#include <cstdint>
#include <string>

struct Module;

namespace pipeline {

// The song's channels repeated up to `channels` tracks per pattern (a 4-channel
// song at 16 channels plays each track four times over); 0 keeps the song.
// The file starts at the song's first tick, as a user's render does, or
// (keep_upload_silence) at the machine's start, as the card's output does.
struct RenderRequest {
    std::string module_path;
    std::string wav_path;     // the file sink's output
    uint32_t milliseconds;    // emulated time at most; the render stops earlier when the song ends
    uint8_t channels = 0;
    bool keep_upload_silence = false;
};

struct RenderResult {
    bool loaded = false;
    std::string error;        // why nothing was rendered
    uint8_t channels = 0;     // as played
    uint64_t emulated_ns = 0; // emulated time the song played
};

// Plays the module as the main program would (switches at their defaults,
// the key loop's 5 ms waits), then stops the driver and finalises the file.
RenderResult render_to_wav(const RenderRequest& request);

// The render in a process of its own, as each run of the program is (the
// system keeps state from one song to the next, as a run of several files
// does), with the hash of the WAV data (wav_data_hash); the file is removed.
struct RenderedHash {
    RenderResult result;
    std::string hash;  // empty when nothing was rendered
};
RenderedHash render_and_hash(const RenderRequest& request);

// A started render, for benchmarks that time the playing alone.
class Session {
public:
    // Loads the module and starts playing into the file; loaded() tells.
    Session(const std::string& module_path, const std::string& wav_path, uint8_t channels,
            bool keep_upload_silence = false);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& error() const { return error_; }
    uint8_t channels() const;
    // Plays on for up to this much emulated time; false once the song has ended.
    bool play(uint32_t milliseconds);
    uint64_t played_ns() const { return played_ns_; }

private:
    Module* module_ = nullptr;
    uint16_t* own_tracks_ = nullptr;  // the song's own table, while a widened one plays
    uint8_t own_channels_ = 0;
    uint16_t* widened_ = nullptr;
    std::string error_;
    uint64_t started_ns_ = 0;
    uint64_t played_ns_ = 0;
};

// FNV-1a (64 bits) of the bytes of a WAV file's data chunk, as 16 hex
// digits; empty when the file has no data chunk. The header is left out, so
// the hash speaks of the sound alone.
std::string wav_data_hash(const std::string& wav_path);

}  // namespace pipeline

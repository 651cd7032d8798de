/*
 * Plays a module through an in-process machine into a WAV file and can hash the sound that comes
 * out. A Session sets up machine, sink, driver, module and player in its constructor, play() moves
 * emulated time on in short waits, and the destructor takes everything down and finishes the file.
 * render_to_wav wraps one Session; render_and_hash runs that in a forked child, which sends its
 * result back through a pipe as one line of text.
 */
#include "support/pipeline_render.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "dos/dos.h"
#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "host/audio_sinks.h"
#include "host/upload_cut.h"
#include "machine/machine.h"
#include "module/loader.h"
#include "module/module.h"
#include "player/player.h"
#include "player/song_timing.h"
#include "support/module_builders.h"
#include "support/player_start.h"

namespace pipeline {
namespace {

// The main program's key loop waits this long between its polls.
constexpr uint16_t KEY_LOOP_DELAY_MS = 5;
constexpr uint64_t NS_PER_MS = 1000000;

void register_gus_driver_once()
{
    // The list runs through the driver's own next field, so a second Session in the same process
    // must not add the same node again.
    for (SoundDriver* d = driver_list_head; d != nullptr; d = d->next)
        if (d == &gus_driver)
            return;
    driver_register(&gus_driver);
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
}

// The output settings and switches as the main program starts with them.
void set_program_defaults()
{
    mix_frequency = 44100;
    mode_flags = MODE_STEREO | MODE_16BIT;
    device_number = 0;
}

// As the main program's: the player's tempo goes on to the driver's timer.
void player_tick_trampoline()
{
    // The copy follows the tick, so a tempo the song changes in this tick is passed on in the same
    // tick.
    player_tick();
    tempo_bpm = tempo;
}

}  // namespace

Session::Session(const std::string& module_path, const std::string& wav_path, uint8_t channels,
                 bool keep_upload_silence)
{
    machine::Config config;
    machine::install(config);
    std::string sink_error;
    auto sink = host::open_file_sink(wav_path, host::FileFormat::wav, sink_error);
    if (!sink) {
        // Each failed step leaves module_ null: loaded() is then false, and the destructor skips
        // the player and driver part.
        error_ = "cannot write " + wav_path + ": " + sink_error;
        return;
    }
    // The plain pointer is kept because the sink itself is moved away on the next line;
    // cut_uploads still needs to name it.
    host::FileSink* file = sink.get();
    machine::set_audio_sink(std::move(sink));
    cut_uploads(keep_upload_silence ? nullptr : file);
    // The last argument overwrites a value already in the environment, so a user's own ULTRASND
    // does not alter the render.
    setenv("ULTRASND", "220,1,1,11,7", 1);
    set_program_defaults();
    builders::register_module_loaders();
    register_gus_driver_once();
    if (!driver_init()) {
        error_ = std::string("driver: ") + last_error;
        return;
    }
    Module* module = load_module(module_path.c_str());
    if (!module) {
        error_ = std::string("load: ") + last_error;
        // The driver is up by now and the destructor shuts it down only when module_ is set, so
        // this path has to do it.
        driver_exit();
        return;
    }
    module_ = module;
    decide_song_timing(module);  // as the main program does after loading
    // A count of 0, one not above the song's own or one over MAX_CHANNELS leaves the song as it
    // is. Widening 4 channels to 16, pattern 2 channel 13 is entry 2 * 16 + 13 = 45 and takes the
    // song's entry 2 * 4 + 13 % 4 = 9.
    if (channels > module->channel_count && channels <= MAX_CHANNELS) {
        // Each pattern's tracks repeated over the wider row; panning too.
        uint8_t own = module->channel_count;
        widened_ = new uint16_t[size_t(module->pattern_count) * channels];
        for (uint16_t p = 0; p < module->pattern_count; ++p)
            for (uint8_t c = 0; c < channels; ++c)
                widened_[p * channels + c] = module->pattern_tracks[p * own + c % own];
        for (uint8_t c = own; c < channels; ++c)
            module->panning[c] = module->panning[c % own];
        // Kept so that the destructor can put the song's table back before freeing the module.
        own_tracks_ = module->pattern_tracks;
        own_channels_ = own;
        module->pattern_tracks = widened_;
        module->channel_count = channels;
    }
    start_player(module);
    set_player_tick_hook(player_tick_trampoline);
    // Taken after any widening, so the driver starts with the wider voice count, and with the
    // song's tempo already set.
    voice_count = module->channel_count;
    tempo_bpm = tempo;
    driver_play_start();
    song_waits_for_first_tick();
    // Time is counted from here, so loading and uploading are not part of played_ns().
    started_ns_ = machine::now_ns();
}

Session::~Session()
{
    if (module_) {
        // Playing stops before the tables it reads are swapped and freed.
        driver_play_stop();
        if (own_tracks_) {
            // free_module has to get the module as it was loaded; the widened table belongs to the
            // Session and is deleted separately (null when there was none).
            module_->pattern_tracks = own_tracks_;
            module_->channel_count = own_channels_;
        }
        free_module(module_);
        delete[] widened_;
        set_player_tick_hook(nullptr);
        driver_exit();
    }
    // This part also runs after a failed setup. The audio is finished while the sink is still
    // installed, and cut_uploads drops its pointer before the sink is let go.
    machine::finish_audio();
    cut_uploads(nullptr);
    machine::set_audio_sink(nullptr);
}

uint8_t Session::channels() const
{
    return module_ ? module_->channel_count : 0;
}

bool Session::play(uint32_t milliseconds)
{
    // The limit counts from the time already played, so successive calls add up. From the start,
    // 20 ms gives 20000000 ns, about four waits; a call may overrun by part of a wait, and the
    // next one counts from there.
    uint64_t limit = played_ns_ + uint64_t(milliseconds) * NS_PER_MS;
    while (played_ns_ < limit) {
        if (player_finished())
            return false;
        dos_delay(KEY_LOOP_DELAY_MS);
        played_ns_ = machine::now_ns() - started_ns_;
    }
    // Asked again because the song may have ended during the last wait.
    return !player_finished();
}

RenderResult render_to_wav(const RenderRequest& request)
{
    RenderResult result;
    // The file is finished only when this Session is destroyed, so it can be read once the
    // function has returned.
    Session session(request.module_path, request.wav_path, request.channels, request.keep_upload_silence);
    if (!session.loaded()) {
        result.error = session.error();
        return result;
    }
    result.loaded = true;
    result.channels = session.channels();
    // The result is not needed: a song that ends early is no error, and emulated_ns shows how long
    // it played.
    session.play(request.milliseconds);
    result.emulated_ns = session.played_ns();
    return result;
}

RenderedHash render_and_hash(const RenderRequest& request)
{
    RenderedHash rendered;
    int channel[2];
    if (pipe(channel) != 0) {
        rendered.result.error = "no pipe";
        return rendered;
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        RenderResult result = render_to_wav(request);
        std::string hash = result.loaded ? wav_data_hash(request.wav_path) : "";
        std::remove(request.wav_path.c_str());
        // The error goes last because it may contain spaces, and "-" stands in for an empty hash
        // so that the fourth field is never missing. A failed load sends "0 0 0 - load: ...".
        std::string line = std::to_string(result.loaded) + " " + std::to_string(result.channels) + " " +
                           std::to_string(result.emulated_ns) + " " + (hash.empty() ? "-" : hash) + " " +
                           result.error;
        ssize_t written = write(channel[1], line.data(), line.size());
        // _exit leaves out the exit handlers and buffered output the child inherited from its
        // parent. A short write counts as a failure.
        _exit(written == ssize_t(line.size()) ? 0 : 1);
    }
    // With this end still open in the parent, the read loop would never see the end of the data.
    // It also ends the loop at once when fork failed.
    close(channel[1]);
    std::string line;
    char buffer[512];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, size_t(got));
    close(channel[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    int loaded = 0;
    unsigned channels = 0;
    unsigned long long emulated = 0;
    char hash[64] = "";
    int consumed = 0;
    // The fork is checked first, as status is still 0 then and would pass for a normal exit. %n
    // does not count as a field, hence 4.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(line.c_str(), "%d %u %llu %63s %n", &loaded, &channels, &emulated, hash, &consumed) < 4) {
        rendered.result.error = "the render did not finish";
        return rendered;
    }
    rendered.result.loaded = loaded != 0;
    rendered.result.channels = uint8_t(channels);
    rendered.result.emulated_ns = emulated;
    rendered.result.error = line.substr(size_t(consumed));
    if (std::string(hash) != "-")
        rendered.hash = hash;
    return rendered;
}

std::string wav_data_hash(const std::string& wav_path)
{
    std::ifstream file(wav_path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // RIFF or RF64 header of 12 bytes, then chunks of id, size, body (padded to even).
    size_t at = 12;
    // The bound keeps both u32 and the id inside the buffer. A file that cannot be opened gives no
    // bytes, so the loop is skipped and the result is empty.
    while (at + 8 <= bytes.size()) {
        std::string id(bytes.begin() + long(at), bytes.begin() + long(at + 4));
        uint64_t size = u32(at + 4);
        size_t body = at + 8;
        if (id == "data") {
            // RF64 keeps the real size elsewhere; the data runs to the file's end then.
            if (size == 0xFFFFFFFF || body + size > bytes.size())
                size = bytes.size() - body;
            uint64_t hash = 0xcbf29ce484222325ull;
            for (size_t i = body; i < body + size; ++i)
                hash = (hash ^ bytes[i]) * 0x100000001b3ull;
            // 16 digits, padded with zeros, and the closing null.
            char text[17];
            std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
            return text;
        }
        // A 16-byte chunk at 12 leads to 12 + 8 + 16 = 36; one of 17 bytes leads to 38, past its
        // pad byte.
        at = body + size + (size & 1);
    }
    return "";
}

}  // namespace pipeline

// The host edition's program: takes the machine options off the command
// line, builds the PC model with its audio output, and runs the system.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "dos/host/host_console.h"
#include "dos/host/host_files.h"
#include "dos/host/stream_input.h"
#include "dos/host/terminal.h"
#include "host/audio_sinks.h"
#include "host/launcher_options.h"
#include "host/listener_keys.h"
#include "host/module_files.h"
#include "host/output_checks.h"
#include "host/song_limits.h"
#include "host/song_time.h"
#include "host/system_switches.h"
#include "host/termination.h"
#include "host/upload_cut.h"
#include "machine/machine.h"
#include "player/player.h"
#include "shell/main.h"

namespace {

constexpr int BAD_OPTION_EXIT = 2;
constexpr int BAD_SWITCH_EXIT = 255;  // the system's code for a bad switch
constexpr int WRITE_FAILED_EXIT = 1;
// The output stream's reader has gone (| sox ... trim): the end a shell
// expects from a program whose pipe closed.
constexpr int READER_GONE_EXIT = 128 + SIGPIPE;
constexpr const char* VERSION_TEXT = "plinkar (host edition) 1.0\n";

// The audio device, opened when the card first has sound to give, so runs
// that end before the card is opened (usage, listings, driver errors) never
// touch it. When no device opens, one notice, then real-time play without
// sound.
class LiveOutputOnFirstUse : public machine::AudioSink {
public:
    void write(const int16_t* frames, uint32_t count, uint32_t rate) override
    {
        device().write(frames, count, rate);
    }
    void pace(uint64_t emulated_ns) override { device().pace(emulated_ns); }
    void finish() override
    {
        if (device_)
            device_->finish();
    }
    void hold(bool held) override
    {
        if (device_)
            device_->hold(held);
    }

private:
    machine::AudioSink& device()
    {
        if (!device_) {
            std::string error;
            device_ = host::open_live_sink(error);
            if (!device_) {
                std::fprintf(stderr, "plinkar: no audio device (%s); playing without sound\n", error.c_str());
                device_ = host::make_null_sink(true);
            }
        }
        return *device_;
    }

    std::unique_ptr<machine::AudioSink> device_;
};

// The file render, once handed to the machine; null for other outputs.
host::FileSink* file_output = nullptr;
std::string file_output_path;
// The render into a folder, one file per module; null for other outputs.
host::ModuleFiles* module_files = nullptr;
// The song's time is shown on the status line (not in a quiet run).
bool time_shown = false;

host::FileFormat file_format(host::OutputKind kind)
{
    return kind == host::OutputKind::flac ? host::FileFormat::flac : host::FileFormat::wav;
}

std::unique_ptr<machine::AudioSink> open_module_files(const host::LauncherOptions& options)
{
    if (access(options.output_path.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "plinkar: cannot write into %s: %s\n", options.output_path.c_str(), std::strerror(errno));
        return nullptr;
    }
    auto files = host::make_module_files(options.output_path, file_format(options.directory_format()));
    module_files = files.get();
    file_output = files.get();
    return files;
}

std::unique_ptr<machine::AudioSink> open_output(const host::LauncherOptions& options)
{
    std::string error;
    switch (options.output) {
    case host::OutputKind::wav:
    case host::OutputKind::flac: {
        auto sink = host::open_file_sink(options.output_path, file_format(options.output), error,
                                         host::FileStart::when_kept);
        if (!sink) {
            std::fprintf(stderr, "plinkar: cannot write %s: %s\n", options.output_path.c_str(), error.c_str());
            return nullptr;
        }
        file_output = sink.get();
        file_output_path = options.output_path;
        return sink;
    }
    case host::OutputKind::standard_output: {
        if (isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "plinkar: standard output is a terminal; the WAV stream wants a pipe or a file "
                                 "(-o - | sox -t wav - out.ogg)\n");
            return nullptr;
        }
        auto sink = host::open_standard_output_sink(error, host::FileStart::when_kept);
        if (!sink) {
            std::fprintf(stderr, "plinkar: cannot write to standard output: %s\n", error.c_str());
            return nullptr;
        }
        host_console_use_error_stream();
        file_output = sink.get();
        file_output_path = options.output_path;
        return sink;
    }
    case host::OutputKind::directory:
        return open_module_files(options);
    case host::OutputKind::live:
        return std::make_unique<LiveOutputOnFirstUse>();
    case host::OutputKind::none:
        break;
    }
    return host::make_null_sink(true);
}

bool reader_has_gone()
{
    return file_output->error() == std::strerror(EPIPE);
}

// Finalises the output; 0 when all of it was written, else the exit code,
// once said on the error stream (a pipe whose reader has gone is no news).
int finish_output()
{
    static bool reported = false;
    machine::finish_audio();
    if (file_output == nullptr || !file_output->failed())
        return 0;
    if (reader_has_gone())
        return READER_GONE_EXIT;
    if (!reported) {
        reported = true;
        const std::string& path = module_files != nullptr ? file_output->path() : file_output_path;
        std::fprintf(stderr, "plinkar: cannot write %s: %s\n", path.c_str(), file_output->error().c_str());
    }
    return WRITE_FAILED_EXIT;
}

// After a Ctrl-C the run has ended as by Esc and the output is complete;
// the program then ends by the signal, so that a shell loop round it stops
// too (its exit status reads 130).
[[noreturn]] void end_by_interrupt()
{
    host_console_flush();
    std::fflush(stdout);
    std::fflush(stderr);
    host_terminal::restore();
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    std::_Exit(128 + SIGINT);
}

// --help and /h: the switches, the launcher's options and the keys.
int print_help()
{
    std::printf("%s%s\n%s\n%s", host::USAGE_LINE, host::SWITCHES_HELP, host::LAUNCHER_HELP, LISTENER_KEYS_HELP);
    return 0;
}

// The card sits where the user's ULTRASND says, or the program's ULTRASND
// is set to where --card put the card (see launcher_options.h).
void agree_card_and_ultrasnd(host::LauncherOptions& options)
{
    const char* user_value = std::getenv("ULTRASND");
    host::place_card_by_ultrasnd(options, user_value);
    std::optional<std::string> value = host::program_ultrasnd(options, user_value);
    if (value)
        setenv("ULTRASND", value->c_str(), 1);
    else
        unsetenv("ULTRASND");
}

void finish_output_at_exit()
{
    (void)finish_output();
}

// Before each module file the system opens: a folder render starts the
// module's own file, and a render leaves out the upload that follows.
int module_opens(const char* path)
{
    if (module_files != nullptr) {
        if (int refused = module_files->start_module(path); refused != 0)
            return refused;
    }
    upload_begins();
    return 0;
}

void song_starts()
{
    if (time_shown)
        song_time_starts();
    song_waits_for_first_tick();
}

void song_polled()
{
    if (time_shown)
        song_time_moves_on();
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_descriptors_taken();
    // A console or output pipe whose reader has gone shows as a failed write:
    // the console drops its text and the render goes on.
    std::signal(SIGPIPE, SIG_IGN);
    host::LauncherOptions options;
    std::string error;
    if (!host::parse_launcher_options(argc, argv, options, error)) {
        std::fprintf(stderr, "plinkar: %s\n", error.c_str());
        return BAD_OPTION_EXIT;
    }
    if (options.help)
        return print_help();
    if (options.version) {
        std::fputs(VERSION_TEXT, stdout);
        return 0;
    }
    host::SwitchReading switches;
    if (!host::read_system_switches(options, switches, error)) {
        std::fprintf(stderr, "plinkar: %s\n", error.c_str());
        return BAD_SWITCH_EXIT;
    }
    if (switches.help)
        return print_help();
    if (!render_has_an_end(options, switches.restart, error)) {
        std::fprintf(stderr, "plinkar: %s\n", error.c_str());
        return BAD_OPTION_EXIT;
    }
    std::string output, input;
    if (!output_is_not_an_input(options, output, input)) {
        std::fprintf(stderr, "plinkar: the output %s is the input %s; nothing was written\n", output.c_str(),
                     input.c_str());
        return BAD_OPTION_EXIT;
    }
    agree_card_and_ultrasnd(options);

    std::unique_ptr<machine::AudioSink> sink = open_output(options);
    if (!sink)
        return BAD_OPTION_EXIT;
    if (options.output != host::OutputKind::none)
        sink = host::separate_stereo(std::move(sink), options.stereo_percent);
    host::install_termination_handlers();
    machine::install(options.config);
    machine::set_audio_sink(std::move(sink));
    std::atexit(finish_output_at_exit);
    if (options.to_file() && !options.keep_upload_silence)
        cut_uploads(file_output);
    host_files_set_open_hook(module_opens);
    host_files_set_wait_hook(host::check_termination);
    host_console_set_quiet(options.quiet);
    time_shown = !options.quiet;
    if (options.to_file())
        host_console_coalesce_status_lines(true);
    watch_songs(SongLimits{options.repeat, options.time_limit_ns, file_output}, SongWatchers{song_starts, song_polled});
    take_listener_keys();
    // A song that ends is played again from its start, as /r does, while
    // rounds are left.
    if (options.repeat.value_or(0) != 0)
        restart_when_done = 1;

    int system_argc = int(options.system_arguments.size()) - 1;
    int code = plinkar_main(system_argc, options.system_arguments.data());
    int output_code = finish_output();
    if (output_code != 0)
        return output_code;
    if (host_break_requested())
        end_by_interrupt();
    return code;
}

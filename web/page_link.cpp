// The page's entry into the program, and what the program hands the page
// while it runs. The host edition's main() is compiled here as
// plinkar_host_main: the page runs the same program with the same command
// line, only its terminal and audio device are the page's.
#include <emscripten.h>

#include <cstdlib>

#include "dos/web/page_wait.h"
#include "machine/pc.h"
#include "player/player.h"
#include "web/card_view.h"
#include "web/live_output.h"
#include "web/page_link.h"

int plinkar_host_main(int argc, char** argv);

namespace {

EM_JS(void, page_status, (const int32_t* values, int count, double emulated_ns), {
    Module['pageStatus'](HEAP32.slice(values >> 2, (values >> 2) + count), emulated_ns);
});

constexpr int64_t NS_PER_MS = 1000000;

double status_posted_ms = -STATUS_INTERVAL_MS;
int32_t status[STATUS_FIELDS + CARD_VIEW_MAX];

// The song that plays, by the player's count of songs started, and the
// emulated time it started at (its first key poll).
uint16_t song_number = 0;
uint64_t song_start_ns = 0;

uint64_t emulated_ns()
{
    const machine::Pc* pc = machine::installed_pc();
    return pc != nullptr ? pc->now_ns : 0;
}

int32_t song_ms()
{
    uint16_t number = player_song_count();
    if (number != song_number) {
        song_number = number;
        song_start_ns = emulated_ns();
    }
    return int32_t((emulated_ns() - song_start_ns) / NS_PER_MS);
}

}  // namespace

// Runs the program to its end, as the host's C run time does: main's result
// is the exit code, and exit handlers (the output file's finalisation) run.
extern "C" EMSCRIPTEN_KEEPALIVE void plinkar_web_run(int argc, char** argv)
{
    std::exit(plinkar_host_main(argc, argv));
}

void post_status_if_due()
{
    int32_t played_ms = song_ms();  // at every poll, so a song's start is seen at its first
    double now = emscripten_get_now();
    if (now - status_posted_ms < STATUS_INTERVAL_MS)
        return;
    status_posted_ms = now;
    status[STATUS_SONG_POSITION] = song_position;
    status[STATUS_PATTERN_ROW] = pattern_row;
    status[STATUS_SPEED] = speed;
    status[STATUS_TEMPO] = tempo;
    status[STATUS_SONG_COUNT] = player_song_count();
    status[STATUS_HELD] = live_output_held() ? 1 : 0;
    status[STATUS_SONG_MS] = played_ms;
    status[STATUS_AHEAD_MS] = int32_t(live_output_ahead_ms());
    int count = STATUS_FIELDS + card_view(status + STATUS_FIELDS);
    page_status(status, count, double(emulated_ns()));
}

void page_poll()
{
    post_status_if_due();
    live_output_wait();
}

void page_sleep(int milliseconds)
{
    emscripten_sleep(unsigned(milliseconds));
    post_status_if_due();
}

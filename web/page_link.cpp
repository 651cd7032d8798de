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

double status_posted_ms = -STATUS_INTERVAL_MS;
int32_t status[STATUS_FIELDS + CARD_VIEW_MAX];

}  // namespace

// Runs the program to its end, as the host's C run time does: main's result
// is the exit code, and exit handlers (the output file's finalisation) run.
extern "C" EMSCRIPTEN_KEEPALIVE void plinkar_web_run(int argc, char** argv)
{
    std::exit(plinkar_host_main(argc, argv));
}

void post_status_if_due()
{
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
    int count = STATUS_FIELDS + card_view(status + STATUS_FIELDS);
    const machine::Pc* pc = machine::installed_pc();
    page_status(status, count, pc != nullptr ? double(pc->now_ns) : 0);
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

// The song's first tick is caught in the driver's tick hook: the hook the
// system set is put back at once and called, so the song itself plays as
// it would have.
#include "host/upload_cut.h"

#include "driver/driver.h"
#include "machine/machine.h"

namespace {

host::FileSink* cut_file = nullptr;
PlayerTickHook system_tick_hook = nullptr;

void skip_from_now(bool on)
{
    machine::flush_audio();  // the frames due so far fall on their side of the cut
    cut_file->skip(on);
}

void first_tick()
{
    set_player_tick_hook(system_tick_hook);
    skip_from_now(false);
    if (system_tick_hook != nullptr)
        system_tick_hook();
}

}  // namespace

void cut_uploads(host::FileSink* file)
{
    cut_file = file;
    if (cut_file != nullptr)
        skip_from_now(true);
}

void upload_begins()
{
    if (cut_file != nullptr)
        skip_from_now(true);
}

void song_waits_for_first_tick()
{
    if (cut_file == nullptr || player_tick_hook == first_tick)
        return;
    system_tick_hook = player_tick_hook;
    set_player_tick_hook(first_tick);
}

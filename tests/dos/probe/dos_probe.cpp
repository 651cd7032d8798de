// DOSPROBE.COM: measures the DOS edition from inside, in DOSBox.
#include "dos/dos.h"
#include "dos/dos/heap_setup.h"
#include "dos/dos/real_mode.h"
#include "dos/dos/bios_ticks.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "module/error_texts.h"
#include "module/loader.h"
#include "shell/wildcard.h"
#include "ems/ems.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"

int plinkar_main(int argc, char** argv)
{
    (void)argc;
    dos_set_break_handler([]() { return 1; });
    ems_report();
    loader_register(&mod_loader);
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
    driver_register(&gus_driver);
    mix_frequency = 44100;
    mode_flags = MODE_STEREO | MODE_16BIT;
    int ok = driver_init();
    dos_printf("driver init %d\n", ok);
    uint32_t t0 = bios_ticks();
    Module* m = load_module(argv[1]);
    uint32_t t1 = bios_ticks();
    dos_printf("load %s ticks %lu\n", m ? "ok" : last_error, t1 - t0);
    DosHeapFigures f = dos_heap_figures();
    dos_printf("heap total %lu free %lu\n", f.total_bytes, f.free_bytes);
    static volatile uint32_t hook_calls = 0;
    set_player_tick_hook([]() { hook_calls = hook_calls + 1; });
    voice_count = 4;
    driver_play_start();
    dos_printf("play started\n");
    for (int i = 0; i < 100; ++i)
        dos_delay(10);
    dos_printf("hook calls %lu\n", uint32_t(hook_calls));
    driver_play_stop();
    driver_exit();
    return 3;
}

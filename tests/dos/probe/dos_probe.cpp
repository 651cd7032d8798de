// DOSPROBE.COM: looks at the DOS edition from inside, in DOSBox, for the
// dos tests. One command per run; each prints one line of name=value
// figures.
//
//   DOSPROBE LOAD FILE  opens the card, loads the module as PLINKAR does and
//                       reports the load time and the memory left
//   DOSPROBE STACKS FILE  loads and plays the module for two seconds and
//                       reports how much of each stack was never touched
//   DOSPROBE VECTORS    opens and closes the card and sets the Ctrl-Break
//                       handler, then puts the vectors back as the exit does,
//                       and compares them with what they were
//   DOSPROBE DMA BYTES BEFORE  uploads BYTES bytes from a buffer that crosses
//                       a 64 KB physical page BEFORE bytes from its start
//                       into card memory and reads them back
//   DOSPROBE DMATIME    times uploads of the GUS driver's 512-byte chunk
//                       from a buffer across a page and from one inside a
//                       page
//   DOSPROBE WALK FILE  loads the module, times the timing decision PLINKAR
//                       makes after loading (two walks of a marked song, else
//                       none) and then one song-length walk of it
#include "dos/dos.h"
#include "dos/dos/bios_ticks.h"
#include "dos/dos/heap_setup.h"
#include "dos/dos/real_mode.h"
#include "dos/error_texts.h"
#include "driver/driver.h"
#include "driver/gus_driver.h"
#include "gf1/card_access.h"
#include "gf1/card_memory.h"
#include "gf1/dma.h"
#include "gf1/platform/platform.h"
#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/noiserunner_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"
#include "player/player.h"
#include "player/song_length.h"
#include "player/song_timing.h"

extern "C" {
extern uint8_t main_stack_bottom[];
extern uint8_t main_stack_top[];
extern uint8_t interrupt_stack_bottom[];
extern uint8_t interrupt_stack_top[];
}

namespace {

constexpr uint8_t PAINT = 0xA5;

constexpr uint32_t PAGE_BYTES = 0x10000;
constexpr uint16_t CHUNK_BYTES = 512;  // the GUS driver's
constexpr uint16_t TIMED_UPLOADS = 2000;
constexpr uint16_t PROBE_BLOCK = 60000;

bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool open_card()
{
    loader_register(&mod_loader);
    loader_register(&noiserunner_loader);  // asked before the MOD loader
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
    driver_register(&gus_driver);
    sample_store = SampleStore{driver_sample_load, driver_sample_unload};
    mix_frequency = 44100;
    mode_flags = MODE_STEREO | MODE_16BIT;
    if (driver_init())
        return true;
    dos_printf("error=driver: %s\n", last_error);
    return false;
}

int probe_load(const char* file_name)
{
    uint32_t start = bios_ticks();
    Module* module = load_module(file_name);
    uint32_t ticks = bios_ticks() - start;
    if (module == nullptr) {
        dos_printf("error=%s\n", last_error);
        return 1;
    }
    DosHeapFigures heap = dos_heap_figures();
    dos_printf("load_ticks=%lu heap_total=%lu heap_free=%lu heap_largest=%lu\n", ticks,
               heap.total_bytes, heap.free_bytes, heap.largest_free);
    free_module(module);
    return 0;
}

int probe_walk(const char* file_name)
{
    Module* module = load_module(file_name);
    if (module == nullptr) {
        dos_printf("error=%s\n", last_error);
        return 1;
    }
    const uint8_t marked = module->vblank_candidate;
    uint32_t start = bios_ticks();
    decide_song_timing(module);
    const uint32_t decide_ticks = bios_ticks() - start;
    start = bios_ticks();
    const SongLength length = song_length(module);
    const uint32_t walk_ticks = bios_ticks() - start;
    dos_printf("marked=%u vblank=%u decide_ticks=%lu walk_ticks=%lu song_ms=%lu end=%u\n", unsigned(marked),
               unsigned(module->rules.vblank_timing), decide_ticks, walk_ticks, song_length_ms(length),
               unsigned(length.end));
    free_module(module);
    return 0;
}

// Paints the stack below what is in use now (leaving some room for this
// function itself).
void paint(uint8_t* bottom, uint8_t* end)
{
    for (uint8_t* p = bottom; p < end; ++p)
        *p = PAINT;
}

uint32_t untouched(const uint8_t* bottom, uint32_t bytes)
{
    uint32_t count = 0;
    while (count < bytes && bottom[count] == PAINT)
        ++count;
    return count;
}

uint8_t* below(const void* top, uint32_t bytes)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(top) - bytes);
}

int probe_stacks(const char* file_name)
{
    uint8_t* main_bottom = main_stack_bottom;
    uint8_t* interrupt_bottom = interrupt_stack_bottom;
    const uint32_t main_bytes = uint32_t(main_stack_top - main_stack_bottom);
    const uint32_t interrupt_bytes = uint32_t(interrupt_stack_top - interrupt_stack_bottom);
    paint(main_bottom, below(__builtin_frame_address(0), 256));
    paint(interrupt_bottom, interrupt_stack_top);
    Module* module = load_module(file_name);
    if (module == nullptr) {
        dos_printf("error=%s\n", last_error);
        return 1;
    }
    player_init(module);
    set_player_tick_hook(player_tick);
    voice_count = module->channel_count;
    driver_play_start();
    for (int i = 0; i < 400; ++i)
        dos_delay(5);
    driver_play_stop();
    free_module(module);
    dos_printf("main_untouched=%lu main_bytes=%lu interrupt_untouched=%lu interrupt_bytes=%lu\n",
               untouched(main_bottom, main_bytes), main_bytes, untouched(interrupt_bottom, interrupt_bytes),
               interrupt_bytes);
    return 0;
}

uint16_t parse_number(const char* text)
{
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = uint16_t(value * 10 + (*text - '0'));
    return value;
}

// A buffer of `bytes` whose 64 KB physical page ends `before` bytes from its
// start, taken from heap blocks until one holds a boundary.
uint8_t* buffer_across_page(uint16_t bytes, uint16_t before)
{
    for (int tries = 0; tries < 12; ++tries) {
        uint8_t* block = static_cast<uint8_t*>(dos_malloc(PROBE_BLOCK));
        if (block == nullptr)
            return nullptr;
        uint32_t first = platform_physical_address(block, PROBE_BLOCK);
        uint32_t boundary = (first + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
        if (boundary >= first + before && boundary - before + bytes <= first + PROBE_BLOCK)
            return block + (boundary - first - before);
    }
    return nullptr;
}

int probe_dma(uint16_t bytes, uint16_t before)
{
    uint8_t* buffer = buffer_across_page(bytes, before);
    uint32_t card_address = 0;
    if (bytes == 0 || before == 0 || before >= bytes || buffer == nullptr
        || gf1_mem_alloc(bytes, &card_address) != GF1_OK) {
        dos_printf("error=no buffer across a page\n");
        return 1;
    }
    for (uint16_t i = 0; i < bytes; ++i)
        buffer[i] = uint8_t(i * 7 + 3 + (i >> 8));
    Gf1Result result = gf1_dram_download(buffer, 0, card_address, bytes, true);
    uint16_t mismatches = 0;
    uint16_t first_mismatch = bytes;
    for (uint16_t i = 0; i < bytes; ++i)
        if (gf1_peek(gf1_base_port, card_address + i) != buffer[i]) {
            if (mismatches++ == 0)
                first_mismatch = i;
        }
    FarAddress where = far_address(buffer);
    dos_printf("physical=%lx result=%d bytes=%u dma=%u mismatches=%u first_mismatch=%u\n",
               uint32_t(where.segment) * 16 + where.offset, int(result), bytes, unsigned(gf1_config.dma1),
               mismatches, first_mismatch);
    return 0;
}

uint32_t time_uploads(const uint8_t* buffer, uint32_t card_address)
{
    uint32_t start = bios_ticks();
    for (uint16_t i = 0; i < TIMED_UPLOADS; ++i)
        gf1_dram_download(buffer, 0, card_address, CHUNK_BYTES, true);
    return bios_ticks() - start;
}

int probe_dma_time()
{
    uint8_t* across = buffer_across_page(CHUNK_BYTES, CHUNK_BYTES / 2);
    uint8_t* inside = static_cast<uint8_t*>(dos_malloc(PROBE_BLOCK));
    uint32_t card_address = 0;
    if (across == nullptr || inside == nullptr || gf1_mem_alloc(CHUNK_BYTES, &card_address) != GF1_OK) {
        dos_printf("error=no buffers\n");
        return 1;
    }
    uint32_t inside_physical = platform_physical_address(inside, PROBE_BLOCK);
    while (((inside_physical & (PAGE_BYTES - 1)) + CHUNK_BYTES) > PAGE_BYTES) {
        inside += CHUNK_BYTES;
        inside_physical += CHUNK_BYTES;
    }
    dos_printf("uploads=%u across_ticks=%lu inside_ticks=%lu\n", TIMED_UPLOADS,
               time_uploads(across, card_address), time_uploads(inside, card_address));
    return 0;
}

}  // namespace

bool same_vector(DosVector a, DosVector b)
{
    return a.entry == b.entry && a.segment == b.segment;
}

// Before the card opens: the card's line is IRQ 5 in DOSBox (vector 0Dh).
constexpr uint8_t IRQ5_VECTOR = 0x0D;
constexpr uint8_t BREAK_VECTOR = 0x23;

int probe_vectors(DosVector irq_before, DosVector break_before)
{
    dos_set_break_handler([]() { return 1; });
    bool irq_changed = !same_vector(dos_get_vector(IRQ5_VECTOR), irq_before);
    bool break_changed = !same_vector(dos_get_vector(BREAK_VECTOR), break_before);
    driver_exit();
    bool irq_back_after_close = same_vector(dos_get_vector(IRQ5_VECTOR), irq_before);
    dos_restore_vectors();
    dos_printf("irq_changed=%d break_changed=%d irq_back_after_close=%d irq_back=%d break_back=%d\n",
               int(irq_changed), int(break_changed), int(irq_back_after_close),
               int(same_vector(dos_get_vector(IRQ5_VECTOR), irq_before)),
               int(same_vector(dos_get_vector(BREAK_VECTOR), break_before)));
    return 0;
}

int plinkar_main(int argc, char** argv)
{
    DosVector irq_before = dos_get_vector(IRQ5_VECTOR);
    DosVector break_before = dos_get_vector(BREAK_VECTOR);
    if (argc < 2 || !open_card())
        return 2;
    if (same_text(argv[1], "VECTORS"))
        return probe_vectors(irq_before, break_before);
    int result = 2;
    if (same_text(argv[1], "LOAD") && argc == 3)
        result = probe_load(argv[2]);
    else if (same_text(argv[1], "STACKS") && argc == 3)
        result = probe_stacks(argv[2]);
    else if (same_text(argv[1], "DMA") && argc == 4)
        result = probe_dma(parse_number(argv[2]), parse_number(argv[3]));
    else if (same_text(argv[1], "DMATIME"))
        result = probe_dma_time();
    else if (same_text(argv[1], "WALK") && argc == 3)
        result = probe_walk(argv[2]);
    driver_exit();
    return result;
}

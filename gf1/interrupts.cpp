// Interrupts and timers: the card's interrupt lines at the 8259s, the
// interrupt entries, the dispatch to the callbacks, and the two timers.
#include "gf1/gf1.h"
#include "gf1/platform/platform.h"

// Lines 0..7 are on the first 8259 (0x20/0x21), 8..15 on the second
// (0xA0/0xA1), which is cascaded on line 2 of the first.
constexpr IrqLine irq_lines[IRQ_LINE_COUNT] = {
    {0, 0xFE, 0x60, 0x20, 0x21}, {0, 0xFD, 0x61, 0x20, 0x21},
    {1, 0xFB, 0x62, 0x20, 0x21}, {3, 0xF7, 0x63, 0x20, 0x21},
    {0, 0xEF, 0x64, 0x20, 0x21}, {2, 0xDF, 0x65, 0x20, 0x21},
    {0, 0xBF, 0x66, 0x20, 0x21}, {4, 0x7F, 0x67, 0x20, 0x21},
    {0, 0xFE, 0x60, 0xA0, 0xA1}, {0, 0xFD, 0x61, 0xA0, 0xA1},
    {0, 0xFB, 0x62, 0xA0, 0xA1}, {5, 0xF7, 0x63, 0xA0, 0xA1},
    {6, 0xEF, 0x64, 0xA0, 0xA1}, {0, 0xDF, 0x65, 0xA0, 0xA1},
    {0, 0xBF, 0x66, 0xA0, 0xA1}, {7, 0x7F, 0x67, 0xA0, 0xA1},
};

namespace {

constexpr uint8_t CASCADE_LINE = 2;
// Ends the highest-priority service open on a controller. The first 8259 gets it for its cascade
// input after a line of the second has been ended there by its own specific command.
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr uint8_t FIRST_PIC_COMMAND = 0x20;
constexpr uint8_t FIRST_PIC_VECTORS = 0x08;
constexpr uint8_t SECOND_PIC_VECTORS = 0x70;
constexpr uint8_t NOTHING_PENDING = 0xC0;  // register 0x8F: no wavetable, no ramp
// The two pending bits are active low: 0x45 means wavetable pending, no ramp, voice 5, while 0x03
// means both are pending for voice 3.
constexpr uint8_t WAVETABLE_NOT_PENDING = 0x80;
constexpr uint8_t RAMP_NOT_PENDING = 0x40;
constexpr uint8_t VOICE_NUMBER_BITS = 0x1F;

constexpr bool irq_table_is_consistent()
{
    for (uint8_t line = 0; line < IRQ_LINE_COUNT; ++line) {
        const IrqLine& l = irq_lines[line];
        uint8_t bit = uint8_t(1u << (line & 7));
        bool second = line > 7;
        if (l.enable_mask != uint8_t(~bit) || l.eoi_command != 0x60 + (line & 7)
            || l.command_port != (second ? 0xA0 : 0x20) || l.mask_port != (second ? 0xA1 : 0x21))
            return false;
    }
    return true;
}
static_assert(irq_table_is_consistent());

// Filled by gf1_install_handlers and put back by gf1_restore_handlers. The two must alternate with
// the same lines: a second install in a row would save the card's own entry here.
DosVector saved_irq1_vector;
DosVector saved_irq2_vector;

// None of these slots is ever null, so the dispatch calls them untested. The pointer type of each
// slot picks the matching gf1_empty_callback overload.
Gf1MidiOutCallback midi_out_callback = gf1_empty_callback;
Gf1MidiInCallback midi_in_callback = gf1_empty_callback;
Gf1Callback timer1_callback = gf1_empty_callback;
Gf1Callback timer2_callback = gf1_empty_callback;
Gf1VoiceCallback wave_callback = gf1_empty_callback;
Gf1VoiceCallback ramp_callback = gf1_empty_callback;
Gf1Callback dram_dma_callback = gf1_empty_callback;
Gf1Callback record_dma_callback = gf1_empty_callback;
Gf1Callback service_done_callback = gf1_empty_callback;

// Null is turned into the empty callback here, which keeps the slots callable. The returned
// pointer can be passed to the same setter later to put the earlier callback back.
template <typename Callback>
Callback replace_callback(Callback& slot, Callback callback)
{
    Callback previous = slot;
    slot = callback != nullptr ? callback : Callback(gf1_empty_callback);
    return previous;
}

// A line the card can be given: 0 is "none".
bool is_line(uint16_t line)
{
    return line != 0 && line < IRQ_LINE_COUNT;
}

// The AND changes this line's bit alone and leaves the other devices' masks as they are. The
// end-of-interrupt command then clears a service still marked open for the line, which would
// otherwise hold back its new interrupts.
void unmask_line(const IrqLine& l)
{
    platform_out8(l.mask_port, platform_in8(l.mask_port) & l.enable_mask);
    platform_out8(l.command_port, l.eoi_command);
}

void mask_line(uint16_t line)
{
    if (line == 0 || line == CASCADE_LINE || line >= IRQ_LINE_COUNT)
        return;
    const IrqLine& l = irq_lines[line];
    platform_out8(l.mask_port, platform_in8(l.mask_port) | uint8_t(~l.enable_mask));
}

void acknowledge_line(uint16_t line)
{
    const IrqLine* l = gf1_irq_line(line);
    if (l == nullptr)
        return;
    platform_out8(l->command_port, l->eoi_command);
    if (line > 7)
        platform_out8(FIRST_PIC_COMMAND, NON_SPECIFIC_EOI);
}

// Writing register 0x45 without and then with the timer's enable bit
// acknowledges the timer's interrupt.
void service_timer(uint8_t enable_bit, Gf1Callback callback)
{
    // Lasts to the end of the function, so the timer callbacks run with interrupts disabled,
    // unlike the voice callbacks.
    PlatformInterruptsOff off;
    // With both timers enabled (0x0C), timer 1 is acknowledged by writing 0x08 and then 0x0C. Both
    // writes come before the callback, so a timer start or stop made in it is not overwritten.
    gf1_write8(GF1_TIMER_ENABLE, gf1_timer_control & uint8_t(~enable_bit));
    gf1_write8(GF1_TIMER_ENABLE, gf1_timer_control);
    callback();
}

uint8_t read_irq_source()
{
    PlatformInterruptsOff off;
    return gf1_read8(GF1_IRQ_SOURCE);
}

// A voice with neither loop nor rollover has reached its end and is stopped; the others play on.
// The stop comes before the callback, so the callback can start a new sound on the same voice
// without having it stopped afterwards.
void service_wavetable(uint8_t voice)
{
    uint8_t voice_control, volume_control;
    {
        // Selecting the voice and reading its registers must not be split by an interrupt that
        // selects another voice. The block ends before the callback, which runs in the caller's
        // interrupt state.
        PlatformInterruptsOff off;
        gf1_select_voice(voice);
        voice_control = gf1_read8(GF1_VOICE_CONTROL | GF1_READ);
        volume_control = gf1_read8(GF1_VOLUME_CONTROL | GF1_READ);
    }
    if ((voice_control & GF1_VC_LOOP) == 0 && (volume_control & GF1_VOL_ROLLOVER) == 0)
        gf1_stop_voice(voice);
    wave_callback(voice);
}

// Works like service_wavetable, for the volume ramp: one that does not loop is stopped first, so
// the callback can set up the next ramp.
void service_ramp(uint8_t voice)
{
    uint8_t volume_control;
    {
        PlatformInterruptsOff off;
        gf1_select_voice(voice);
        volume_control = gf1_read8(GF1_VOLUME_CONTROL | GF1_READ);
    }
    if ((volume_control & GF1_VOL_LOOP) == 0)
        gf1_stop_volume(voice);
    ramp_callback(voice);
}

}  // namespace

const IrqLine* gf1_irq_line(uint16_t line)
{
    return line < IRQ_LINE_COUNT ? &irq_lines[line] : nullptr;
}

uint8_t gf1_irq_vector(uint16_t line)
{
    return line < 8 ? uint8_t(FIRST_PIC_VECTORS + line) : uint8_t(SECOND_PIC_VECTORS + (line & 7));
}

// ---------------------------------------------------------------- vectors and masks

void gf1_install_handlers(uint16_t irq1, uint16_t irq2)
{
    if (is_line(irq1)) {
        saved_irq1_vector = platform_get_vector(gf1_irq_vector(irq1));
        platform_set_vector(gf1_irq_vector(irq1), platform_interrupt_vector(gf1_irq1_entry));
    }
    // When both interrupts share one line, the first entry serves both. Installing again would
    // save that entry as if it were the earlier vector, and the restore would then leave it in
    // place.
    if (is_line(irq2) && irq2 != irq1) {
        saved_irq2_vector = platform_get_vector(gf1_irq_vector(irq2));
        platform_set_vector(gf1_irq_vector(irq2), platform_interrupt_vector(gf1_irq2_entry));
    }
}

void gf1_restore_handlers(uint16_t irq1, uint16_t irq2)
{
    if (is_line(irq1))
        platform_set_vector(gf1_irq_vector(irq1), saved_irq1_vector);
    if (irq2 != irq1 && is_line(irq2))
        platform_set_vector(gf1_irq_vector(irq2), saved_irq2_vector);
}

// A line on the second 8259 also needs the cascade input of the first.
void gf1_enable_irqs(uint16_t irq1, uint16_t irq2)
{
    if (is_line(irq1))
        unmask_line(irq_lines[irq1]);
    if (is_line(irq2) && irq2 != irq1)
        unmask_line(irq_lines[irq2]);
    if ((is_line(irq1) && irq1 > 7) || (is_line(irq2) && irq2 > 7))
        unmask_line(irq_lines[CASCADE_LINE]);
}

// Line 2 stays unmasked: other devices on the second 8259 rely on it.
void gf1_disable_irqs(uint16_t irq1, uint16_t irq2)
{
    mask_line(irq1);
    mask_line(irq2);
}

// The 8259 is acknowledged before the service, so a cause raised during the
// service is either handled by its loop or comes as a new interrupt.
void gf1_irq1_entry()
{
    acknowledge_line(gf1_config.irq1);
    gf1_service();
}

// Differs from the first entry only in the line it acknowledges. gf1_service looks at every cause,
// so either line can deliver the other's work.
void gf1_irq2_entry()
{
    acknowledge_line(gf1_config.irq2);
    gf1_service();
}

// ---------------------------------------------------------------- dispatch

void gf1_service()
{
    // Repeats until the status reads zero. The 8259 lines of a PC are edge triggered, so returning
    // with a cause still raised could leave the line active with no new edge to bring the next
    // interrupt.
    for (;;) {
        uint8_t status = platform_in8(gf1_ports.irq_status);
        // The done callback runs once per call, even when no cause was found at all.
        if (status == 0) {
            service_done_callback();
            return;
        }
        if (status & GF1_STATUS_DMA)
            gf1_service_dma();
        if (status & (GF1_STATUS_MIDI_TRANSMIT | GF1_STATUS_MIDI_RECEIVE)) {
            uint8_t midi_status = platform_in8(gf1_ports.midi_control);
            if (status & GF1_STATUS_MIDI_TRANSMIT)
                midi_out_callback(midi_status);
            // The data port is read even if the empty callback is set, since taking the byte is
            // what ends the receive cause; left unread, it would keep this loop going.
            if (status & GF1_STATUS_MIDI_RECEIVE)
                midi_in_callback(midi_status, platform_in8(gf1_ports.midi_data));
        }
        if (status & GF1_STATUS_TIMER1)
            service_timer(GF1_TIMER1_IRQ_ENABLE, timer1_callback);
        if (status & GF1_STATUS_TIMER2)
            service_timer(GF1_TIMER2_IRQ_ENABLE, timer2_callback);
        if (status & (GF1_STATUS_WAVETABLE | GF1_STATUS_RAMP))
            gf1_service_voices();
    }
}

// Register 0x8F reports one pending voice per read and clears what it
// reports. Each voice's interrupt is passed on at most once per call; a
// repeated report is read, and so acknowledged, but not passed on again.
void gf1_service_voices()
{
    // One bit per voice, with separate sets so that a voice's wavetable and ramp interrupts are
    // both delivered. Reads of 0x45, 0x45, 0xC0 call service_wavetable(5) once and then return.
    uint32_t wave_done = 0;
    uint32_t ramp_done = 0;
    for (;;) {
        uint8_t source = read_irq_source();
        if ((source & NOTHING_PENDING) == NOTHING_PENDING)
            return;
        uint8_t voice = source & VOICE_NUMBER_BITS;
        // The voice number is at most 31, so the shift stays within 32 bits.
        uint32_t bit = uint32_t(1) << voice;
        if ((source & WAVETABLE_NOT_PENDING) == 0 && (wave_done & bit) == 0) {
            wave_done |= bit;
            service_wavetable(voice);
        }
        if ((source & RAMP_NOT_PENDING) != 0 || (ramp_done & bit) != 0)
            continue;
        ramp_done |= bit;
        service_ramp(voice);
    }
}

// ---------------------------------------------------------------- callbacks

void gf1_empty_callback() {}
void gf1_empty_callback(uint8_t) {}
void gf1_empty_callback(uint8_t, uint8_t) {}

Gf1MidiOutCallback gf1_set_midi_out_callback(Gf1MidiOutCallback callback)
{
    return replace_callback(midi_out_callback, callback);
}

Gf1MidiInCallback gf1_set_midi_in_callback(Gf1MidiInCallback callback)
{
    return replace_callback(midi_in_callback, callback);
}

Gf1Callback gf1_set_timer1_callback(Gf1Callback callback)
{
    return replace_callback(timer1_callback, callback);
}

Gf1Callback gf1_set_timer2_callback(Gf1Callback callback)
{
    return replace_callback(timer2_callback, callback);
}

// The callback gets the voice after service_wavetable has stopped it, or still running if it loops
// or rolls over.
Gf1VoiceCallback gf1_set_wave_callback(Gf1VoiceCallback callback)
{
    return replace_callback(wave_callback, callback);
}

Gf1VoiceCallback gf1_set_ramp_callback(Gf1VoiceCallback callback)
{
    return replace_callback(ramp_callback, callback);
}

Gf1Callback gf1_set_dram_dma_callback(Gf1Callback callback)
{
    return replace_callback(dram_dma_callback, callback);
}

Gf1Callback gf1_set_record_dma_callback(Gf1Callback callback)
{
    return replace_callback(record_dma_callback, callback);
}

// Called when gf1_service finds no cause left, so it can act on what the other callbacks gathered
// during that call.
Gf1Callback gf1_set_service_done_callback(Gf1Callback callback)
{
    return replace_callback(service_done_callback, callback);
}

// The callback slots are private to this unit; the DMA handling reaches them through these two
// calls.
void gf1_call_dram_dma_callback()
{
    dram_dma_callback();
}

void gf1_call_record_dma_callback()
{
    record_dma_callback();
}

// ---------------------------------------------------------------- timers

uint8_t gf1_timer_control;
// Both timers share each register, so start and stop change only their own bits in the shadows and
// write the whole value. Both begin at 0, with neither timer enabled.
uint8_t gf1_timer_start_bits;

namespace {

struct TimerBits {
    uint8_t irq_enable;
    uint8_t run;
    uint8_t count_register;
};

TimerBits timer_bits(uint8_t timer)
{
    if (timer == 1)
        return {GF1_TIMER1_IRQ_ENABLE, GF1_TIMER1_RUN, GF1_TIMER1_COUNT};
    return {GF1_TIMER2_IRQ_ENABLE, GF1_TIMER2_RUN, GF1_TIMER2_COUNT};
}

constexpr uint8_t TIMER_SELECT = 4;  // timer control: the data port takes the run bits

}  // namespace

// The count register holds 256 - count, so a count of 0 means 256.
void gf1_timer_start(uint8_t timer, uint8_t count)
{
    TimerBits t = timer_bits(timer);
    gf1_timer_control |= t.irq_enable;
    gf1_timer_start_bits |= t.run;

    PlatformInterruptsOff off;
    // The count is loaded before the run bit is written, so the timer starts from the new value. A
    // count of 100 is stored as 156; on timer 1 that is 100 steps of 80 us, or 8 ms.
    gf1_write8(t.count_register, uint8_t(256 - count));
    gf1_write8(GF1_TIMER_ENABLE, gf1_timer_control);
    platform_out8(gf1_ports.timer_control, TIMER_SELECT);
    platform_out8(gf1_ports.timer_data, gf1_timer_start_bits);
}

void gf1_timer_stop(uint8_t timer)
{
    TimerBits t = timer_bits(timer);
    gf1_timer_control &= uint8_t(~t.irq_enable);
    gf1_timer_start_bits &= uint8_t(~t.run);

    PlatformInterruptsOff off;
    gf1_write8(GF1_TIMER_ENABLE, gf1_timer_control);
    platform_out8(gf1_ports.timer_control, TIMER_SELECT);
    // The clear-flags bit goes into the written byte but not into the shadow, so a later start
    // does not repeat it.
    platform_out8(gf1_ports.timer_data, gf1_timer_start_bits | GF1_TIMER_CLEAR_FLAGS);
}

// Returns the flag bit itself, 0x40 or 0x20, not 1; test it against zero.
uint8_t gf1_timer_expired(uint8_t timer)
{
    uint8_t flag = timer == 1 ? GF1_TIMER1_EXPIRED : GF1_TIMER2_EXPIRED;
    return platform_in8(gf1_ports.timer_control) & flag;
}

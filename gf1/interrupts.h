// Interrupts and timers: the card's interrupt lines at the 8259s, the
// interrupt entries, the dispatch to the callbacks, and the two timers.
#pragma once

#include <cstdint>

#include "gf1/gf1.h"

// One PC interrupt line: the card's latch code and its 8259's ports and
// values.
struct IrqLine {
    uint8_t latch;         // the card's IRQ latch code, 0 = the card cannot use it
    uint8_t enable_mask;   // AND mask for the mask register: the line's bit clear
    uint8_t eoi_command;   // specific end of interrupt for the line
    uint8_t command_port;
    uint8_t mask_port;
};

constexpr uint8_t IRQ_LINE_COUNT = 16;
extern const IrqLine irq_lines[IRQ_LINE_COUNT];

// The line's record, or null for a line outside the table.
const IrqLine* gf1_irq_line(uint16_t line);
// The interrupt vector of a line 0..15.
uint8_t gf1_irq_vector(uint16_t line);

// ---------------------------------------------------------------- vectors and masks

void gf1_install_handlers(uint16_t irq1, uint16_t irq2);
void gf1_restore_handlers(uint16_t irq1, uint16_t irq2);
void gf1_enable_irqs(uint16_t irq1, uint16_t irq2);
void gf1_disable_irqs(uint16_t irq1, uint16_t irq2);

// Interrupt services for the GF1 line and the MIDI line.
void gf1_irq1_entry();
void gf1_irq2_entry();

// The dispatch by the IRQ status port, and its voice loop.
void gf1_service();
void gf1_service_voices();

// ---------------------------------------------------------------- callbacks
// Each starts as gf1_empty_callback; each setter returns the previous one.
// Setting null puts the empty callback back.

typedef void (*Gf1MidiOutCallback)(uint8_t status);
typedef void (*Gf1MidiInCallback)(uint8_t status, uint8_t data);
typedef void (*Gf1Callback)();
typedef void (*Gf1VoiceCallback)(uint8_t voice);

void gf1_empty_callback();
void gf1_empty_callback(uint8_t);
void gf1_empty_callback(uint8_t, uint8_t);

Gf1MidiOutCallback gf1_set_midi_out_callback(Gf1MidiOutCallback callback);
Gf1MidiInCallback gf1_set_midi_in_callback(Gf1MidiInCallback callback);
Gf1Callback gf1_set_timer1_callback(Gf1Callback callback);
Gf1Callback gf1_set_timer2_callback(Gf1Callback callback);
Gf1VoiceCallback gf1_set_wave_callback(Gf1VoiceCallback callback);
Gf1VoiceCallback gf1_set_ramp_callback(Gf1VoiceCallback callback);
Gf1Callback gf1_set_dram_dma_callback(Gf1Callback callback);
Gf1Callback gf1_set_record_dma_callback(Gf1Callback callback);
Gf1Callback gf1_set_service_done_callback(Gf1Callback callback);

// Called by the DMA unit's terminal-count handling.
void gf1_call_dram_dma_callback();
void gf1_call_record_dma_callback();

// ---------------------------------------------------------------- timers

// Timer 1 counts in 80 us units, timer 2 in 320 us units.
enum Gf1TimerBits : uint8_t {
    GF1_TIMER1_IRQ_ENABLE = 0x04,  // register 0x45
    GF1_TIMER2_IRQ_ENABLE = 0x08,
    GF1_TIMER1_RUN = 0x01,         // timer data port
    GF1_TIMER2_RUN = 0x02,
    GF1_TIMER_CLEAR_FLAGS = 0x80,
    GF1_TIMER1_EXPIRED = 0x40,     // timer control port, read
    GF1_TIMER2_EXPIRED = 0x20,
};

extern uint8_t gf1_timer_control;     // shadow of register 0x45
extern uint8_t gf1_timer_start_bits;  // shadow of the timer data port

// timer 1 = timer 1, anything else = timer 2; count 1..255, 0 = 256.
void gf1_timer_start(uint8_t timer, uint8_t count);
void gf1_timer_stop(uint8_t timer);
uint8_t gf1_timer_expired(uint8_t timer);

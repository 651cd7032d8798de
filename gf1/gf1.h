// The GF1 hardware layer: register-level control of a Gravis UltraSound.
//
// This header holds what the layer's units share: the card's resources, the
// layer state, the result codes, the mode bits, and the card's ports and
// registers. It ends by including the units' own headers, so a user of the
// layer includes this one file.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- results

enum Gf1Result : uint8_t {
    GF1_OK = 1,
    GF1_BAD_VOICES = 2,         // voice count outside 14..32
    GF1_NO_MEMORY = 3,          // no free card block large enough
    GF1_FREE_FAILED = 4,        // a freed block found no place in the list
    GF1_NO_CARD = 5,            // the probe found no card at the port
    GF1_DMA_BUSY = 6,           // the DMA channel is still transferring
    GF1_DMA_NO_AUTO_SPLIT = 7,  // auto-init card-to-host across a 64 KB page
    GF1_DMA_TIMEOUT = 8,        // no terminal count within the time limit
    GF1_BAD_CONFIG = 9,         // a DMA channel or IRQ line the tables lack
};

// ---------------------------------------------------------------- the card's resources

// From ULTRASND: base port, DMA channels for card memory and for sampling,
// GF1 and MIDI interrupt lines. 0 stands for "none".
struct Gf1Config {
    uint16_t port;
    uint16_t dma1;
    uint16_t dma2;
    uint16_t irq1;
    uint16_t irq2;
};

constexpr uint8_t GF1_MIN_VOICES = 14;
constexpr uint8_t GF1_MAX_VOICES = 32;
constexpr uint16_t GF1_MAX_DMA_CHANNEL = 7;
constexpr uint16_t GF1_MAX_IRQ_LINE = 15;

// ---------------------------------------------------------------- ports

// Offsets from the base port.
enum Gf1PortOffset : uint16_t {
    GF1_MIX_CONTROL_PORT = 0x000,
    GF1_IRQ_STATUS_PORT = 0x006,
    GF1_TIMER_CONTROL_PORT = 0x008,
    GF1_TIMER_DATA_PORT = 0x009,
    GF1_IRQ_DMA_LATCH_PORT = 0x00B,
    GF1_REGISTER_CONTROL_PORT = 0x00F,
    GF1_MIDI_CONTROL_PORT = 0x100,
    GF1_MIDI_DATA_PORT = 0x101,
    GF1_VOICE_SELECT_PORT = 0x102,
    GF1_REGISTER_SELECT_PORT = 0x103,
    GF1_DATA_LOW_PORT = 0x104,
    GF1_DATA_HIGH_PORT = 0x105,
    GF1_DRAM_DATA_PORT = 0x107,
};

// The ports of the card in use, derived from its base port by the probe.
struct Gf1Ports {
    uint16_t mix_control;
    uint16_t irq_status;
    uint16_t timer_control;
    uint16_t timer_data;
    uint16_t irq_dma_latch;
    uint16_t register_control;
    uint16_t midi_control;
    uint16_t midi_data;
    uint16_t voice_select;
    uint16_t register_select;
    uint16_t data_low;
    uint16_t data_high;
    uint16_t dram_data;
};

// Mix control bits (base + 0x000, write only).
enum Gf1MixControl : uint8_t {
    GF1_MIX_LINE_IN_OFF = 0x01,
    GF1_MIX_LINE_OUT_OFF = 0x02,
    GF1_MIX_MIC_ON = 0x04,
    GF1_MIX_LATCHES_ON = 0x08,
    GF1_MIX_SELECT_IRQ_LATCH = 0x40,
};

// IRQ status bits (base + 0x006).
enum Gf1IrqStatus : uint8_t {
    GF1_STATUS_MIDI_TRANSMIT = 0x01,
    GF1_STATUS_MIDI_RECEIVE = 0x02,
    GF1_STATUS_TIMER1 = 0x04,
    GF1_STATUS_TIMER2 = 0x08,
    GF1_STATUS_WAVETABLE = 0x20,
    GF1_STATUS_RAMP = 0x40,
    GF1_STATUS_DMA = 0x80,
};

// ---------------------------------------------------------------- registers

// Register numbers as written to the register select port. Voice registers
// act on the selected voice; their read form is the number + GF1_READ.
enum Gf1Register : uint8_t {
    GF1_VOICE_CONTROL = 0x00,
    GF1_FREQUENCY = 0x01,
    GF1_LOOP_START_HIGH = 0x02,
    GF1_LOOP_START_LOW = 0x03,
    GF1_END_HIGH = 0x04,
    GF1_END_LOW = 0x05,
    GF1_RAMP_RATE = 0x06,
    GF1_RAMP_LOW = 0x07,
    GF1_RAMP_HIGH = 0x08,
    GF1_VOLUME = 0x09,
    GF1_POSITION_HIGH = 0x0A,
    GF1_POSITION_LOW = 0x0B,
    GF1_BALANCE = 0x0C,
    GF1_VOLUME_CONTROL = 0x0D,
    GF1_ACTIVE_VOICES = 0x0E,
    GF1_DMA_CONTROL = 0x41,
    GF1_DMA_ADDRESS = 0x42,
    GF1_DRAM_ADDRESS_LOW = 0x43,
    GF1_DRAM_ADDRESS_HIGH = 0x44,
    GF1_TIMER_ENABLE = 0x45,
    GF1_TIMER1_COUNT = 0x46,
    GF1_TIMER2_COUNT = 0x47,
    GF1_SAMPLING_CONTROL = 0x49,
    GF1_RESET = 0x4C,
    GF1_IRQ_SOURCE = 0x8F,
};
constexpr uint8_t GF1_READ = 0x80;

// Voice control bits (register 0x00).
enum Gf1VoiceControl : uint8_t {
    GF1_VC_STOPPED = 0x01,
    GF1_VC_STOP = 0x02,
    GF1_VC_16BIT = 0x04,
    GF1_VC_LOOP = 0x08,
    GF1_VC_BIDIR = 0x10,
    GF1_VC_IRQ = 0x20,
    GF1_VC_BACKWARD = 0x40,
};

// Volume control bits (register 0x0D).
enum Gf1VolumeControl : uint8_t {
    GF1_VOL_STOPPED = 0x01,
    GF1_VOL_STOP = 0x02,
    GF1_VOL_ROLLOVER = 0x04,
    GF1_VOL_LOOP = 0x08,
    GF1_VOL_BIDIR = 0x10,
    GF1_VOL_IRQ = 0x20,
    GF1_VOL_DOWN = 0x40,
};

// Reset register values (register 0x4C).
enum Gf1ResetValue : uint8_t {
    GF1_RESET_HOLD = 0x00,
    GF1_RESET_RUN = 0x01,
    GF1_RESET_DAC = 0x02,
    GF1_RESET_IRQS = 0x04,
};

// ---------------------------------------------------------------- mode bits

// Voice mode byte of the start operations.
enum Gf1VoiceMode : uint8_t {
    VOICE_ROLLOVER = 0x01,  // a request for the volume control's rollover bit
    VOICE_16BIT = 0x04,
    VOICE_LOOP = 0x08,
    VOICE_BIDIR = 0x10,
    VOICE_IRQ = 0x20,
    VOICE_BACKWARD = 0x40,
};

// Ramp mode byte (the bits of the volume control register).
enum Gf1RampMode : uint8_t {
    RAMP_LOOP = 0x08,
    RAMP_BIDIR = 0x10,
    RAMP_IRQ = 0x20,
    RAMP_DOWN = 0x40,
};

// DMA request byte of the transfer operations.
enum Gf1DmaRequest : uint8_t {
    DMA_AUTO_INIT = 0x01,  // an auto-initialising 8237 mode; never sent to the card
    DMA_TO_HOST = 0x02,
    DMA_16BIT_DATA = 0x40,
    DMA_INVERT_MSB = 0x80,
};

// ---------------------------------------------------------------- layer state

extern Gf1Config gf1_config;        // as given to gf1_open
extern uint16_t gf1_base_port;      // the port the probe last looked at
extern Gf1Ports gf1_ports;          // derived from gf1_base_port
extern uint8_t gf1_mix_control;     // shadow of the write-only mix control
extern uint8_t gf1_active_voices;   // voices the chip runs, 14..32

#include "gf1/card_access.h"
#include "gf1/card_memory.h"
#include "gf1/card_open.h"
#include "gf1/dma.h"
#include "gf1/interrupts.h"
#include "gf1/voices.h"
#include "gf1/volumes.h"

// Two cascaded Intel 8259A interrupt controllers, as in a PC/AT: lines 0-7
// on the first (ports 20h/21h), lines 8-15 on the second (A0h/A1h), which
// reaches the first through its line 2.
//
// Modelled: initialisation words, mask, request and in-service registers,
// fixed priorities (line 0 highest, the second controller's lines at the
// place of line 2), specific and non-specific end of interrupt, reading
// IRR/ISR through OCW3. Requests are edge-triggered: raising a line latches
// its request bit, which stays until the CPU acknowledges it. Not modelled:
// rotation, special mask and automatic EOI (such commands act as a plain
// end of interrupt or are ignored).
#pragma once

#include <cstdint>

namespace machine {

struct Pic8259 {
    uint8_t request = 0;     // IRR
    uint8_t in_service = 0;  // ISR
    uint8_t mask = 0xFF;     // IMR, bit set = line masked
    uint8_t vector_base = 0;
    uint8_t init_step = 0;   // next initialisation word expected: 2, 3, 4; 0 = none
    bool expects_icw4 = false;
    bool single = false;
    bool read_in_service = false;  // OCW3: the command port reads ISR instead of IRR
};

struct InterruptControllers {
    Pic8259 master;
    Pic8259 slave;
};

// The state the BIOS leaves: vectors 08h and 70h; the timer, the keyboard
// and the cascade unmasked on the first controller, and line 9, which the
// BIOS passes on to the IRQ 2 vector; every other line masked on both, so a
// program must unmask the lines its card uses (on the second controller
// also the cascade, in case something masked it since).
void pics_reset(InterruptControllers& pics);

// Port 20h/21h/A0h/A1h access; returns false when the port is not theirs.
bool pics_write(InterruptControllers& pics, uint16_t port, uint8_t value);
bool pics_read(InterruptControllers& pics, uint16_t port, uint8_t& value);

// An edge on an interrupt line 0..15.
void pics_raise(InterruptControllers& pics, uint8_t line);

// True when a request would interrupt the CPU now.
bool pics_pending(const InterruptControllers& pics);
// The CPU's acknowledge cycle: marks the winning request in service and
// returns its vector. Only after pics_pending() returned true.
uint8_t pics_acknowledge(InterruptControllers& pics);

}  // namespace machine

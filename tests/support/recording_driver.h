// A sound driver for tests that keeps each uploaded sample's converted bytes
// (signed, in the sample's own width, as a card would receive them) and
// records every unload, so tests see exactly what a driver is handed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "driver/driver.h"

namespace recording {

struct Upload {
    uint16_t flags;       // the sample's SMP_* flags when it was loaded
    uint32_t length;      // frames
    uint32_t loop_start, loop_end;
    std::vector<uint8_t> bytes;  // converted data, length (x2 for 16-bit) bytes
};

extern SoundDriver recording_driver;

// Registers the driver once, makes it current_driver (and the loaders'
// sample store) and forgets all records.
void use();
// Forgets all records (giving back their heap) and the failure settings.
void reset();

// Samples currently held, by handle.
const std::map<int16_t, Upload>& live();
// Every upload ever made since the last reset, in order.
const std::vector<Upload>& uploads();
// Handles given back, in order.
const std::vector<int16_t>& unloads();

// Handles available (the lowest free one is taken); beyond them sample_load
// fails with "Out of sample-handles". Default 125.
void set_handle_limit(int16_t limit);
// The n-th upload from now (0 = the next) fails with "Sample too big, out of
// memory"; negative = never.
void fail_upload(int n);

}  // namespace recording

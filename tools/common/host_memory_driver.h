// A sound driver for the host tools: keeps every uploaded sample's converted
// data (signed, in the sample's own width) in host memory, plays nothing.
// It holds at most what a card of 1 MB would: beyond that a sample fails with
// "Sample too big, out of memory", as on the card.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/driver.h"

namespace host_memory {

extern SoundDriver host_memory_driver;

// Registers the driver (once), selects it (also as the loaders' sample
// store) and initialises it.
void use();

// Converted data of a sample by its handle; empty when the handle is free.
const std::vector<uint8_t>& sample_data(int16_t handle);
// Bytes uploaded since the last reset_upload_count.
uint32_t uploaded_bytes();
void reset_upload_count();

}  // namespace host_memory

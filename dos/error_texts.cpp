// The failure texts the system can leave in last_error.
#include "dos/error_texts.h"

const char* last_error = nullptr;

// Indexed by ErrorCode, so the order must follow the enum: ERR_BAD_FORMAT is 4 and picks the fifth
// text. A text left out at the end would compile and leave a null pointer.
const char* const error_messages[ERROR_MESSAGE_COUNT] = {
    "Error allocating structure",
    "Error loading pattern",
    "Error loading track",
    "Error loading header",
    "Unknown module format",
    "Error loading sampleinfo",
    "Out of sample-handles",
    "Sample too big, out of memory",
};

// The header's extern declarations give these const pointers external linkage.
const char* const TEXT_UNKNOWN_FORMAT = "Unknown module format.";
const char* const TEXT_NO_SAMPLE_CHANNELS = "Unknown module format: no sample channels";
const char* const TEXT_OPENING_FILE = "Error opening file";
const char* const TEXT_NO_SOUND_DEVICE = "You don't have any of the supported sound-devices";
const char* const TEXT_DEVICE_OUT_OF_RANGE = "Device number out of range";
const char* const TEXT_UPLOAD_TIMED_OUT = "Sample upload timed out";

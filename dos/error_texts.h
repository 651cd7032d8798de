// The failure convention: a failing operation points `last_error` at a
// constant text and returns 0 or null; callers pass the failure up untouched
// and the main program prints the text.
#pragma once

#include <cstdint>

// The text of the latest failure, or null. Never owns what it points to.
extern const char* last_error;

// Codes of the shared message texts in `error_messages`.
enum ErrorCode : uint8_t {
    ERR_ALLOCATING = 0,
    ERR_LOADING_PATTERN = 1,
    ERR_LOADING_TRACK = 2,
    ERR_LOADING_HEADER = 3,
    ERR_BAD_FORMAT = 4,
    ERR_LOADING_SAMPLEINFO = 5,
    ERR_OUT_OF_HANDLES = 6,
    ERR_SAMPLE_TOO_BIG = 7,
    ERROR_MESSAGE_COUNT = 8,
};

extern const char* const error_messages[ERROR_MESSAGE_COUNT];

// Texts that are set directly rather than through the table.
extern const char* const TEXT_UNKNOWN_FORMAT;     // "Unknown module format." (no loader accepts the file)
extern const char* const TEXT_NO_SAMPLE_CHANNELS;  // an S3M without a sample or Adlib channel
extern const char* const TEXT_OPENING_FILE;       // "Error opening file"
extern const char* const TEXT_NO_SOUND_DEVICE;    // "You don't have any of the supported sound-devices"
extern const char* const TEXT_DEVICE_OUT_OF_RANGE;  // "Device number out of range"
extern const char* const TEXT_UPLOAD_TIMED_OUT;     // "Sample upload timed out" (the card's DMA never ended)

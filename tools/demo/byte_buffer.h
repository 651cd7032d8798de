// A growing file image with the field writers the three formats need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace demo {

using Bytes = std::vector<uint8_t>;

class ByteBuffer {
public:
    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

    void u8(uint8_t value) { bytes_.push_back(value); }
    void le16(uint16_t value)
    {
        u8(uint8_t(value));
        u8(uint8_t(value >> 8));
    }
    void le32(uint32_t value)
    {
        le16(uint16_t(value));
        le16(uint16_t(value >> 16));
    }
    void be16(uint16_t value)
    {
        u8(uint8_t(value >> 8));
        u8(uint8_t(value));
    }
    // `text` cut or padded with `fill` to exactly `width` bytes.
    void text(std::string_view text, size_t width, uint8_t fill = 0)
    {
        for (size_t i = 0; i < width; ++i)
            u8(i < text.size() ? uint8_t(text[i]) : fill);
    }
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // Pads with zeros to the next multiple of 16 bytes (an S3M paragraph).
    void align_paragraph() { zeros((16 - bytes_.size() % 16) % 16); }

    void patch_le16(size_t at, uint16_t value)
    {
        bytes_.at(at) = uint8_t(value);
        bytes_.at(at + 1) = uint8_t(value >> 8);
    }

private:
    Bytes bytes_;
};

}  // namespace demo

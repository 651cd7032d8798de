/*
 * Lays out MOD, MTM and S3M files byte by byte from plain descriptions, and reads packed tracks
 * and the heap count back for checks. Each build function starts with a zeroed header, stores
 * fields at fixed offsets, then appends patterns and sample data in file order, so fields nobody
 * sets stay 0. An optional override changes only the number stored in the header, except the MOD
 * pattern count, which also sets how many patterns are written. The finished bytes can go to a
 * loader from memory or through a file in a folder that lives as long as the process.
 */
#include "support/module_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of bytes handed out and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "module/loader.h"
#include "module/loaders/mod_loader.h"
#include "module/loaders/noiserunner_loader.h"
#include "module/loaders/mtm_loader.h"
#include "module/loaders/s3m_loader.h"
#include "module/packed_track.h"

namespace builders {

namespace {

// Copies at most `width` characters and writes no terminator. A longer text is cut, and a shorter
// one leaves the rest of the field as it was, which is zero in the fresh headers. The field must
// already lie inside `out`, because nothing here grows it.
void put_text(Bytes& out, size_t at, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width && i < text.size(); ++i)
        out[at + i] = uint8_t(text[i]);
}

// Low byte first, as MTM and S3M store numbers: 0x1234 becomes 34 12.
void put_le16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put_le32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// High byte first, as MOD stores its sample lengths and loop points: 0x1234 becomes 12 34.
void put_be16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// S3M refers to its parts by offset / 16, so each part has to start on a multiple of 16. A size of
// 97 grows to 112, while 112 stays as it is.
void pad_to_paragraph(Bytes& out)
{
    while (out.size() % 16 != 0)
        out.push_back(0);
}

}  // namespace

// The cast back to eight bits does the wrapping: first 250 with step 3 gives 250, 253, 0, 3.
Bytes ramp(size_t count, uint8_t first, uint8_t step)
{
    Bytes bytes(count);
    uint8_t value = first;
    for (auto& b : bytes) {
        b = value;
        value = uint8_t(value + step);
    }
    return bytes;
}

// ---------------------------------------------------------------- MOD

const std::array<ModSignature, 10> mod_signatures = {{
    {"M.K.", 4, "Protracker"},  {"M!K!", 4, "Protracker"},  {"FLT4", 4, "Startracker"},
    {"4CHN", 4, "Fasttracker"}, {"6CHN", 6, "Fasttracker"}, {"8CHN", 8, "Fasttracker"},
    {"CD81", 8, "Oktalyzer"},   {"OKTA", 8, "Oktalyzer"},   {"16CN", 16, "TakeTracker"},
    {"32CN", 32, "TakeTracker"},
}};

// Only records the cell; its position is checked later, in build_mod. Cells are written in the
// order they were set, so a later one at the same place replaces the earlier one.
ModDescription& ModDescription::set(uint16_t pattern, uint8_t row, uint8_t channel, ModCell cell)
{
    cells.push_back({pattern, row, channel, cell});
    return *this;
}

Bytes build_mod(const ModDescription& d)
{
    // 20 bytes of title, 31 sample headers of 30 bytes, song length, restart byte, 128 orders and
    // a 4-byte signature: 20 + 930 + 2 + 128 + 4 = 1084.
    Bytes out(1084, 0);
    put_text(out, 0, d.title, 20);
    for (size_t j = 0; j < d.samples.size() && j < 31; ++j) {
        const ModSample& s = d.samples[j];
        const size_t at = 20 + 30 * j;
        put_text(out, at, s.name, 22);
        // Lengths count 16-bit words, so 64 bytes of data are stored as 32.
        put_be16(out, at + 22, s.length_words.value_or(uint16_t(s.data.size() / 2)));
        out[at + 24] = s.finetune;
        out[at + 25] = s.volume;
        put_be16(out, at + 26, s.loop_start_words);
        put_be16(out, at + 28, s.loop_length_words);
    }
    out[950] = d.song_length;
    out[951] = d.restart;
    std::copy(d.orders.begin(), d.orders.end(), out.begin() + 952);
    put_text(out, 1080, d.signature, 4);

    // The maximum runs over all 128 orders, not just the first song_length of them. Orders 0, 2, 1
    // followed by zeros give 3 stored patterns.
    const uint16_t patterns =
        d.stored_patterns.value_or(uint16_t(*std::max_element(d.orders.begin(), d.orders.end()) + 1));
    // 64 rows of 4 bytes make 256 bytes for each channel.
    const size_t pattern_size = size_t(d.channels) * 256;
    Bytes pattern_data(pattern_size * patterns, 0);
    for (const auto& placed : d.cells) {
        // A cell outside the stored patterns would be written past the end of pattern_data or into
        // another cell's place, so the test stops here instead.
        if (placed.pattern >= patterns || placed.channel >= d.channels || placed.row >= 64)
            throw std::invalid_argument("MOD cell outside the stored patterns");
        // With 4 channels, pattern 1, row 2, channel 3 lies at 1024 + (2 * 4 + 3) * 4 = 1068.
        const size_t at = placed.pattern * pattern_size + (placed.row * d.channels + placed.channel) * 4;
        const ModCell& c = placed.cell;
        // The instrument number is split around the 12-bit period: bit 4 goes into the first byte
        // and the low four bits into the third. Instrument 0x12 with period 0x1AC and effect 0
        // gives 11 AC 20.
        pattern_data[at] = uint8_t((c.instrument & 0x10) | ((c.period >> 8) & 0x0F));
        pattern_data[at + 1] = uint8_t(c.period);
        pattern_data[at + 2] = uint8_t(((c.instrument & 0x0F) << 4) | (c.effect & 0x0F));
        pattern_data[at + 3] = c.parameter;
    }
    append(out, pattern_data);
    for (const ModSample& s : d.samples)
        append(out, s.data);
    append(out, d.trailer);
    return out;
}

// ---------------------------------------------------------------- MTM

Bytes build_mtm(const MtmDescription& d)
{
    Bytes out(66, 0);
    out[0] = 'M', out[1] = 'T', out[2] = 'M', out[3] = 0x10;
    put_text(out, 4, d.title, 20);
    put_le16(out, 24, d.stored_track_count.value_or(uint16_t(d.tracks.size())));
    // This is the number of the last pattern, not a count: three patterns give 2. The test for an
    // empty list keeps 0 - 1 from being stored as 255.
    out[26] = d.last_pattern.value_or(uint8_t(d.patterns.empty() ? 0 : d.patterns.size() - 1));
    out[27] = d.last_order;
    put_le16(out, 28, d.comment_length.value_or(uint16_t(d.comment.size())));
    out[30] = uint8_t(d.samples.size());
    out[32] = 64;
    out[33] = d.channels;
    std::copy(d.pans.begin(), d.pans.end(), out.begin() + 34);
    for (const MtmSample& s : d.samples) {
        Bytes record(37, 0);
        put_text(record, 0, s.name, 22);
        put_le32(record, 22, s.length_bytes.value_or(uint32_t(s.data.size())));
        put_le32(record, 26, s.loop_start);
        put_le32(record, 30, s.loop_end);
        record[34] = s.finetune;
        record[35] = s.volume;
        record[36] = s.attribute;
        append(out, record);
    }
    // All 128 orders are written whatever last_order says, so the tracks start at a fixed distance
    // behind the sample records.
    out.insert(out.end(), d.orders.begin(), d.orders.end());
    for (const MtmTrack& track : d.tracks) {
        for (const MtmRow& r : track) {
            // Six bits of note, six of instrument, four of effect and eight of parameter fill
            // three bytes. Note 37, instrument 42, effect 3 gives 96 A3 and then the parameter.
            out.push_back(uint8_t((r.note << 2) | ((r.instrument >> 4) & 0x03)));
            out.push_back(uint8_t(((r.instrument & 0x0F) << 4) | (r.effect & 0x0F)));
            out.push_back(r.parameter);
        }
    }
    // Each pattern takes 32 track numbers, 64 bytes, even when the song has fewer channels.
    for (const auto& sequence : d.patterns)
        for (uint16_t t : sequence) {
            out.push_back(uint8_t(t));
            out.push_back(uint8_t(t >> 8));
        }
    out.insert(out.end(), d.comment.begin(), d.comment.end());
    for (const MtmSample& s : d.samples)
        append(out, s.data);
    return out;
}

// ---------------------------------------------------------------- S3M

std::array<uint8_t, 32> S3mDescription::default_channel_settings()
{
    std::array<uint8_t, 32> settings;
    settings.fill(255);
    settings[0] = 0, settings[1] = 8, settings[2] = 1, settings[3] = 9;
    return settings;
}

namespace {

Bytes pack_pattern(const S3mPattern& pattern)
{
    // Raw data leaves before the length field is made, so it has to bring its own two length
    // bytes.
    if (pattern.raw)
        return *pattern.raw;
    Bytes packed = {0, 0};  // packed length, filled in below
    // Going through the rows on the outside lets the entries stand in any order in the
    // description; those of one row keep their given order. An entry with a row above 63 is never
    // written.
    for (uint8_t row = 0; row < 64; ++row) {
        for (const S3mEntry& e : pattern.entries) {
            if (e.row != row)
                continue;
            // The low five bits hold the slot and the top three say which fields follow. Slot 3
            // with a note and a command gives 0xA3 and then four bytes.
            uint8_t flag = e.slot & 0x1F;
            if (e.note_instrument) flag |= 0x20;
            if (e.volume) flag |= 0x40;
            if (e.command_info) flag |= 0x80;
            packed.push_back(flag);
            if (e.note_instrument) {
                packed.push_back(e.note_instrument->first);
                packed.push_back(e.note_instrument->second);
            }
            if (e.volume)
                packed.push_back(*e.volume);
            if (e.command_info) {
                packed.push_back(e.command_info->first);
                packed.push_back(e.command_info->second);
            }
        }
        packed.push_back(0);
    }
    // The length counts its own two bytes: a pattern without entries is 2 + 64 row ends = 66.
    put_le16(packed, 0, uint16_t(packed.size()));
    return packed;
}

}  // namespace

Bytes build_s3m(const S3mDescription& d)
{
    Bytes out(96, 0);
    put_text(out, 0, d.title, 28);
    out[28] = 0x1A, out[29] = 16;
    const uint16_t instruments = d.instrument_count.value_or(uint16_t(d.instruments.size()));
    const uint16_t patterns = d.pattern_count.value_or(uint16_t(d.patterns.size()));
    put_le16(out, 32, d.order_count.value_or(uint16_t(d.orders.size())));
    put_le16(out, 34, instruments);
    put_le16(out, 36, patterns);
    put_le16(out, 38, d.flags);
    put_le16(out, 40, d.tracker_version);
    put_le16(out, 42, d.sample_format);
    put_text(out, 44, "SCRM", 4);
    out[48] = d.global_volume;
    out[49] = d.speed;
    out[50] = d.tempo;
    out[51] = d.master_volume;
    out[53] = d.pan_table ? 0xFC : 0;
    std::copy(d.channel_settings.begin(), d.channel_settings.end(), out.begin() + 64);
    out.insert(out.end(), d.orders.begin(), d.orders.end());
    // The paragraph numbers are not known yet, so their space is reserved here, instruments first
    // and then patterns, and filled in as each part is placed. The space follows the real vector
    // sizes, not the overridden counts.
    const size_t paragraphs_at = out.size();
    out.resize(out.size() + 2 * (d.instruments.size() + d.patterns.size()), 0);
    if (d.pan_table)
        out.insert(out.end(), d.pan_table->begin(), d.pan_table->end());
    pad_to_paragraph(out);

    // Offsets are kept rather than pointers, since `out` moves in memory as it grows. Records are
    // 80 bytes, five paragraphs, so each one starts aligned without more padding.
    std::vector<size_t> record_at;
    for (size_t i = 0; i < d.instruments.size(); ++i) {
        record_at.push_back(out.size());
        put_le16(out, paragraphs_at + 2 * i, uint16_t(out.size() / 16));
        out.resize(out.size() + 80, 0);
    }
    for (size_t p = 0; p < d.patterns.size(); ++p) {
        pad_to_paragraph(out);
        put_le16(out, paragraphs_at + 2 * (d.instruments.size() + p), uint16_t(out.size() / 16));
        append(out, pack_pattern(d.patterns[p]));
    }
    // Sample data comes last, and only now is its position known, so the records reserved above
    // are filled in here.
    for (size_t i = 0; i < d.instruments.size(); ++i) {
        const S3mInstrument& s = d.instruments[i];
        pad_to_paragraph(out);
        const uint32_t data_paragraph = uint32_t(out.size() / 16);
        const size_t at = record_at[i];
        out[at] = s.type;
        put_text(out, at + 1, "SAMPLE.RAW", 12);
        // The 24-bit paragraph number is stored with its top byte first and the other two low byte
        // first: 0x012345 becomes 01 45 23.
        out[at + 13] = uint8_t(data_paragraph >> 16);
        put_le16(out, at + 14, uint16_t(data_paragraph));
        const uint32_t frames = (s.flags & 0x04) != 0 ? uint32_t(s.data.size() / 2) : uint32_t(s.data.size());
        put_le32(out, at + 16, s.length.value_or(frames));
        put_le32(out, at + 20, s.loop_start);
        put_le32(out, at + 24, s.loop_end);
        out[at + 28] = s.volume;
        out[at + 30] = s.pack;
        out[at + 31] = s.flags;
        put_le32(out, at + 32, s.middle_c_rate);
        put_text(out, at + 48, s.name, 28);
        put_text(out, at + 76, s.tag, 4);
        append(out, s.data);
    }
    return out;
}

// ---------------------------------------------------------------- files

namespace {

// The process id in the name keeps test processes running side by side out of each other's files.
// Removal takes an error code because an exception leaving the destructor would end the program.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() / ("plinkar-modules-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

ModDescription four_note_song()
{
    ModDescription mod;
    Bytes wave;
    // One full period in signed 8-bit samples: entry 16 is 100, and entry 48 is -100, stored as
    // 156.
    for (int i = 0; i < 64; ++i)
        wave.push_back(uint8_t(int(std::lround(std::sin(i * 6.2831853 / 64) * 100))));
    // The loop length of 32 words is the whole 64-byte wave, so the end joins the start without a
    // jump.
    mod.samples.push_back(ModSample{"sine", std::nullopt, 0, 64, 0, 32, wave});
    // The periods are 214, 254, 294 and 334, so each channel sounds at its own pitch.
    for (uint8_t channel = 0; channel < 4; ++channel)
        mod.set(0, 0, channel, ModCell{uint16_t(214 + channel * 40), 1, 0, 0});
    return mod;
}

// The folder is made on the first call and shared by later ones; a repeated name overwrites the
// earlier file. The stream closes on return, so the caller can open the path at once.
std::string write_temp_file(const Bytes& bytes, const std::string& name)
{
    static TempFolder folder;
    const auto path = folder.path / name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void register_module_loaders()
{
    // Finding the MOD loader stands for all four, since they are registered together below.
    for (Loader* l = loader_list_head; l != nullptr; l = l->next)
        if (l == &mod_loader)
            return;  // registered already (a second registration would make a cycle)
    loader_register(&mod_loader);
    loader_register(&noiserunner_loader);  // asked before the MOD loader
    loader_register(&mtm_loader);
    loader_register(&s3m_loader);
}

// ---------------------------------------------------------------- reading back

std::vector<Row> track_rows(const uint8_t* track)
{
    // Rows without a record stay empty, so the result has 64 entries whatever the track holds.
    std::vector<Row> rows(64);
    for (uint16_t r = 0; r < 64; ++r) {
        const PackedTrack* record = track_find_row(track, r);
        if (record == nullptr)
            continue;
        // The row reader keeps its own position between calls, so one row is read to OP_END before
        // the next is opened. An operand has to be consumed together with its opcode, or it would
        // be taken for the next opcode; opcodes without one are listed with 0.
        row_open(record);
        for (uint8_t op = row_next_byte(); op != OP_END; op = row_next_byte())
            rows[r].push_back({op, opcode_operand_count(op) != 0 ? row_next_byte() : 0});
    }
    return rows;
}

Bytes track_bytes(const uint8_t* track)
{
    Bytes bytes;
    const uint8_t* p = track;
    while (*p != 0) {
        // The low five bits of a record's first byte are its length, that byte included: 0x23
        // covers 3 bytes.
        const uint8_t length = *p & 0x1F;
        // A first byte such as 0x20 is no terminator but has length 0; the walk would stay on it
        // forever.
        if (length == 0)
            throw std::runtime_error("row record of length 0");
        bytes.insert(bytes.end(), p, p + length);
        p += length;
    }
    bytes.push_back(0);
    return bytes;
}

size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // malloc serves large blocks by mapping them separately and counts them in hblkhd, not in
    // uordblks, so both are needed.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace builders

// "Plinkar demo in E": a 6-channel MTM in E minor over Em C G D, one chord
// per bar of 16 rows, with the chords held on three pad voices.
//
// Channels: 1 drums, 2 plucked bass, 3 to 5 pad voices, 6 lead. The pad and
// the bass sound an octave below their notes, the drums play at C-5.
//
// Length: F05 makes a row 5 ticks of 20 ms (tempo 125), 100 ms. Patterns 0
// and 1 are 2 x 64 rows = 12.8 s; the outro breaks after 32 rows (3.2 s).
// In all 16.0 s; the break behind the last position ends the song.
#include "tools/demo/demo_songs.h"

namespace demo {
namespace {

constexpr Notation PT = Notation::Protracker;

// Instruments: 01 kick, 02 snare, 03 hat, 04 bass, 05 pad, 06 lead.

// A half-time groove: the snare on the third beat only.
const Bar beat = {
    "C-5 01 ...", "", "C-5 03 EC1", "",
    "C-5 03 EC2", "", "C-5 01 ...", "C-5 03 C10",
    "C-5 02 ...", "", "C-5 03 EC1", "",
    "C-5 03 EC2", "", "C-5 01 ...", "C-5 03 EC1",
};
const Bar fill = {
    "C-5 01 ...", "", "C-5 03 EC1", "",
    "C-5 03 EC2", "", "C-5 01 ...", "C-5 03 C10",
    "C-5 02 ...", "", "C-5 02 C18", "C-5 02 C20",
    "C-5 02 E92", "--- .. E92", "C-5 02 E91", "--- .. E91",
};
const Bar last_beat = {
    "C-5 01 ...", "", "", "",
    "", "", "", "",
    "C-5 02 ...", "", "", "",
    "", "", "", "--- .. D00",
};

// Bass: root and fifth, the fifth cut short.
const Bar bass_em = {
    "E-3 04 ...", "", "", "E-3 04 ...",
    "", "", "B-3 04 EC3", "",
    "E-3 04 ...", "", "", "E-4 04 ...",
    "--- .. EC2", "", "D-3 04 ...", "",
};
const Bar bass_c = {
    "C-3 04 ...", "", "", "C-3 04 ...",
    "", "", "G-3 04 EC3", "",
    "C-3 04 ...", "", "", "C-4 04 ...",
    "--- .. EC2", "", "B-2 04 ...", "",
};
const Bar bass_g = {
    "G-3 04 ...", "", "", "G-3 04 ...",
    "", "", "D-4 04 EC3", "",
    "G-3 04 ...", "", "", "G-4 04 ...",
    "--- .. EC2", "", "A-3 04 ...", "",
};
const Bar bass_d = {
    "D-3 04 ...", "", "", "D-3 04 ...",
    "", "", "A-3 04 EC3", "",
    "D-3 04 ...", "", "", "D-4 04 ...",
    "--- .. EC2", "", "D-3 04 ...", "--- .. 104",
};

// Pads: each voice holds its chord note for the whole bar.
const Bar pad_e5 = held("E-5 05 ..."), pad_g5 = held("G-5 05 ..."), pad_b5 = held("B-5 05 ...");
const Bar pad_c6 = held("C-6 05 ..."), pad_d5 = held("D-5 05 ..."), pad_fs5 = held("F#5 05 ...");
const Bar pad_a5 = held("A-5 05 ...");
const Bar bass_last = held("E-3 04 ...");
// The last chord fades out (Axy) over the outro's second bar.
const Bar pad_fade = {
    "--- .. A01", "--- .. A01", "--- .. A01", "--- .. A01",
    "--- .. A01", "--- .. A01", "--- .. A01", "--- .. A01",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
};

// Lead: a call over Em and C from left of centre, an answer over G and D
// from the right (E8x).
const Bar lead_em = {
    "B-5 06 E85", "", "", "--- .. 442",
    "--- .. 442", "--- .. 442", "A-5 06 ...", "",
    "G-5 06 ...", "", "", "",
    "F#5 06 ...", "", "E-5 06 ...", "",
};
const Bar lead_c = {
    "G-5 06 ...", "", "E-5 .. 305", "--- .. 300",
    "--- .. 300", "--- .. 442", "--- .. 442", "--- .. 442",
    "--- .. 442", "--- .. 442", "--- .. A02", "--- .. A02",
    "", "", "E-5 06 ...", "G-5 06 ...",
};
const Bar lead_g = {
    "D-6 06 E8A", "", "", "--- .. 442",
    "--- .. 442", "--- .. 442", "B-5 06 ...", "",
    "G-5 06 ...", "", "A-5 06 ...", "",
    "B-5 06 ...", "", "D-6 06 ...", "",
};
const Bar lead_d = {
    "C#6 06 ...", "", "A-5 .. 304", "--- .. 300",
    "--- .. 300", "--- .. 300", "--- .. 443", "--- .. 443",
    "--- .. 443", "--- .. 443", "--- .. 443", "--- .. 443",
    "--- .. A03", "--- .. A03", "--- .. A03", "--- .. A03",
};
const Bar lead_last = {
    "E-5 06 E85", "", "--- .. 442", "--- .. 442",
    "--- .. 442", "--- .. 442", "--- .. 442", "--- .. 442",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
};

}  // namespace

Song mtm_song()
{
    Song song;
    song.name = "Plinkar demo in E";
    song.channels = 6;
    song.panning = {0x70, 0x80, 0x20, 0xB0, 0xE0, 0x50};
    Sample pad = make_pad(8363, false);
    pad.volume = 22;  // three voices of it sound together
    song.samples = {make_kick(), make_snare(), make_hihat(), make_plucked_bass(), pad, make_lead()};
    song.comment = "Plinkar demo in E\nMade from code; every sample computed.";

    Pattern intro = compose(PT, {
        {&beat, &beat, &beat, &fill},
        {&bass_em, &bass_c, &bass_g, &bass_d},
        {&pad_e5, &pad_e5, &pad_d5, &pad_d5},
        {&pad_g5, &pad_g5, &pad_g5, &pad_fs5},
        {&pad_b5, &pad_c6, &pad_b5, &pad_a5},
        {&REST, &REST, &REST, &REST},
    });
    put(intro, PT, 0, 5, "--- .. F05");
    song.patterns.push_back(intro);
    song.patterns.push_back(compose(PT, {
        {&beat, &beat, &beat, &fill},
        {&bass_em, &bass_c, &bass_g, &bass_d},
        {&pad_e5, &pad_e5, &pad_d5, &pad_d5},
        {&pad_g5, &pad_g5, &pad_g5, &pad_fs5},
        {&pad_b5, &pad_c6, &pad_b5, &pad_a5},
        {&lead_em, &lead_c, &lead_g, &lead_d},
    }));
    song.patterns.push_back(compose(PT, {
        {&beat, &last_beat, &REST, &REST},
        {&bass_em, &bass_last, &REST, &REST},
        {&pad_e5, &pad_fade, &REST, &REST},
        {&pad_g5, &pad_fade, &REST, &REST},
        {&pad_b5, &pad_fade, &REST, &REST},
        {&lead_em, &lead_last, &REST, &REST},
    }));
    song.order = {0, 1, 2};
    return song;
}

}  // namespace demo

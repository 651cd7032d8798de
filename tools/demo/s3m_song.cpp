// "Plinkar demo in D": a 6-channel S3M in D minor over Dm Bb F C, one chord
// per bar of 16 rows, with a 16-bit pad.
//
// Channels, from left to right: 1 hat, 2 lead, 3 kick and snare, 4 plucked
// bass, 5 and 6 pad. The drums and the pad carry a middle-C rate of twice
// the usual 8363 Hz, so they sound as written at C-4; the bass sounds an
// octave below its notes.
//
// Length: speed 6 at tempo 140 makes a row 6 x 2.5 s / 140 = 107 ms.
// Patterns 0 and 1 are 2 x 64 rows = 13.71 s; pattern 1 breaks into the last
// bar of pattern 2, the ending, which slows down: 8 rows at tempo 120
// (1.00 s), then 8 rows at speed 7, tempo 100 (1.40 s), and the song plays
// off the end of its order list (Scream Tracker takes a break behind the
// last position back to the first). In all 16.11 s.
#include "tools/demo/demo_songs.h"

namespace demo {
namespace {

constexpr Notation S3M = Notation::S3M;
constexpr uint16_t DOUBLE_RATE = 16726;

// Instruments: 01 kick, 02 snare, 03 hat, 04 bass, 05 pad (16-bit), 06 lead.

// Eighth-note hats, cut after two ticks (SC2), quieter off the beat.
const Bar hats = {
    "C-5 03 .. SC2", "", "C-5 03 24 SC2", "",
    "C-5 03 .. SC2", "", "C-5 03 24 SC2", "",
    "C-5 03 .. SC2", "", "C-5 03 24 SC2", "",
    "C-5 03 .. SC2", "", "C-5 03 24 SC2", "C-5 03 16 ...",
};
const Bar kick_snare = {
    "C-4 01 .. ...", "", "", "",
    "C-4 02 .. ...", "", "", "C-4 01 48 ...",
    "C-4 01 .. ...", "", "", "",
    "C-4 02 .. ...", "", "C-4 01 40 ...", "",
};
// A snare roll by retrigger: every 3 ticks, then every 2 getting louder.
const Bar snare_roll = {
    "C-4 01 .. ...", "", "", "",
    "C-4 02 .. ...", "", "", "C-4 01 48 ...",
    "C-4 01 .. ...", "", "C-4 02 32 ...", "",
    "C-4 02 40 Q03", "--- .. .. Q03", "C-4 02 40 Q92", "--- .. .. Q92",
};

// Bass: root, an octave jump stopped by a note off, then a walk up.
const Bar bass_dm = {
    "D-3 04 .. ...", "", "", "D-3 04 .. ...",
    "", "", "D-4 04 .. ...", "^^^ .. .. ...",
    "D-3 04 .. ...", "", "F-3 04 .. ...", "",
    "A-3 04 .. ...", "", "C-4 04 .. ...", "",
};
const Bar bass_bb = {
    "A#2 04 .. ...", "", "", "A#2 04 .. ...",
    "", "", "A#3 04 .. ...", "^^^ .. .. ...",
    "A#2 04 .. ...", "", "D-3 04 .. ...", "",
    "F-3 04 .. ...", "", "A-3 04 .. ...", "",
};
const Bar bass_f = {
    "F-3 04 .. ...", "", "", "F-3 04 .. ...",
    "", "", "F-4 04 .. ...", "^^^ .. .. ...",
    "F-3 04 .. ...", "", "A-3 04 .. ...", "",
    "C-4 04 .. ...", "", "A-3 04 .. ...", "",
};
// Ends on a slide up into the next bar's D (F: portamento up).
const Bar bass_c = {
    "C-3 04 .. ...", "", "", "C-3 04 .. ...",
    "", "", "C-4 04 .. ...", "^^^ .. .. ...",
    "C-3 04 .. ...", "", "E-3 04 .. ...", "",
    "G-3 04 .. ...", "", "C-3 04 .. F04", "--- .. .. F04",
};

// Pads: two voices over the bass, held for the bar.
const Bar pad_f4 = held("F-4 05 36 ..."), pad_e4 = held("E-4 05 36 ...");
const Bar pad_a4 = held("A-4 05 32 ..."), pad_as4 = held("A#4 05 32 ...");
const Bar pad_c5 = held("C-5 05 32 ..."), pad_g4 = held("G-4 05 32 ...");

// Lead: vibrato (H) on long notes, glides (G), call and answer from left
// and right of centre (S8x).
const Bar lead_dm = {
    "A-5 06 .. S85", "", "--- .. .. H43", "--- .. .. H43",
    "--- .. .. H43", "--- .. .. H43", "G-5 06 .. ...", "",
    "F-5 06 .. S8A", "", "E-5 06 .. ...", "",
    "F-5 06 .. ...", "", "G-5 .. .. G08", "--- .. .. G00",
};
const Bar lead_bb = {
    "F-5 06 .. S85", "", "--- .. .. H43", "--- .. .. H43",
    "--- .. .. H43", "--- .. .. H43", "D-5 06 .. ...", "",
    "F-5 06 .. S8A", "", "A#5 06 .. ...", "",
    "A-5 06 .. ...", "", "F-5 06 .. ...", "",
};
const Bar lead_f = {
    "C-6 06 .. S85", "", "--- .. .. H44", "--- .. .. H44",
    "--- .. .. H44", "--- .. .. H44", "A-5 06 .. ...", "",
    "F-5 .. .. G06", "--- .. .. G00", "--- .. .. G00", "--- .. .. G00",
    "A-5 06 .. S8A", "", "C-6 06 .. ...", "",
};
const Bar lead_c = {
    "E-6 06 .. S85", "", "", "",
    "C-6 06 .. ...", "", "G-5 06 .. ...", "",
    "E-5 06 .. S8A", "", "--- .. .. H43", "--- .. .. H43",
    "--- .. .. D02", "--- .. .. D02", "--- .. .. D02", "--- .. .. D02",
};

// The ending: tempo 120, then speed 7 at tempo 100; everything fades (D0y)
// or sinks (E: portamento down). A break (C48) leads into it.
const Bar end_hats = {
    "C-5 03 .. S87", "", "", "",
    "", "", "", "",
    "C-5 03 16 A07", "", "", "",
    "", "", "", "",
};
const Bar end_lead = {
    "D-6 06 .. S87", "", "--- .. .. H43", "--- .. .. H43",
    "--- .. .. H43", "--- .. .. H43", "--- .. .. H43", "--- .. .. H43",
    "--- .. .. D01", "--- .. .. D01", "--- .. .. D01", "--- .. .. D01",
    "--- .. .. D01", "--- .. .. D01", "--- .. .. D01", "--- .. .. D01",
};
const Bar end_drums = {
    "C-4 01 .. T78", "", "", "",
    "C-4 02 .. ...", "", "", "",
    "C-4 01 .. T64", "", "", "",
    "", "", "", "",
};
const Bar end_bass = {
    "D-3 04 .. ...", "", "", "",
    "", "", "", "",
    "--- .. .. E02", "--- .. .. E02", "--- .. .. E02", "--- .. .. E02",
    "--- .. .. E02", "--- .. .. E02", "^^^ .. .. ...", "",
};
const Bar end_pad_low = {
    "F-4 05 36 ...", "", "", "",
    "", "", "", "",
    "--- .. .. D02", "--- .. .. D02", "--- .. .. D02", "--- .. .. D02",
    "--- .. .. D02", "--- .. .. D02", "--- .. .. D02", "--- .. .. D02",
};
const Bar end_pad_high = {
    "A-4 05 32 ...", "", "", "",
    "", "", "", "",
    "--- .. .. D02", "--- .. .. D02", "--- .. .. D02", "--- .. .. D02",
    "--- .. .. D02", "--- .. .. D02", "--- .. .. D02", "--- .. .. D02",
};

}  // namespace

Song s3m_song()
{
    Song song;
    song.name = "Plinkar demo in D";
    song.channels = 6;
    song.speed = 6;
    song.tempo = 140;
    song.panning = {0x30, 0x50, 0x70, 0x80, 0xA0, 0xC0};

    Sample kick = make_kick(), snare = make_snare(), hat = make_hihat();
    kick.middle_c_rate = snare.middle_c_rate = DOUBLE_RATE;
    song.samples = {kick, snare, hat, make_plucked_bass(), make_pad(DOUBLE_RATE, true), make_lead()};

    Pattern start = compose(S3M, {
        {&hats, &hats, &hats, &hats},
        {&REST, &REST, &REST, &REST},
        {&kick_snare, &kick_snare, &kick_snare, &snare_roll},
        {&bass_dm, &bass_bb, &bass_f, &bass_c},
        {&pad_f4, &pad_f4, &pad_f4, &pad_e4},
        {&pad_a4, &pad_as4, &pad_c5, &pad_g4},
    });
    // Speed and tempo set again by command (A, T), as the song wants them.
    put(start, S3M, 0, 1, "--- .. .. A06");
    put(start, S3M, 1, 1, "--- .. .. T8C");
    song.patterns.push_back(start);
    song.patterns.push_back(compose(S3M, {
        {&hats, &hats, &hats, &hats},
        {&lead_dm, &lead_bb, &lead_f, &lead_c},
        {&kick_snare, &kick_snare, &kick_snare, &snare_roll},
        {&bass_dm, &bass_bb, &bass_f, &bass_c},
        {&pad_f4, &pad_f4, &pad_f4, &pad_e4},
        {&pad_a4, &pad_as4, &pad_c5, &pad_g4},
    }));
    put(song.patterns.back(), S3M, ROWS - 1, 4, "--- .. .. C48");
    song.patterns.push_back(compose(S3M, {
        {&REST, &REST, &REST, &end_hats},
        {&REST, &REST, &REST, &end_lead},
        {&REST, &REST, &REST, &end_drums},
        {&REST, &REST, &REST, &end_bass},
        {&REST, &REST, &REST, &end_pad_low},
        {&REST, &REST, &REST, &end_pad_high},
    }));
    song.order = {0, 1, 2};
    return song;
}

}  // namespace demo

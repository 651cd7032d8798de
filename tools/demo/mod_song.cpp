// "Plinkar demo": a 4-channel tune in A minor over Am F C G, one chord per
// bar of 16 rows.
//
// Channels: 1 drums (kick, snare, hat on one channel), 2 plucked bass,
// 3 chords as arpeggios, 4 lead. Drums play at C-5 (they are rendered at
// twice the middle-C rate); the bass sounds an octave below its notes.
//
// Length at speed 6, tempo 125 (a tick is 2.5 s / 125 = 20 ms, a row 120 ms):
// patterns 0, 1 and 2 are 3 x 64 rows x 6 ticks = 23.04 s; the outro breaks
// after 32 rows: 16 rows at speed 6 (1.92 s), 8 at speed 8 (1.28 s) and 8 at
// speed 10 (1.60 s). In all 27.84 s, and the break behind the last position
// ends the song.
#include "tools/demo/demo_songs.h"

namespace demo {
namespace {

constexpr Notation PT = Notation::Protracker;

// Instruments: 01 kick, 02 snare, 03 hat, 04 bass, 05 chord pulse, 06 lead.

// -------------------------------------------------------------- drums
// Closed hats are the open hat cut after two ticks (EC2).
const Bar beat = {
    "C-5 01 ...", "", "C-5 03 EC2", "",
    "C-5 02 ...", "", "C-5 03 EC2", "",
    "C-5 01 ...", "", "C-5 03 EC2", "C-5 01 ...",
    "C-5 02 ...", "", "C-5 03 EC2", "C-5 03 C18",
};
// Ends the pattern with a snare roll: retriggered every 3, then 2 ticks.
const Bar fill = {
    "C-5 01 ...", "", "C-5 03 EC2", "",
    "C-5 02 ...", "", "C-5 03 EC2", "",
    "C-5 01 ...", "", "C-5 02 C20", "C-5 02 C28",
    "C-5 02 E93", "--- .. E93", "C-5 02 E92", "--- .. E92",
};
// The outro slows down: speed 8, then 10, and breaks out of the song.
const Bar outro_end = {
    "C-5 01 F08", "", "", "",
    "C-5 02 ...", "", "", "",
    "C-5 01 F0A", "", "", "",
    "C-5 02 C30", "", "", "--- .. D00",
};

// -------------------------------------------------------------- bass
// Root, root an octave up cut short (EC2 on the next row), root again.
const Bar bass_am = {
    "A-3 04 ...", "", "A-4 04 ...", "--- .. EC2",
    "A-3 04 ...", "", "A-3 04 ...", "",
    "A-3 04 ...", "", "A-4 04 ...", "--- .. EC2",
    "A-3 04 ...", "", "E-3 04 ...", "",
};
const Bar bass_f = {
    "F-3 04 ...", "", "F-4 04 ...", "--- .. EC2",
    "F-3 04 ...", "", "F-3 04 ...", "",
    "F-3 04 ...", "", "F-4 04 ...", "--- .. EC2",
    "F-3 04 ...", "", "C-4 04 ...", "",
};
const Bar bass_c = {
    "C-4 04 ...", "", "C-5 04 ...", "--- .. EC2",
    "C-4 04 ...", "", "C-4 04 ...", "",
    "C-4 04 ...", "", "C-5 04 ...", "--- .. EC2",
    "C-4 04 ...", "", "G-3 04 ...", "",
};
// Slides up from G towards the next bar's A (1xx).
const Bar bass_g = {
    "G-3 04 ...", "", "G-4 04 ...", "--- .. EC2",
    "G-3 04 ...", "", "G-3 04 ...", "",
    "G-3 04 ...", "", "G-4 04 ...", "--- .. EC2",
    "G-3 04 ...", "", "G-3 04 106", "--- .. 106",
};
// Last notes: the root sinks away (2xx) and is cut.
const Bar bass_outro = {
    "A-3 04 ...", "", "A-4 04 ...", "--- .. EC2",
    "F-3 04 ...", "", "F-4 04 ...", "--- .. EC2",
    "G-3 04 ...", "", "G-4 04 ...", "--- .. EC2",
    "A-3 04 ...", "", "", "",
};
const Bar bass_last = {
    "A-3 04 ...", "", "", "",
    "", "", "", "",
    "A-3 04 ...", "--- .. 201", "--- .. 201", "--- .. 201",
    "--- .. 201", "--- .. 201", "--- .. EC3", "",
};

// -------------------------------------------------------------- chords
// Arpeggios (0xy) on every row; restruck on rows 0, 6 and 10.
const Bar chord_am = {
    "A-4 05 037", "--- .. 037", "--- .. 037", "--- .. 037",
    "--- .. 037", "--- .. 037", "A-4 05 037", "--- .. 037",
    "--- .. 037", "--- .. 037", "A-4 05 037", "--- .. 037",
    "--- .. 037", "--- .. 037", "--- .. 037", "--- .. 037",
};
const Bar chord_f = {
    "F-4 05 047", "--- .. 047", "--- .. 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "F-4 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "F-4 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "--- .. 047", "--- .. 047",
};
const Bar chord_c = {
    "C-5 05 047", "--- .. 047", "--- .. 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "C-5 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "C-5 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "--- .. 047", "--- .. 047",
};
const Bar chord_g = {
    "G-4 05 047", "--- .. 047", "--- .. 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "G-4 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "G-4 05 047", "--- .. 047",
    "--- .. 047", "--- .. 047", "--- .. 047", "--- .. 047",
};
const Bar chord_outro = {
    "A-4 05 037", "--- .. 037", "--- .. 037", "--- .. 037",
    "F-4 05 047", "--- .. 047", "--- .. 047", "--- .. 047",
    "G-4 05 047", "--- .. 047", "--- .. 047", "--- .. 047",
    "A-4 05 037", "--- .. 037", "--- .. 037", "--- .. 037",
};
// The last chord rings, then fades (A01).
const Bar chord_last = {
    "A-4 05 037", "--- .. 037", "--- .. 037", "--- .. 037",
    "--- .. 037", "--- .. 037", "--- .. 037", "--- .. 037",
    "--- .. A01", "--- .. A01", "--- .. A01", "--- .. A01",
    "--- .. A01", "--- .. A01", "--- .. A01", "--- .. A01",
};

// -------------------------------------------------------------- lead
// Long notes get vibrato (4xy), phrase ends fade (Axy), and some notes glide
// into the next with tone portamento (3xx: a note without instrument).
const Bar lead_a1 = {
    "E-5 06 ...", "", "--- .. 443", "--- .. 443",
    "--- .. 443", "--- .. 443", "D-5 06 ...", "",
    "C-5 06 ...", "", "", "",
    "D-5 06 ...", "", "E-5 06 ...", "",
};
const Bar lead_a2 = {
    "A-5 06 ...", "", "--- .. 443", "--- .. 443",
    "--- .. 443", "--- .. 443", "--- .. 443", "--- .. 443",
    "G-5 06 ...", "", "F-5 06 ...", "",
    "E-5 06 ...", "--- .. A02", "C-5 06 ...", "",
};
const Bar lead_a3 = {
    "E-5 06 ...", "", "G-5 .. 308", "--- .. 300",
    "--- .. 443", "--- .. 443", "--- .. 443", "--- .. 443",
    "G-5 06 ...", "", "E-5 06 ...", "",
    "D-5 06 ...", "", "C-5 06 ...", "",
};
const Bar lead_a4 = {
    "D-5 06 ...", "", "", "",
    "B-4 06 ...", "", "D-5 06 ...", "",
    "G-5 06 ...", "--- .. 443", "--- .. 443", "--- .. 443",
    "--- .. A03", "--- .. A03", "--- .. A03", "--- .. A03",
};
// Section B answers itself from both sides: E8x moves the lead between
// left-of-centre and right-of-centre every half bar.
const Bar lead_b1 = {
    "A-5 06 E84", "", "--- .. 443", "--- .. 443",
    "G-5 06 ...", "", "E-5 06 ...", "",
    "A-5 06 E8B", "", "B-5 06 ...", "",
    "A-5 06 ...", "", "G-5 06 ...", "",
};
const Bar lead_b2 = {
    "F-5 06 E84", "", "A-5 .. 306", "--- .. 300",
    "--- .. 300", "--- .. 300", "--- .. 442", "--- .. 442",
    "C-5 06 E8B", "", "F-5 06 ...", "",
    "A-5 06 ...", "--- .. 443", "--- .. 443", "--- .. 443",
};
const Bar lead_b3 = {
    "G-5 06 E84", "", "E-5 06 ...", "",
    "G-5 06 ...", "", "C-5 06 ...", "",
    "E-5 06 E8B", "", "D-5 06 ...", "",
    "E-5 06 ...", "", "G-5 06 ...", "",
};
const Bar lead_b4 = {
    "B-5 06 E84", "", "--- .. 443", "--- .. 443",
    "A-5 06 ...", "", "G-5 06 ...", "",
    "D-5 06 E8B", "", "--- .. 443", "--- .. 443",
    "B-4 06 ...", "", "D-5 06 ...", "",
};
// Back to the middle-left (8xx) for the close; the last A fades out.
const Bar lead_outro = {
    "A-5 06 840", "", "--- .. 443", "--- .. 443",
    "--- .. 443", "--- .. 443", "--- .. 443", "--- .. 443",
    "G-5 06 ...", "", "E-5 06 ...", "",
    "D-5 06 ...", "", "E-5 06 ...", "",
};
const Bar lead_last = {
    "A-4 06 ...", "", "--- .. 442", "--- .. 442",
    "--- .. 442", "--- .. 442", "--- .. 442", "--- .. 442",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
    "--- .. A02", "--- .. A02", "--- .. A02", "--- .. A02",
};

Pattern intro()
{
    Pattern p = compose(PT, {
        {&beat, &beat, &beat, &fill},
        {&bass_am, &bass_f, &bass_c, &bass_g},
        {&chord_am, &chord_f, &chord_c, &chord_g},
        {&REST, &REST, &REST, &REST},
    });
    // Speed and tempo as the song wants them, whatever a player starts at,
    // and each channel's place in the stereo field (8xx).
    put(p, PT, 0, 0, "--- .. F06");
    put(p, PT, 0, 1, "--- .. 8A0");
    put(p, PT, 0, 2, "--- .. 8C0");
    put(p, PT, 0, 3, "--- .. F7D");
    put(p, PT, 1, 0, "--- .. 870");
    put(p, PT, 1, 3, "--- .. 840");
    return p;
}

}  // namespace

Song mod_song()
{
    Song song;
    song.name = "Plinkar demo";
    song.channels = 4;
    song.samples = {make_kick(), make_snare(), make_hihat(), make_plucked_bass(), make_chord_pulse(), make_lead()};
    song.patterns.push_back(intro());
    song.patterns.push_back(compose(PT, {
        {&beat, &beat, &beat, &fill},
        {&bass_am, &bass_f, &bass_c, &bass_g},
        {&chord_am, &chord_f, &chord_c, &chord_g},
        {&lead_a1, &lead_a2, &lead_a3, &lead_a4},
    }));
    song.patterns.push_back(compose(PT, {
        {&beat, &beat, &beat, &fill},
        {&bass_am, &bass_f, &bass_c, &bass_g},
        {&chord_am, &chord_f, &chord_c, &chord_g},
        {&lead_b1, &lead_b2, &lead_b3, &lead_b4},
    }));
    song.patterns.push_back(compose(PT, {
        {&beat, &outro_end, &REST, &REST},
        {&bass_outro, &bass_last, &REST, &REST},
        {&chord_outro, &chord_last, &REST, &REST},
        {&lead_outro, &lead_last, &REST, &REST},
    }));
    song.order = {0, 1, 2, 3};
    return song;
}

}  // namespace demo

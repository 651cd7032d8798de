// The card's voices in view: one row per voice the chip runs, drawn from its
// registers as the engine reports them (web/card_view.h): the note and rate
// the voice plays at, its volume and balance, and where its position stands
// between its loop's start and end.
'use strict';

const VoiceView = (() => {
    // Voice control bits (the chip's register 0x00).
    const VOICE_STOPPED = 0x01;
    const VOICE_STOP = 0x02;
    const VOICE_16BIT = 0x04;
    const VOICE_LOOP = 0x08;
    const VOICE_BIDIRECTIONAL = 0x10;
    const VOICE_BACKWARD = 0x40;

    // The frequency register's step: 1024 is one sample per output frame.
    const STEP_ONE = 1024;
    // Addresses and the position are 20.9 fixed point.
    const FRACTION_ONE = 512;
    // Volume: 12 bits, 4095 full level, each 256 steps halve the amplitude.
    const VOLUME_FULL = 4095;
    const VOLUME_OCTAVE = 256;
    const DB_PER_HALVING = 20 * Math.log10(2);
    // The volume bar spans this many decibels below full level.
    const VOLUME_BAR_DB = 48;
    const BALANCE_RIGHT = 15;
    // The balance and loop bars' width in the page's style (index.html).
    const BAR_EM = 6;
    // A voice this far below full level or stopped is drawn as silent.
    const SILENT_DB = -60;

    // Notes as the player numbers them: C of octave 4 plays a sample at its
    // own rate, 8363 Hz for an untuned MOD or S3M sample.
    const C4_RATE = 8363;
    const C4_NOTE = 48;
    const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
    const LOWEST_NAMED_HZ = 20;

    function playbackHz(voice, outputRate) {
        return voice.frequency / STEP_ONE * outputRate;
    }

    // "C#5" and the cents off it, for a sample tuned to C4 at 8363 Hz.
    function noteOf(hz) {
        if (!(hz >= LOWEST_NAMED_HZ))
            return {name: '---', cents: 0};
        const semitones = C4_NOTE + 12 * Math.log2(hz / C4_RATE);
        const note = Math.round(semitones);
        if (note < 0 || note > 119)
            return {name: '---', cents: 0};
        return {name: NOTE_NAMES[note % 12] + Math.floor(note / 12), cents: Math.round((semitones - note) * 100)};
    }

    function volumeDb(volume) {
        return (volume - VOLUME_FULL) / VOLUME_OCTAVE * DB_PER_HALVING;
    }

    function isStopped(voice) {
        return (voice.control & (VOICE_STOPPED | VOICE_STOP)) !== 0;
    }

    function isSilent(voice) {
        return isStopped(voice) || volumeDb(voice.volume) < SILENT_DB;
    }

    // Where the position stands between loop start (0) and loop end (1);
    // `before` when it has not reached the loop's start yet (the sample's
    // first part, ahead of a loop that starts later).
    function loopPlace(voice) {
        const span = voice.loopEnd - voice.loopStart;
        if (span <= 0)
            return {fraction: 0, before: false};
        if (voice.position < voice.loopStart)
            return {fraction: 0, before: true};
        return {fraction: Math.min(1, (voice.position - voice.loopStart) / span), before: false};
    }

    function loopMode(voice) {
        if ((voice.control & VOICE_LOOP) === 0)
            return 'once';
        return (voice.control & VOICE_BIDIRECTIONAL) !== 0 ? 'ping-pong' : 'loop';
    }

    // What a row shows, as text and fractions (the tests read these too).
    function describe(voice, outputRate) {
        const hz = playbackHz(voice, outputRate);
        const note = noteOf(hz);
        const db = volumeDb(voice.volume);
        const place = loopPlace(voice);
        const frames = (value) => Math.floor(value / FRACTION_ONE);
        return {
            note: note.name,
            cents: note.cents,
            hz: Math.round(hz),
            db,
            volumeFraction: Math.max(0, Math.min(1, 1 + db / VOLUME_BAR_DB)),
            balance: voice.balance,
            balanceFraction: voice.balance / BALANCE_RIGHT,
            loopFraction: place.fraction,
            beforeLoop: place.before,
            mode: loopMode(voice),
            backward: (voice.control & VOICE_BACKWARD) !== 0,
            bits: (voice.control & VOICE_16BIT) !== 0 ? 16 : 8,
            position: frames(voice.position),
            loopStart: frames(voice.loopStart),
            loopEnd: frames(voice.loopEnd),
            stopped: isStopped(voice),
            silent: isSilent(voice),
        };
    }

    function cell(row, className) {
        const element = document.createElement('td');
        element.className = className;
        row.appendChild(element);
        return element;
    }

    function bar(parent, className) {
        const track = document.createElement('div');
        track.className = 'track ' + className;
        const fill = document.createElement('div');
        fill.className = 'fill';
        track.appendChild(fill);
        parent.appendChild(track);
        return fill;
    }

    // Sets a text or a mark's place only when it changes (most stay as they
    // are from one frame to the next), remembered here rather than read
    // back from the page.
    function setText(element, text) {
        if (element.shownText !== text) {
            element.shownText = text;
            element.textContent = text;
        }
    }

    function setTransform(element, transform) {
        if (element.shownTransform !== transform) {
            element.shownTransform = transform;
            element.style.transform = transform;
        }
    }

    class View {
        constructor(body) {
            this.body = body;
            this.rows = [];
        }

        row(index) {
            while (this.rows.length <= index) {
                const tr = document.createElement('tr');
                const number = cell(tr, 'number');
                number.textContent = String(this.rows.length + 1);
                const row = {tr, note: cell(tr, 'note'), hz: cell(tr, 'hz'), volume: cell(tr, 'volume'),
                    balance: cell(tr, 'balance'), loop: cell(tr, 'loop'), mode: cell(tr, 'mode')};
                row.volumeFill = bar(row.volume, 'volume-bar');
                row.volumeText = document.createElement('span');
                row.volume.appendChild(row.volumeText);
                row.balanceMark = bar(row.balance, 'balance-bar');
                row.loopMark = bar(row.loop, 'loop-bar');
                row.loopText = document.createElement('span');
                row.loop.appendChild(row.loopText);
                this.rows.push(row);
            }
            return this.rows[index];
        }

        // Draws the voices of `status` (null: none); returns how many sound.
        draw(status) {
            const voices = status ? status.voices : [];
            let sounding = 0;
            for (let i = 0; i < voices.length; ++i) {
                const row = this.row(i);
                if (row.tr.parentNode !== this.body)
                    this.body.appendChild(row.tr);
                const shown = describe(voices[i], status.outputRate);
                if (!shown.silent)
                    ++sounding;
                if (row.silent !== shown.silent) {
                    row.silent = shown.silent;
                    row.tr.classList.toggle('silent', shown.silent);
                }
                setTransform(row.volumeFill, `scaleX(${shown.volumeFraction.toFixed(3)})`);
                setTransform(row.balanceMark, `translateX(${(shown.balanceFraction * BAR_EM).toFixed(2)}em)`);
                setTransform(row.loopMark, `translateX(${(shown.loopFraction * BAR_EM).toFixed(2)}em)`);
                if (row.before !== shown.beforeLoop) {
                    row.before = shown.beforeLoop;
                    row.loopMark.classList.toggle('before', shown.beforeLoop);
                }
                setText(row.note, shown.stopped ? '' : shown.note);
                setText(row.hz, shown.stopped ? 'stopped' : shown.hz + ' Hz');
                setText(row.volumeText, shown.db.toFixed(1) + ' dB');
                setText(row.loopText, shown.beforeLoop ? 'before loop' : (shown.loopFraction * 100).toFixed(0) + '%');
                setText(row.mode, shown.bits + '-bit ' + shown.mode + (shown.backward ? ' \u25c0' : ''));
            }
            for (let i = voices.length; i < this.rows.length; ++i) {
                if (this.rows[i].tr.parentNode === this.body)
                    this.body.removeChild(this.rows[i].tr);
            }
            return sounding;
        }
    }

    return {View, describe, noteOf, volumeDb};
})();

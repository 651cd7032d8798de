// The live output's AudioWorklet: plays the blocks of frames the engine's
// worker sends over the link port (a MessagePort handed to it through its
// node's port as {link, number}), and tells the worker and the page (with
// the link's number) how far it has played, so the program runs only as
// far ahead of the listener as it should and the page shows what is heard.
//
// It starts once it holds START_FRAMES (or the song has ended), so that the
// worker's first steps, taken while the page is busy starting it, cost no
// sound. A pause holds the frames where they are, as the host's audio
// device does: the song stops where it is heard and goes on from there.
// A render quantum that finds too few frames while the song plays (not
// paused, not ended) counts as an underrun: it plays silence for what is
// missing, and the worklet gathers START_FRAMES again before it goes on.
'use strict';

// The worker hears how far the worklet has played every this many quanta
// (128 frames each: 23 ms at 44.1 kHz).
const REPORT_QUANTA = 8;
// About 93 ms at 44.1 kHz; the program keeps up to 180 ms ahead.
const START_FRAMES = 4096;

class PlinkarOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.link = null;
        this.linkNumber = 0;
        this.begin();
        // Each program plays over a link of its own, from its start.
        this.port.onmessage = (event) => {
            if (event.data.link) {
                if (this.link)
                    this.link.close();
                this.begin();
                this.link = event.data.link;
                this.linkNumber = event.data.number;
                this.link.onmessage = (message) => this.take(message.data);
            }
        };
    }

    begin() {
        this.blocks = [];
        this.offset = 0;  // frames of blocks[0] already played
        this.queued = 0;  // frames in blocks, less those played
        this.played = 0;
        this.underruns = 0;
        this.gathering = true;
        this.held = false;
        this.ended = false;
        this.endTold = false;
        this.quanta = 0;
    }

    take(message) {
        if (message.frames) {
            this.blocks.push(message.frames);
            this.queued += message.frames.length / 2;
        } else if (message.hold !== undefined) {
            this.held = message.hold;
        } else if (message.end) {
            this.ended = true;
        }
    }

    // Plays what the blocks hold into left and right from `i` on; returns
    // where it stopped.
    playInto(left, right, i) {
        while (i < left.length && this.blocks.length > 0) {
            const block = this.blocks[0];
            const frames = block.length / 2;
            const count = Math.min(frames - this.offset, left.length - i);
            for (let k = 0; k < count; ++k, ++i) {
                const at = 2 * (this.offset + k);
                left[i] = block[at] / 32768;
                right[i] = block[at + 1] / 32768;
            }
            this.offset += count;
            this.queued -= count;
            if (this.offset === frames) {
                this.blocks.shift();
                this.offset = 0;
            }
        }
        return i;
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        if (this.gathering && (this.queued >= START_FRAMES || this.ended))
            this.gathering = false;
        const i = this.held || this.gathering ? 0 : this.playInto(left, right, 0);
        this.played += i;
        if (i < left.length) {
            left.fill(0, i);
            if (right !== left)
                right.fill(0, i);
            if (!this.held && !this.gathering && !this.ended) {
                ++this.underruns;
                this.gathering = true;
            }
        }
        if (++this.quanta % REPORT_QUANTA === 0)
            this.report();
        return true;
    }

    report() {
        const progress = {played: this.played, underruns: this.underruns};
        if (this.link)
            this.link.postMessage(progress);
        const drained = this.ended && this.blocks.length === 0;
        if (!drained || !this.endTold)
            this.port.postMessage({...progress, drained, moving: !this.held && !this.gathering && !drained,
                link: this.linkNumber});
        this.endTold = drained;
    }
}

registerProcessor('plinkar-output', PlinkarOutput);

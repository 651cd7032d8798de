// The live output's AudioWorklet: plays the blocks of frames the engine's
// worker sends over the link port (a MessagePort handed to it through its
// node's port as {link}), and tells the worker how far it has played, so
// the program runs only as far ahead of the listener as it should. A render
// quantum that finds too few frames while the song plays (not paused, not
// ended) counts as an underrun; it plays silence for what is missing.
'use strict';

// The worker hears how far the worklet has played every this many quanta
// (128 frames each: 23 ms at 44.1 kHz).
const REPORT_QUANTA = 8;

class PlinkarOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.link = null;
        this.begin();
        // Each program plays over a link of its own, from its start.
        this.port.onmessage = (event) => {
            if (event.data.link) {
                if (this.link)
                    this.link.close();
                this.begin();
                this.link = event.data.link;
                this.link.onmessage = (message) => this.take(message.data);
            }
        };
    }

    begin() {
        this.blocks = [];
        this.offset = 0;  // frames of blocks[0] already played
        this.played = 0;
        this.underruns = 0;
        this.started = false;
        this.held = false;
        this.ended = false;
        this.endTold = false;
        this.quanta = 0;
    }

    take(message) {
        if (message.frames) {
            this.blocks.push(message.frames);
            this.started = true;
        } else if (message.hold !== undefined) {
            this.held = message.hold;
        } else if (message.end) {
            this.ended = true;
        }
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        let i = 0;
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
            if (this.offset === frames) {
                this.blocks.shift();
                this.offset = 0;
            }
        }
        this.played += i;
        if (i < left.length) {
            left.fill(0, i);
            if (right !== left)
                right.fill(0, i);
            if (this.started && !this.held && !this.ended)
                ++this.underruns;
        }
        if (++this.quanta % REPORT_QUANTA === 0 || i < left.length)
            this.report();
        return true;
    }

    report() {
        const progress = {played: this.played, underruns: this.underruns};
        if (this.link)
            this.link.postMessage(progress);
        const drained = this.ended && this.blocks.length === 0;
        if (!drained || !this.endTold)
            this.port.postMessage({...progress, drained});
        this.endTold = drained;
    }
}

registerProcessor('plinkar-output', PlinkarOutput);

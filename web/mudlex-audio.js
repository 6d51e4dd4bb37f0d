// The speaker's last step: a queue of the 48 kHz blocks the game renders, played at the audio
// context's rate by an AudioWorklet processor (or, where there is no AudioWorklet, by the page's
// ScriptProcessor: scripts/build-web puts this file at the head of the page's script for the
// queue alone).
"use strict";

// Blocks of 16-bit samples in the order they came, read out as floats at `rate` samples a
// second. A queue that runs dry gives silence and keeps its place, so a late block plays late
// but whole: every note keeps its length.
class SampleQueue {
    constructor(rate) {
        this.blocks = [];
        this.offset = 0; // next sample in blocks[0]
        this.step = 48000 / rate; // source samples per output sample
        this.frac = 1; // position between prev and cur, for a context at another rate
        this.prev = 0;
        this.cur = 0;
        this.captured = null; // when capturing: every block received
    }

    push(block) {
        this.blocks.push(block);
        if (this.captured) this.captured.push(block.slice());
    }

    // Keeps a copy of every block from now on.
    capture() {
        this.captured = [];
    }

    // All the samples received since capture(), in one array.
    takeCaptured() {
        const blocks = this.captured || [];
        let length = 0;
        for (const b of blocks) length += b.length;
        const all = new Int16Array(length);
        let at = 0;
        for (const b of blocks) {
            all.set(b, at);
            at += b.length;
        }
        return all;
    }

    // Samples waiting to be played.
    queued() {
        let n = -this.offset;
        for (const b of this.blocks) n += b.length;
        return n;
    }

    take() {
        while (this.blocks.length > 0 && this.offset >= this.blocks[0].length) {
            this.blocks.shift();
            this.offset = 0;
        }
        if (this.blocks.length === 0) return null;
        return this.blocks[0][this.offset++];
    }

    // Fills `out` with the next samples, -1 to 1.
    read(out) {
        if (this.step === 1) {
            for (let i = 0; i < out.length; i++) {
                const s = this.take();
                out[i] = s === null ? 0 : s / 32768;
            }
            return;
        }
        // Another rate: linear interpolation between neighbouring samples.
        for (let i = 0; i < out.length; i++) {
            while (this.frac >= 1) {
                const s = this.take();
                if (s === null) break;
                this.prev = this.cur;
                this.cur = s;
                this.frac -= 1;
            }
            if (this.frac >= 1) {
                out[i] = 0; // dry: wait here for the next block
                continue;
            }
            out[i] = (this.prev + (this.cur - this.prev) * this.frac) / 32768;
            this.frac += this.step;
        }
    }
}

if (typeof registerProcessor === "function") {
    class SpeakerProcessor extends AudioWorkletProcessor {
        constructor() {
            super();
            this.queue = new SampleQueue(sampleRate);
            this.port.onmessage = (e) => {
                const m = e.data;
                if (m instanceof Int16Array) {
                    this.queue.push(m);
                } else if (m.capture) {
                    this.queue.capture();
                } else if (m.report) {
                    const all = this.queue.takeCaptured();
                    this.port.postMessage({ captured: all }, [all.buffer]);
                }
            };
        }

        process(inputs, outputs) {
            const out = outputs[0] && outputs[0][0];
            if (out) this.queue.read(out);
            return true;
        }
    }
    registerProcessor("mudlex-speaker", SpeakerProcessor);
}

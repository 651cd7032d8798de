// The engine's worker: runs one Plinkar program (the host edition's command
// line, compiled to WebAssembly in plinkar-core.js) with the files the page
// hands over, and tells the page what it prints, how it stands and how it
// ended. One worker runs one program; the page starts a new one for the next.
//
// From the page: {type: 'run', args, files: [{name, bytes}], render,
//                 audio: {port, rate} | null, wasm: WebAssembly.Module | null}
//                {type: 'key', key}            a key pressed, as a byte
// To the page:   {type: 'text', stream: 'out' | 'err', text}
//                {type: 'status', values: Int32Array, emulatedNs}
//                {type: 'done', exitCode, wav: Uint8Array | null, runMs}
//                {type: 'failed', reason}
// To the audio port: {frames: Int16Array (interleaved stereo)}, {hold: bool},
//                {end: true}; from it: {played: frames, underruns}.
'use strict';

importScripts('plinkar-core.js');

// Where the page's files and the render live in the program's file system.
const MUSIC_FOLDER = '/music';
const RENDER_FILE = '/render/plinkar-render.wav';

let core = null;
let finished = false;
let runStartedMs = 0;  // when the program started, for its run time

// The program's console, one stream each: bytes as it writes them, posted
// as text at every line end, every status and at the end.
class ConsoleStream {
    constructor(name) {
        this.name = name;
        this.bytes = [];
        this.decoder = new TextDecoder('utf-8');
    }
    put(byte) {
        if (byte === null || byte === undefined)
            return;
        this.bytes.push(byte);
        if (byte === 10)
            this.flush();
    }
    flush() {
        if (this.bytes.length === 0)
            return;
        const text = this.decoder.decode(new Uint8Array(this.bytes), {stream: true});
        this.bytes = [];
        postMessage({type: 'text', stream: this.name, text});
    }
}

const consoleOut = new ConsoleStream('out');
const consoleErr = new ConsoleStream('err');

function flushConsole() {
    consoleOut.flush();
    consoleErr.flush();
}

function finish(exitCode, render) {
    if (finished)
        return;
    finished = true;
    flushConsole();
    let wav = null;
    if (render) {
        try {
            wav = core.FS.readFile(RENDER_FILE);
        } catch (missing) {
            wav = null;  // the program made no file (nothing played)
        }
    }
    const runMs = performance.now() - runStartedMs;
    postMessage({type: 'done', exitCode, wav, runMs}, wav ? [wav.buffer] : []);
}

function fail(reason) {
    if (finished)
        return;
    finished = true;
    flushConsole();
    postMessage({type: 'failed', reason: String(reason)});
}

// argv in the program's memory, as C's main receives it.
function argumentVector(args) {
    const pointers = core._malloc(4 * (args.length + 1));
    args.forEach((arg, i) => {
        const size = core.lengthBytesUTF8(arg) + 1;
        const text = core._malloc(size);
        core.stringToUTF8(arg, text, size);
        core.HEAPU32[(pointers >> 2) + i] = text;
    });
    core.HEAPU32[(pointers >> 2) + args.length] = 0;
    return pointers;
}

// The worklet's progress comes in while the program waits.
function linkAudio(settings, options) {
    if (!settings) {
        options.pageAudioRate = 0;
        options.pageAudioFrames = () => {};
        options.pageAudioHold = () => {};
        options.pageAudioEnd = () => {};
        return;
    }
    const port = settings.port;
    port.onmessage = (event) => {
        if (core && typeof event.data.played === 'number')
            core._plinkar_web_frames_played(event.data.played);
    };
    options.pageAudioRate = settings.rate;
    options.pageAudioFrames = (frames) => port.postMessage({frames}, [frames.buffer]);
    options.pageAudioHold = (held) => port.postMessage({hold: held !== 0});
    options.pageAudioEnd = () => port.postMessage({end: true});
}

async function run(message) {
    const render = message.render === true;
    const options = {
        noInitialRun: true,
        stdin: () => null,
        stdout: (byte) => consoleOut.put(byte),
        stderr: (byte) => consoleErr.put(byte),
        quit: (status, toThrow) => {
            finish(status, render);
            throw toThrow;
        },
        onAbort: (what) => fail(what),
        pageStatus: (values, emulatedNs) => {
            flushConsole();
            postMessage({type: 'status', values, emulatedNs}, [values.buffer]);
        },
    };
    if (message.wasm) {
        options.instantiateWasm = (imports, receive) => {
            WebAssembly.instantiate(message.wasm, imports).then((instance) => receive(instance, message.wasm));
            return {};
        };
    }
    linkAudio(message.audio, options);
    core = await PlinkarCore(options);
    core.FS.mkdir(MUSIC_FOLDER);
    core.FS.mkdir('/render');
    for (const file of message.files)
        core.FS.writeFile(MUSIC_FOLDER + '/' + file.name, new Uint8Array(file.bytes));
    core.FS.chdir(MUSIC_FOLDER);
    const args = ['plinkar'];
    if (render)
        args.push('--output=' + RENDER_FILE);
    args.push(...message.args);
    try {
        runStartedMs = performance.now();
        core._plinkar_web_run(args.length, argumentVector(args));
    } catch (thrown) {
        if (!(thrown instanceof core.ExitStatus) && !(thrown && thrown.name === 'ExitStatus'))
            fail(thrown);
    }
}

onmessage = (event) => {
    const message = event.data;
    if (message.type === 'run' && core === null) {
        run(message).catch(fail);
    } else if (message.type === 'key' && core !== null && !finished) {
        core._plinkar_web_press(message.key);
    }
};

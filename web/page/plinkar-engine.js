// The Plinkar engine for a page. The program runs in a worker of its own
// (engine-worker.js), with the same command line as the host edition:
//
//   Plinkar.render({files, args})  renders into a WAV file, as
//       `plinkar --output=FILE.wav ARGS... FILES...` does on the host, and
//       resolves to {exitCode, wav (Uint8Array, null when nothing played),
//       stdout, stderr, runMs (the program's run, the worker's start aside)}.
//   Plinkar.play({files, args, audio, onStatus, onText})  plays live, as
//       `plinkar ARGS... FILES...` does; returns a session with press(key),
//       quit() and `done` (a promise of {exitCode, stdout, stderr}).
//       `audio` is an output from Plinkar.openAudio(), or null to run in
//       real time without sound.
//   Plinkar.openAudio()  an AudioContext at 44.1 kHz with the engine's
//       AudioWorklet, which counts underruns.
//
// `files` are File objects (from a file input or a drop) or {name, bytes}
// (an ArrayBuffer or a typed array);
// `args` are the launcher's options and the system's switches (not
// --output, which the page decides). The file names follow `args`.
'use strict';

const Plinkar = (() => {
    const here = new URL('.', document.currentScript ? document.currentScript.src : location.href);
    const AUDIO_RATE = 44100;
    let compiledCore = null;

    // The engine's code, fetched and compiled once for all the workers.
    function compileCore() {
        if (compiledCore === null) {
            compiledCore = WebAssembly.compileStreaming(fetch(new URL('plinkar-core.wasm', here)))
                .catch(() => null);  // the worker then fetches it itself
        }
        return compiledCore;
    }

    // The files' bytes, copied to the worker (the page keeps its own).
    async function readFiles(files) {
        return Promise.all(files.map(async (file) => ({
            name: file.name,
            bytes: file instanceof Blob ? await file.arrayBuffer() : file.bytes,
        })));
    }

    function checkArguments(args) {
        for (const arg of args) {
            if (arg === '-o' || arg.startsWith('--output') || (arg.startsWith('-o') && !arg.startsWith('--')))
                throw new Error('the page chooses the output: leave out ' + arg);
        }
    }

    // The program's status as the worker reports it (web/page_link.h and
    // web/card_view.h lay the numbers out).
    const STATUS_FIELDS = 6;
    const CARD_HEAD_FIELDS = 2;
    const VOICE_FIELDS = 8;

    function decodeStatus(values, emulatedNs) {
        const status = {
            songPosition: values[0], patternRow: values[1], speed: values[2], tempo: values[3],
            songCount: values[4], held: values[5] !== 0, emulatedNs,
            activeVoices: 0, outputRate: 0, voices: [],
        };
        if (values.length >= STATUS_FIELDS + CARD_HEAD_FIELDS) {
            status.activeVoices = values[STATUS_FIELDS];
            status.outputRate = values[STATUS_FIELDS + 1];
            for (let at = STATUS_FIELDS + CARD_HEAD_FIELDS; at + VOICE_FIELDS <= values.length; at += VOICE_FIELDS) {
                status.voices.push({
                    control: values[at], volumeControl: values[at + 1], frequency: values[at + 2],
                    position: values[at + 3] >>> 0, loopStart: values[at + 4] >>> 0, loopEnd: values[at + 5] >>> 0,
                    volume: values[at + 6], balance: values[at + 7],
                });
            }
        }
        return status;
    }

    // One program in its worker.
    function start({files, args = [], render = false, audio = null, onStatus = null, onText = null}) {
        checkArguments(args);
        let worker;
        try {
            worker = new Worker(new URL('engine-worker.js', here));
        } catch (refused) {
            // Chromium starts no worker for a page opened from disk.
            throw new Error('the engine cannot start here (' + refused.message + '): serve the page\'s folder ' +
                'with a web server, or open it in a browser that lets pages from disk start workers');
        }
        const text = {out: '', err: ''};
        let link = null;
        let refuse = null;
        const done = new Promise((resolve, reject) => {
            refuse = reject;
            worker.onmessage = (event) => {
                const message = event.data;
                if (message.type === 'text') {
                    text[message.stream] += message.text;
                    if (onText)
                        onText(message.stream, message.text);
                } else if (message.type === 'status') {
                    if (onStatus)
                        onStatus(decodeStatus(message.values, message.emulatedNs));
                } else if (message.type === 'done' || message.type === 'failed') {
                    worker.terminate();
                    if (link)
                        link.close();
                    if (message.type === 'failed')
                        reject(new Error('the engine stopped: ' + message.reason));
                    else
                        resolve({exitCode: message.exitCode, wav: message.wav, stdout: text.out, stderr: text.err,
                            runMs: message.runMs});
                }
            };
            worker.onerror = (event) => {
                worker.terminate();
                reject(new Error('the engine could not start: ' + event.message));
            };
        });
        (async () => {
            const [wasm, loaded] = await Promise.all([compileCore(), readFiles(files)]);
            const names = loaded.map((file) => file.name);
            let audioSettings = null;
            const transfer = [];
            if (audio) {
                link = audio.link();
                audioSettings = {port: link.workerPort, rate: audio.context.sampleRate};
                transfer.push(link.workerPort);
            }
            worker.postMessage({type: 'run', args: [...args, ...names], files: loaded, render, audio: audioSettings, wasm},
                transfer);
        })().catch((error) => {
            worker.terminate();
            refuse(new Error('the engine could not start: ' + error.message));
        });
        return {
            done,
            press(key) {
                const code = typeof key === 'number' ? key : key.charCodeAt(0);
                worker.postMessage({type: 'key', key: code});
            },
            quit() {
                this.press(0x1B);
            },
        };
    }

    async function render({files, args = []}) {
        const result = await start({files, args, render: true}).done;
        return result;
    }

    function play(options) {
        return start({...options, render: false});
    }

    // The live output: the engine's worklet on an AudioContext. Each play
    // gets a link of its own (a MessageChannel between worker and worklet).
    async function openAudio() {
        const context = new AudioContext({sampleRate: AUDIO_RATE});
        await context.audioWorklet.addModule(new URL('audio-output-worklet.js', here));
        const node = new AudioWorkletNode(context, 'plinkar-output', {outputChannelCount: [2]});
        node.connect(context.destination);
        const output = {
            context, node, played: 0, underruns: 0, drained: false,
            link() {
                const channel = new MessageChannel();
                node.port.postMessage({link: channel.port1}, [channel.port1]);
                output.drained = false;
                return {workerPort: channel.port2, close: () => {}};
            },
        };
        node.port.onmessage = (event) => {
            output.played = event.data.played;
            output.underruns = event.data.underruns;
            output.drained = event.data.drained;
        };
        return output;
    }

    return {render, play, openAudio, decodeStatus};
})();

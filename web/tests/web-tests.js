#!/usr/bin/env node
// The web edition's tests, each in headless Chromium against the host
// edition built beside it:
//
//   web/tests/web-tests.js CASE
//
// with PLINKAR_BUILD_DIR (holding plinkar and web/site) and
// PLINKAR_SHARED_MODULES in the environment, and chrome-remote-interface
// on NODE_PATH. A case that cannot run here (no Chromium, no web build, no
// shared modules) says why and ends with SKIP_CODE.
'use strict';

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {findChromium, openPage} = require('./browser.js');

const SKIP_CODE = 77;

class Skip extends Error {}

function check(condition, what) {
    if (!condition)
        throw new Error(what);
}

function checkEqual(actual, expected, what) {
    if (actual !== expected)
        throw new Error(`${what}: got ${JSON.stringify(actual)}, the host gives ${JSON.stringify(expected)}`);
}

const build = path.resolve(process.env.PLINKAR_BUILD_DIR || 'build');
const site = path.join(build, 'web/site');
const plinkar = path.join(build, 'plinkar');

function sharedModules() {
    const folder = process.env.PLINKAR_SHARED_MODULES;
    if (!folder || !fs.existsSync(folder))
        throw new Skip(`the shared modules are not at ${folder}`);
    return path.resolve(folder);
}

function sha256(bytes) {
    return crypto.createHash('sha256').update(bytes).digest('hex');
}

// Console text without the status line's redraws, which a render draws
// as often as the wall clock allows.
function withoutStatusLines(text) {
    return text.replace(/\r[^\r\n]*/g, '');
}

// The host edition's file render of `names` (in `folder`), with `args`.
function renderOnHost(folder, names, args) {
    const output = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-host-')), 'render.wav');
    const env = {...process.env};
    delete env.ULTRASND;  // the card where the launcher puts it, as in the page
    const run = childProcess.spawnSync(plinkar, [`--output=${output}`, ...args, ...names],
        {cwd: folder, env, maxBuffer: 64 << 20});
    const wav = fs.existsSync(output) ? fs.readFileSync(output) : null;
    fs.rmSync(path.dirname(output), {recursive: true, force: true});
    return {
        exitCode: run.status, digest: wav ? sha256(wav) : null, size: wav ? wav.length : 0,
        stdout: withoutStatusLines(run.stdout.toString()), stderr: run.stderr.toString(),
    };
}

// The page's render of the same, the files fetched from `/files/`.
async function renderInPage(page, names, args) {
    const result = await page.run(async (names, args) => {
        const files = await Promise.all(names.map(async (name) => {
            // As a file input hands them over.
            const response = await fetch('/files/' + encodeURIComponent(name));
            return new File([await response.arrayBuffer()], name);
        }));
        const render = await Plinkar.render({files, args});
        const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
        const digest = render.wav ? hex(await crypto.subtle.digest('SHA-256', render.wav)) : null;
        return {exitCode: render.exitCode, digest, size: render.wav ? render.wav.length : 0,
            stdout: render.stdout, stderr: render.stderr};
    }, names, args);
    result.stdout = withoutStatusLines(result.stdout);
    return result;
}

async function compareRenders(page, folder, names, args) {
    const label = `${names.join(' ')} ${args.join(' ')}`;
    const host = renderOnHost(folder, names, args);
    const web = await renderInPage(page, names, args);
    checkEqual(web.exitCode, host.exitCode, `${label}: exit code`);
    checkEqual(web.stderr, host.stderr, `${label}: error stream`);
    checkEqual(web.stdout, host.stdout, `${label}: console text`);
    checkEqual(web.size, host.size, `${label}: WAV size`);
    checkEqual(web.digest, host.digest, `${label}: WAV bytes (SHA-256)`);
    console.log(`same as the host: ${label} (exit ${host.exitCode}, ${host.size} bytes)`);
}

async function withPage(folder, test) {
    if (!findChromium())
        throw new Skip('no Chromium (PLINKAR_CHROMIUM, or chromium on PATH)');
    if (!fs.existsSync(path.join(site, 'plinkar-core.wasm')))
        throw new Skip(`no web build in ${site}`);
    const page = await openPage(site, {'/files': folder});
    try {
        await test(page);
    } finally {
        await page.close();
    }
}

const cases = {
    // 10 s of a MOD and an S3M, and an MTM with switches and machine options.
    async 'render-matches-host'() {
        const folder = sharedModules();
        await withPage(folder, async (page) => {
            await compareRenders(page, folder, ['APATHY.MOD'], ['--time=10']);
            await compareRenders(page, folder, ['inside_out.s3m'], ['--time=10']);
            await compareRenders(page, folder, ['TEMPO.MTM'], ['/v', '60', '--dram=512', '--ems=none', '--time=5']);
            // The page's own form: a chosen file, options, Render and the download.
            const host = renderOnHost(folder, ['stereo.s3m'], ['--time=2']);
            const offered = await page.run(async () => {
                const bytes = await (await fetch('/files/stereo.s3m')).arrayBuffer();
                const chosen = new DataTransfer();
                chosen.items.add(new File([bytes], 'stereo.s3m'));
                document.getElementById('files').files = chosen.files;
                document.getElementById('args').value = '--time=2';
                const link = document.getElementById('download');
                document.getElementById('render').click();
                for (const started = performance.now(); link.hidden; await new Promise((r) => setTimeout(r, 20))) {
                    if (performance.now() - started > 20000)
                        throw new Error('no download offered: ' + document.getElementById('console').textContent);
                }
                const wav = await (await fetch(link.href)).arrayBuffer();
                const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', wav))]
                    .map((b) => b.toString(16).padStart(2, '0')).join('');
                return {name: link.download, digest};
            });
            checkEqual(offered.name, 'stereo.wav', 'the download\'s name');
            checkEqual(offered.digest, host.digest, 'the downloaded WAV (SHA-256)');
            console.log('the page offers the host\'s render of stereo.s3m as stereo.wav');
        });
    },

    // Files that do not load get the host's message and exit code, and the
    // list goes on with the next file.
    async 'corrupt-files'() {
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-corrupt-'));
        try {
            fs.writeFileSync(path.join(folder, 'text.mod'), 'not a module at all\n');
            fs.writeFileSync(path.join(folder, 'empty.s3m'), '');
            // A MOD cut short in its pattern data.
            const header = Buffer.alloc(1084);
            header.write('cut short', 0);
            header[950] = 1;
            header.write('M.K.', 1080);
            fs.writeFileSync(path.join(folder, 'cut.mod'), Buffer.concat([header, Buffer.alloc(100)]));
            let shared = null;
            try {
                shared = sharedModules();
                fs.copyFileSync(path.join(shared, 'stereo.s3m'), path.join(folder, 'stereo.s3m'));
            } catch (error) {
                if (!(error instanceof Skip))
                    throw error;
            }
            await withPage(folder, async (page) => {
                for (const name of ['text.mod', 'empty.s3m', 'cut.mod'])
                    await compareRenders(page, folder, [name], ['--time=2']);
                if (shared)
                    await compareRenders(page, folder, ['text.mod', 'stereo.s3m', 'cut.mod'], ['--time=2']);
            });
        } finally {
            fs.rmSync(folder, {recursive: true, force: true});
        }
    },

    // Every shared module rendered whole, and the damaged ones for at most
    // 10 s each, as the host renders them.
    async 'every-shared-module'() {
        const folder = sharedModules();
        const corrupt = path.join(folder, 'corrupt');
        await withPage(folder, async (page) => {
            for (const name of fs.readdirSync(folder).sort()) {
                if (fs.statSync(path.join(folder, name)).isFile() && name !== 'README.md')
                    await compareRenders(page, folder, [name], []);
            }
        });
        if (fs.existsSync(corrupt)) {
            await withPage(corrupt, async (page) => {
                for (const name of fs.readdirSync(corrupt).sort())
                    await compareRenders(page, corrupt, [name], ['--time=10']);
            });
        }
    },

    // Live play through the AudioWorklet: the song advances in real time,
    // the keys move it (+, a pause and Esc), the card's voices show.
    async 'live-play'() {
        const folder = sharedModules();
        await withPage(folder, async (page) => {
            const result = await page.run(async () => {
                const bytes = await (await fetch('/files/APATHY.MOD')).arrayBuffer();
                const audio = await Plinkar.openAudio();
                await audio.context.resume();
                let last = null;
                const session = Plinkar.play({files: [{name: 'APATHY.MOD', bytes}], args: [], audio,
                    onStatus: (status) => { last = status; }});
                const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
                const until = async (condition, what, ms = 5000) => {
                    for (const started = performance.now(); !condition(); await wait(10)) {
                        if (performance.now() - started > ms)
                            throw new Error('timed out waiting for ' + what + ': ' + JSON.stringify(last));
                    }
                };
                await until(() => last && last.patternRow > 0, 'the first rows');
                const first = {...last, wall: performance.now()};
                await wait(1500);
                const later = {...last, wall: performance.now()};
                session.press('+');
                await until(() => last.songPosition > later.songPosition, 'the next position');
                const moved = last.songPosition;
                session.press('p');
                await until(() => last.held, 'the pause');
                const heldNs = last.emulatedNs;
                await wait(400);
                const stillNs = last.emulatedNs;
                session.press('p');
                await until(() => !last.held && last.emulatedNs > stillNs, 'the end of the pause');
                session.press('\x1b');
                const end = await session.done;
                return {
                    emulatedMs: (later.emulatedNs - first.emulatedNs) / 1e6, wallMs: later.wall - first.wall,
                    rowsMoved: later.patternRow !== first.patternRow, positionBefore: later.songPosition, moved,
                    heldNs, stillNs, exitCode: end.exitCode, played: audio.played, underruns: audio.underruns,
                    activeVoices: later.activeVoices, voices: later.voices.length,
                    sounding: later.voices.filter((voice) => (voice.control & 0x03) === 0).length,
                };
            });
            console.log(JSON.stringify(result));
            check(result.rowsMoved, 'the rows did not move on');
            check(Math.abs(result.emulatedMs - result.wallMs) < 400,
                `the song ran ${result.emulatedMs.toFixed(0)} ms in ${result.wallMs.toFixed(0)} ms of the wall clock`);
            check(result.moved > result.positionBefore, '+ did not move the position');
            checkEqual(result.stillNs, result.heldNs, 'emulated time during the pause');
            checkEqual(result.exitCode, 0, 'exit code after Esc');
            check(result.played > 44100, `the worklet played ${result.played} frames`);
            checkEqual(result.voices, result.activeVoices, 'voices in view');
            check(result.activeVoices >= 14 && result.sounding > 0, 'no voice sounding in view');
            console.log(`live: ${result.played} frames played, ${result.underruns} underruns`);
        });
    },
};

async function main() {
    const name = process.argv[2];
    if (!cases[name]) {
        console.error(`usage: web-tests.js ${Object.keys(cases).join('|')}`);
        process.exit(2);
    }
    try {
        await cases[name]();
        console.log(`${name}: passed`);
    } catch (error) {
        if (error instanceof Skip) {
            console.log(`${name}: skipped: ${error.message}`);
            process.exit(SKIP_CODE);
        }
        console.error(`${name}: FAILED: ${error.stack || error}`);
        process.exit(1);
    }
}

main();

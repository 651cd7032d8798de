// The player page's tests (web-tests.js runs them): files chosen in its file
// input and dropped on it, played live through the AudioWorklet while the
// tests press its keys and buttons as a listener does (the DevTools
// protocol's input events) and read what the page shows.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {check, checkEqual, build, sharedModules, damagedModules, renderOnHost, withPage} = require('./test-support.js');
const {measureThreads} = require('./thread-load.js');
const {chooseFiles, dropFiles, click, pressKey, readPage, until, playing, sleep} = require('./page-driver.js');
const {widenModule} = require('./widened-modules.js');

// The page shows the song's time as the listener hears it, a status at a
// time; two readings 5 s apart may be off the wall clock by this much.
const TIME_TOLERANCE_MS = 400;

// A scratch folder for a test's files, gone afterwards.
async function withFolder(test) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-page-'));
    try {
        await test(folder);
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

function copyShared(folder, name) {
    fs.copyFileSync(path.join(sharedModules(), name), path.join(folder, name));
    return name;
}

// A MOD made for the view: C-2 (period 428: 8363 Hz, C-4 as the player
// numbers notes) on the first channel, a sample of 4000 bytes before its
// loop and 4000 in it, at full volume; the other channels stay silent.
function loopingModule(folder) {
    const SAMPLE_WORDS = 4000, LOOP_START_WORDS = 2000, LOOP_WORDS = 2000, C2_PERIOD = 428;
    const header = Buffer.alloc(1084);
    header.write('view test', 0);
    const sample = 20;  // the first sample's record
    header.writeUInt16BE(SAMPLE_WORDS, sample + 22);
    header[sample + 25] = 64;
    header.writeUInt16BE(LOOP_START_WORDS, sample + 26);
    header.writeUInt16BE(LOOP_WORDS, sample + 28);
    header[950] = 1;  // one position, pattern 0
    header[951] = 127;
    header.write('M.K.', 1080);
    const pattern = Buffer.alloc(64 * 4 * 4);
    pattern[0] = C2_PERIOD >> 8;
    pattern[1] = C2_PERIOD & 0xFF;
    pattern[2] = 1 << 4;  // sample 1
    const data = Buffer.alloc(SAMPLE_WORDS * 2);
    for (let i = 0; i < data.length; ++i)
        data[i] = (i & 32) ? 0x60 : 0xA0;  // a square wave
    fs.writeFileSync(path.join(folder, 'loop.mod'), Buffer.concat([header, pattern, data]));
    return 'loop.mod';
}

// Where the song stands, in one number that grows as it plays on.
const songPlace = (shown) => shown.position * 256 + shown.row;

// The seconds played of a time shown as "1:05/2:10".
function seconds(clock) {
    const [minutes, rest] = clock.split('/')[0].split(':');
    return Number(minutes) * 60 + Number(rest);
}

// One round of the song as plinkar-info measures it, "1:39", as the host's
// status line shows it (to the nearest second).
function roundOnHost(file) {
    const line = childProcess.execFileSync(path.join(build, 'plinkar-info'), [file]).toString();
    const seconds = Math.round(Number(/\tduration=([0-9.]+)/.exec(line)[1]));
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// ------------------------------------------------------------ the cases

module.exports = {
    // 5 s of a 32-channel song live: the status values move on in real time,
    // the song's length is the host's, 32 voices are in view at the page's
    // frame rate, and no underrun. Prints the
    // CPU share of the worklet's thread, the engine's worker and the page.
    async 'page-live'() {
        await withFolder(async (folder) => {
            const name = widenModule(sharedModules(), folder, 32);
            await withPage(folder, async (page) => {
                await chooseFiles(page, folder, [name]);
                await click(page, '#play');
                const first = await until(page, playing(name), 'the song to play');
                const load = measureThreads(page.browserGroup);
                await sleep(5000);
                const last = await page.run(readPage);
                const cpu = load.end();
                console.log(JSON.stringify({first, last}));
                const wallMs = last.wall - first.wall;
                check(Math.abs(last.songMs - first.songMs - wallMs) < TIME_TOLERANCE_MS,
                    `the song's time moved ${last.songMs - first.songMs} ms in ${wallMs.toFixed(0)} ms`);
                check(seconds(last.time) - seconds(first.time) >= 4, `the time shown went from ${first.time} to ${last.time}`);
                check(songPlace(last) > songPlace(first), `the song stood at ${first.position}/${first.row} and ` +
                    `${last.position}/${last.row}`);
                checkEqual(last.voices, 32, 'voices in view');
                check(last.sounding > 0, 'no voice sounding in view');
                const viewsPerSecond = (last.viewsDrawn - first.viewsDrawn) / (wallMs / 1000);
                check(viewsPerSecond >= 20, `the view was drawn ${viewsPerSecond.toFixed(1)} times a second`);
                checkEqual(last.time.split('/')[1], roundOnHost(path.join(folder, name)), 'the song\'s length shown');
                checkEqual(last.underruns, 0, 'underruns shown');
                const share = (kind) => (cpu[kind] * 100).toFixed(1) + ' %';
                console.log(`32 voices live for ${(wallMs / 1000).toFixed(1)} s: 0 underruns, the view drawn ` +
                    `${viewsPerSecond.toFixed(0)} times a second; CPU of one core: worklet ${share('worklet')}, ` +
                    `engine worker ${share('worker')}, page ${share('page')}`);
            });
        });
    },

    // The terminal's keys and the buttons, on a list of two: + and the next
    // position button move on, - back, p holds the song and its time, Space
    // plays the next file, Esc ends the run (also while the audio output
    // stands still); Play again and a file clicked in the list play from
    // there.
    async 'page-keys'() {
        await withFolder(async (folder) => {
            const names = [copyShared(folder, 'APATHY.MOD'), copyShared(folder, 'stereo.s3m')];
            await withPage(folder, async (page) => {
                await chooseFiles(page, folder, names);
                await click(page, '#play');
                const start = await until(page, playing('APATHY.MOD'), 'the first song to play');
                await pressKey(page, '+');
                const moved = await until(page, (shown) => shown.position > start.position, '+ to move the position');
                await pressKey(page, '-');
                const back = await until(page, (shown) => shown.position < moved.position, '- to move back');
                await click(page, '#next');
                await until(page, (shown) => shown.position > back.position, 'the next position button');
                await pressKey(page, 'p');
                const held = await until(page, (shown) => shown.state === 'paused', 'the pause');
                const heldPlayed = await page.run(() => PlinkarPage.output().played);
                await sleep(500);
                const still = await page.run(readPage);
                checkEqual(still.songMs, held.songMs, 'the song\'s time during the pause');
                checkEqual(still.time, held.time, 'the time shown during the pause');
                // The sound stops where it is heard, as the host's audio device holds it.
                checkEqual(await page.run(() => PlinkarPage.output().played), heldPlayed, 'frames played in the pause');
                await pressKey(page, 'p');
                await until(page, (shown) => shown.state === 'playing' && shown.songMs > held.songMs, 'the pause to end');
                await pressKey(page, ' ');
                const next = await until(page, playing('stereo.s3m'), 'Space to play the next file');
                checkEqual(next.entries.map((entry) => entry.state).join(' '), 'played playing', 'the list\'s states');
                await pressKey(page, 'Escape');
                await until(page, (shown) => shown.state === 'ended, exit code 0', 'Esc to end the run');
                // Play, and a file of the list clicked, while the list plays:
                // the new run replaces the other, which has no say in the
                // list any more.
                await click(page, '#play');
                await until(page, playing('APATHY.MOD'), 'the list to play again');
                await sleep(1000);
                const again = await page.run(readPage);
                await click(page, '#play');
                await until(page, (shown) => playing('APATHY.MOD')(shown) && shown.songMs < again.songMs,
                    'the list to start again');
                await sleep(1000);
                const restarted = await page.run(readPage);
                checkEqual(restarted.entries.map((entry) => entry.state).join(' '), 'playing waiting',
                    'the list\'s states after Play again');
                await click(page, '#playlist li:nth-child(2) .name');
                await until(page, playing('stereo.s3m'), 'the clicked file to play');
                await sleep(1000);
                const replaced = await page.run(readPage);
                checkEqual(replaced.entries.map((entry) => entry.state).join(' '), 'listed playing',
                    'the list\'s states after the run was replaced');
                checkEqual(replaced.state, 'playing', 'the state after the run was replaced');
                // Esc goes through while the audio output stands still.
                await page.run(() => PlinkarPage.output().context.suspend());
                await sleep(300);
                await pressKey(page, 'Escape');
                await until(page, (shown) => shown.state === 'ended, exit code 0', 'Esc to end the run without sound');
                console.log('+, -, the next position button, p, Space, Esc, Play again and a file clicked in the list did as they should');
            });
        });
    },

    // A list with files that do not load, chosen and dropped: each shows the
    // host's message beside it, the next file plays, and the run ends with
    // the host's exit code; a file dropped again plays under a name of its own.
    async 'page-damaged-files'() {
        await withFolder(async (folder) => {
            const [text, cut] = damagedModules(folder);
            const good = copyShared(folder, 'stereo.s3m');
            const names = [text, good, cut];
            const host = {
                list: renderOnHost(folder, names, []),
                [text]: renderOnHost(folder, [text], []).stderr.trim(),
                [cut]: renderOnHost(folder, [cut], []).stderr.trim(),
            };
            check(host[text] !== '' && host[cut] !== '', 'the host says nothing about the damaged files');
            await withPage(folder, async (page) => {
                await chooseFiles(page, folder, [text]);
                await dropFiles(page, folder, [good, cut]);
                const listed = await page.run(readPage);
                checkEqual(listed.entries.map((entry) => entry.name).join(' '), names.join(' '), 'the list');
                await click(page, '#play');
                const next = await until(page, playing(good), 'the file after the damaged one to play');
                checkEqual(next.entries[0].state, 'failed', `${text}'s state`);
                checkEqual(next.messages[0], host[text], `${text}'s message`);
                await pressKey(page, ' ');
                const end = await until(page, (shown) => shown.state.startsWith('ended'), 'the end of the list');
                checkEqual(end.entries.map((entry) => entry.state).join(' '), 'failed played failed', 'the list\'s states');
                checkEqual(end.messages[2], host[cut], `${cut}'s message`);
                checkEqual(end.state, `ended, exit code ${host.list.exitCode}`, 'the end of the run');
                // A second file of a name the list holds plays under a name of its own.
                await dropFiles(page, folder, [good]);
                await click(page, '#playlist li:nth-child(4) .name');
                await until(page, playing('stereo (2).s3m'), 'the second stereo.s3m to play');
                console.log(`the page shows ${JSON.stringify(host[text])} and ${JSON.stringify(host[cut])}, as the host ` +
                    `does, and goes on; exit code ${host.list.exitCode}`);
            });
        });
    },

    // The view of a voice that plays a known note on a known loop: its note
    // and rate, loud, 8-bit and looped, first ahead of its loop, then all
    // through it, while the other voices stay silent.
    async 'page-voice-view'() {
        await withFolder(async (folder) => {
            const name = loopingModule(folder);
            await withPage(folder, async (page) => {
                await chooseFiles(page, folder, [name]);
                await click(page, '#play');
                const shown = await until(page, playing(name), 'the song to play');
                checkEqual(shown.sounding, 1, 'voices sounding');
                // The first voice as the page draws it, frame by frame, for 1.5 s.
                const seen = await page.run(async () => {
                    const frames = [];
                    for (const started = performance.now(); performance.now() - started < 1500;) {
                        await new Promise((resolve) => requestAnimationFrame(resolve));
                        const status = PlinkarPage.shown();
                        frames.push(VoiceView.describe(status.voices[0], status.outputRate));
                    }
                    const row = document.querySelector('#voices tr');
                    return {frames, cells: [...row.cells].map((cell) => cell.textContent)};
                });
                const first = seen.frames[0];
                console.log(JSON.stringify({first, cells: seen.cells}));
                checkEqual(first.note, 'C-4', 'the note');
                check(Math.abs(first.hz - 8363) / 8363 < 0.01, `the rate is ${first.hz} Hz`);
                checkEqual(seen.cells[1], 'C-4', 'the note shown');
                checkEqual(seen.cells[2], `${first.hz} Hz`, 'the rate shown');
                checkEqual(`${first.bits}-bit ${first.mode}`, '8-bit loop', 'the data');
                check(!first.silent && first.db > -24, `the voice plays at ${first.db.toFixed(1)} dB`);
                const inLoop = seen.frames.filter((frame) => !frame.beforeLoop).map((frame) => frame.loopFraction);
                check(first.beforeLoop, 'the voice starts ahead of its loop');
                check(inLoop.length > 0 && Math.min(...inLoop) < 0.2 && Math.max(...inLoop) > 0.8,
                    `the position in the loop went from ${Math.min(...inLoop)} to ${Math.max(...inLoop)}`);
                console.log(`${seen.frames.length} frames: ${first.note} at ${first.hz} Hz, ahead of the loop, then ` +
                    `${inLoop.length} frames in it`);
            });
        });
    },

    // The page playing an S3M in its busier part (+ to position 3), the voices
    // in view, as a PNG for the README (build/web-tests/plinkar-page.png).
    async 'page-screenshot'() {
        await withFolder(async (folder) => {
            const name = copyShared(folder, 'inside_out.s3m');
            await withPage(folder, async (page) => {
                const width = 1000;
                await page.client.Emulation.setDeviceMetricsOverride({width, height: 800, deviceScaleFactor: 1,
                    mobile: false});
                await chooseFiles(page, folder, [name]);
                await click(page, '#play');
                let at = await until(page, playing(name), 'the song to play');
                while (at.position < 3) {
                    await pressKey(page, '+');
                    at = await until(page, (shown) => shown.position > at.position, 'the next position');
                }
                const shown = await until(page, (shown) => shown.sounding >= 7, 'seven voices sounding');
                checkEqual(shown.voices, 14, 'voices in view');
                await page.run(() => window.scrollTo(0, 0));
                const height = await page.run(() => document.documentElement.scrollHeight);
                const {data} = await page.client.Page.captureScreenshot({format: 'png', captureBeyondViewport: true,
                    clip: {x: 0, y: 0, width, height, scale: 1}});
                const png = Buffer.from(data, 'base64');
                checkEqual(png.subarray(1, 4).toString(), 'PNG', 'the screenshot\'s format');
                const file = path.join(build, 'web-tests', 'plinkar-page.png');
                fs.mkdirSync(path.dirname(file), {recursive: true});
                fs.writeFileSync(file, png);
                console.log(`${file}: ${width}x${height}, ${png.length} bytes, ${shown.sounding} of ${shown.voices} ` +
                    'voices sounding');
            });
        });
    },
};

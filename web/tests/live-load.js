#!/usr/bin/env node
// The player page's live play, measured: ZONE-2A.mod widened to 4, 16 and
// 32 channels (bench/widen-mod) played on the page in headless Chromium for
// SECONDS each, with the voices in view; prints the underruns the worklet
// counted and the share of one processor taken meanwhile by the worklet's
// process() calls (the thread time of their events in a DevTools trace), and
// by the audio worklet's thread, the engine's worker and the page's main
// thread (Linux's scheduler figures for Chromium's threads).
//
// Usage (after the web build; node finds chrome-remote-interface through
// NODE_PATH, e.g. build/web-tests/node_modules):
//   web/tests/live-load.js BUILD_DIR [SECONDS]
// BUILD_DIR holds web/site; SECONDS is 20 unless given.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {openPage} = require('./browser.js');
const {measureThreads} = require('./thread-load.js');
const {chooseFiles, click, readPage, until, playing, sleep} = require('./page-driver.js');
const {widenModule, SOURCE_MODULE} = require('./widened-modules.js');

const tree = path.resolve(__dirname, '../..');
const CHANNELS = [4, 16, 32];
// The trace event of one call of the worklet's process(), on its thread,
// and the categories that hold it.
const WORKLET_PROCESS_EVENT = 'AudioWorkletHandler::Process';
const TRACE_CATEGORIES = ['audio', 'webaudio', 'disabled-by-default-webaudio.audionode'];

// Traces Chromium's audio for `ms` with the DevTools protocol; resolves to
// the share of one core the worklet's process() calls took (their thread
// time over the wall time) and how many there were.
async function traceWorklet(page, ms) {
    const {Tracing} = page.client;
    const events = [];
    const listening = Tracing.dataCollected(({value}) => events.push(...value));
    const complete = new Promise((resolve) => Tracing.tracingComplete(resolve));
    await Tracing.start({traceConfig: {includedCategories: TRACE_CATEGORIES}, transferMode: 'ReportEvents'});
    const started = process.hrtime.bigint();
    await sleep(ms);
    await Tracing.end();
    const wallUs = Number(process.hrtime.bigint() - started) / 1000;
    await complete;
    listening();  // stops listening
    const calls = events.filter((event) => event.ph === 'X' && event.name === WORKLET_PROCESS_EVENT);
    const threadUs = calls.reduce((sum, event) => sum + (event.tdur || event.dur || 0), 0);
    return {share: threadUs / wallUs, calls: calls.length};
}

async function main() {
    const build = path.resolve(process.argv[2] || path.join(tree, 'build'));
    const seconds = Number(process.argv[3] || 20);
    const shared = process.env.PLINKAR_SHARED_MODULES || path.resolve(tree, '../shared/modules');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-load-'));
    const page = await openPage(path.join(build, 'web/site'), {});
    try {
        const cores = os.cpus();
        console.log(`Processor: ${cores[0] ? cores[0].model : 'unknown'}, ${cores.length} cores, load average ` +
            `${os.loadavg()[0].toFixed(1)}; ${seconds} s of ${SOURCE_MODULE} live per line`);
        console.log('Share of one core: the worklet\'s process() calls (DevTools trace), the audio worklet\'s thread, ' +
            'the engine\'s worker, the page\'s main thread (scheduler)');
        console.log('channels  voices  played s  underruns  process()    thread     worker       page');
        for (const channels of CHANNELS) {
            const name = widenModule(shared, folder, channels);
            await page.run(() => document.getElementById('clear').click());
            await chooseFiles(page, folder, [name]);
            await click(page, '#play');
            const first = await until(page, playing(name), 'the song to play');
            const load = measureThreads(page.browserGroup);
            const traced = await traceWorklet(page, seconds * 1000);
            const last = await page.run(readPage);
            const cpu = load.end();
            await page.run(() => PlinkarPage.press('\x1b'));
            await until(page, (shown) => shown.state.startsWith('ended'), 'the end of the run');
            const percent = (share) => `${(share * 100).toFixed(2)} %`.padStart(9);
            console.log(`${String(channels).padStart(8)}  ${String(last.voices).padStart(6)}  ` +
                `${((last.songMs - first.songMs) / 1000).toFixed(1).padStart(8)}  ${String(last.underruns).padStart(9)}  ` +
                `${percent(traced.share)}  ${percent(cpu.worklet)}  ${percent(cpu.worker)}  ${percent(cpu.page)}`);
        }
    } finally {
        await page.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

main().catch((error) => {
    console.error(String(error.stack || error));
    process.exit(1);
});

#!/usr/bin/env node
// The web edition's render speed: renders ZONE-2A.mod widened to 4, 16 and
// 32 channels (bench/widen-mod) in headless Chromium and with the host
// edition, and prints each as a multiple of real time, the page's against
// the host's, with the size of what the page loads.
//
// Usage (after both builds; node finds chrome-remote-interface through
// NODE_PATH, e.g. build/web-tests/node_modules):
//   web/tests/render-speed.js BUILD_DIR [SECONDS] [ROUNDS]
// BUILD_DIR holds plinkar and web/site (PLINKAR_WEB_SITE names another site); the song plays SECONDS (60) each
// time; the best of ROUNDS (3) counts, on page and host alike.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {openPage} = require('./browser.js');

const tree = path.resolve(__dirname, '../..');
const CHANNELS = [4, 16, 32];
const SOURCE_MODULE = 'ZONE-2A.mod';

function sharedModules() {
    return process.env.PLINKAR_SHARED_MODULES || path.resolve(tree, '../shared/modules');
}

function widenedModules(folder) {
    const source = path.join(sharedModules(), SOURCE_MODULE);
    const files = {};
    for (const channels of CHANNELS) {
        const file = path.join(folder, `zone${channels}.mod`);
        if (channels === 4)
            fs.copyFileSync(source, file);
        else
            childProcess.execFileSync(path.join(tree, 'bench/widen-mod'), [source, file, String(channels)]);
        files[channels] = path.basename(file);
    }
    return files;
}

function hostSeconds(plinkar, folder, name, seconds) {
    const output = path.join(folder, 'host.wav');
    const env = {...process.env};
    delete env.ULTRASND;  // the card at the launcher's default, as in the page
    const started = process.hrtime.bigint();
    childProcess.execFileSync(plinkar, [`--time=${seconds}`, `--output=${output}`, name],
        {cwd: folder, stdio: 'ignore', env});
    return Number(process.hrtime.bigint() - started) / 1e9;
}

// Rendered in the page: the program's run in its worker (as the host's is
// timed, from start to exit), and the whole call, from the page's request
// to the WAV in hand (the worker's start included).
async function pageSeconds(page, name, seconds) {
    return page.run(async (name, seconds) => {
        const bytes = await (await fetch('/bench/' + name)).arrayBuffer();
        const started = performance.now();
        const result = await Plinkar.render({files: [{name, bytes}], args: [`--time=${seconds}`]});
        if (result.exitCode !== 0 || !result.wav)
            throw new Error(`render of ${name} ended with ${result.exitCode}: ${result.stderr}`);
        return {run: result.runMs / 1000, call: (performance.now() - started) / 1000};
    }, name, seconds);
}

function loadSize(site) {
    const files = ['index.html', 'plinkar-engine.js', 'engine-worker.js', 'audio-output-worklet.js',
        'plinkar-core.js', 'plinkar-core.wasm'];
    return files.map((file) => [file, fs.statSync(path.join(site, file)).size]);
}

function processor() {
    const model = os.cpus()[0] ? os.cpus()[0].model : 'unknown';
    return `${model}, ${os.cpus().length} cores`;
}

async function main() {
    const build = path.resolve(process.argv[2] || path.join(tree, 'build'));
    const seconds = Number(process.argv[3] || 60);
    const rounds = Number(process.argv[4] || 3);
    const site = process.env.PLINKAR_WEB_SITE || path.join(build, 'web/site');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-speed-'));
    const modules = widenedModules(folder);
    const page = await openPage(site, {'/bench': folder});
    try {
        console.log(`Processor: ${processor()}; ${seconds} s of ${SOURCE_MODULE} per render, best of ${rounds}`);
        console.log('Multiples of real time: the page\'s run, the page\'s whole call (worker start included), ' +
            'the host\'s run');
        console.log('channels    page  page call    host  page / host');
        for (const channels of CHANNELS) {
            const best = {run: Infinity, call: Infinity, host: Infinity};
            for (let round = 0; round < rounds; ++round) {
                const timed = await pageSeconds(page, modules[channels], seconds);
                best.run = Math.min(best.run, timed.run);
                best.call = Math.min(best.call, timed.call);
                best.host = Math.min(best.host, hostSeconds(path.join(build, 'plinkar'), folder, modules[channels], seconds));
            }
            const speed = (time) => (seconds / time).toFixed(0);
            console.log(`${String(channels).padStart(8)}  ${speed(best.run).padStart(6)}  ${speed(best.call).padStart(9)}  ` +
                `${speed(best.host).padStart(6)}  ${(best.host / best.run).toFixed(2).padStart(11)}`);
        }
        const sizes = loadSize(site);
        const total = sizes.reduce((sum, [, size]) => sum + size, 0);
        console.log('What the page loads: ' + sizes.map(([file, size]) => `${file} ${size}`).join(', ') +
            `; ${total} bytes in all`);
    } finally {
        await page.close();
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

main().catch((error) => {
    console.error(String(error.stack || error));
    process.exit(1);
});

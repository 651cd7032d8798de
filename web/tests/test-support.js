// What the web edition's test cases share: their checks, the host edition's
// render to compare with, and a page in headless Chromium.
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
        throw new Error(`${what}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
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

// Files that do not load, written into `folder`: not a module, and a MOD
// cut short in its pattern data. Returns their names.
function damagedModules(folder) {
    fs.writeFileSync(path.join(folder, 'text.mod'), 'not a module at all\n');
    const header = Buffer.alloc(1084);
    header.write('cut short', 0);
    header[950] = 1;
    header.write('M.K.', 1080);
    fs.writeFileSync(path.join(folder, 'cut.mod'), Buffer.concat([header, Buffer.alloc(100)]));
    return ['text.mod', 'cut.mod'];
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

module.exports = {SKIP_CODE, Skip, check, checkEqual, build, site, plinkar, sharedModules, damagedModules, sha256,
    withoutStatusLines, renderOnHost, withPage};

// Headless Chromium for the web edition's tests and speed figures: a static
// server on the loopback for the built page (and for the files a test hands
// it), the system's Chromium started on a fresh profile, and the DevTools
// protocol to run scripts in the page.
//
// Chromium is PLINKAR_CHROMIUM, or the first of chromium, chromium-browser
// and google-chrome on PATH.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const CDP = require('chrome-remote-interface');

const CHROMIUM_NAMES = ['chromium', 'chromium-browser', 'google-chrome'];
const START_TIMEOUT_MS = 30000;

function findChromium() {
    if (process.env.PLINKAR_CHROMIUM)
        return fs.existsSync(process.env.PLINKAR_CHROMIUM) ? process.env.PLINKAR_CHROMIUM : null;
    for (const folder of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of CHROMIUM_NAMES) {
            const candidate = path.join(folder, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch (missing) {
                // not here
            }
        }
    }
    return null;
}

const CONTENT_TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
};

// Serves `site` at / and each of `mounts` ({prefix: folder}) under its
// prefix, on 127.0.0.1 at a free port.
function serve(site, mounts = {}) {
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://localhost');
        let folder = site;
        let relative = decodeURIComponent(url.pathname);
        for (const [prefix, mounted] of Object.entries(mounts)) {
            if (relative.startsWith(prefix + '/')) {
                folder = mounted;
                relative = relative.slice(prefix.length);
                break;
            }
        }
        const file = path.join(folder, path.normalize(relative === '/' ? '/index.html' : relative));
        if (!file.startsWith(folder + path.sep)) {
            response.writeHead(403).end();
            return;
        }
        fs.readFile(file, (error, bytes) => {
            if (error) {
                response.writeHead(404).end();
                return;
            }
            const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
            response.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'}).end(bytes);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Starts Chromium on a fresh profile; resolves when its DevTools port is known.
function launchChromium(executable) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'plinkar-chromium-'));
    const flags = [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-default-apps', '--disable-dev-shm-usage', '--mute-audio',
        '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`, '--remote-debugging-port=0',
    ];
    // Chromium's sandbox refuses to run as root.
    if (typeof process.getuid === 'function' && process.getuid() === 0)
        flags.push('--no-sandbox');
    const chromium = childProcess.spawn(executable, [...flags, 'about:blank'], {stdio: ['ignore', 'ignore', 'pipe'], detached: true});
    let errors = '';
    chromium.stderr.on('data', (data) => { errors = (errors + data).slice(-4000); });
    const portFile = path.join(profile, 'DevToolsActivePort');
    return new Promise((resolve, reject) => {
        const started = Date.now();
        const look = () => {
            if (chromium.exitCode !== null)
                return reject(new Error(`chromium ended (${chromium.exitCode}): ${errors}`));
            if (fs.existsSync(portFile)) {
                const port = parseInt(fs.readFileSync(portFile, 'utf8').split('\n')[0], 10);
                if (port > 0)
                    return resolve({chromium, port, profile});
            }
            if (Date.now() - started > START_TIMEOUT_MS)
                return reject(new Error(`chromium did not start: ${errors}`));
            setTimeout(look, 50);
        };
        look();
    });
}

// A browser with one page open at `url`; run(fn, ...args) evaluates an
// async function in the page and resolves to its (JSON) result.
async function openPage(site, mounts) {
    const executable = findChromium();
    if (!executable)
        throw new Error('no chromium');
    const server = await serve(site, mounts);
    const browser = await launchChromium(executable);
    const base = `http://127.0.0.1:${server.address().port}`;
    let client;
    try {
        const target = await CDP.New({port: browser.port, url: 'about:blank'});
        client = await CDP({port: browser.port, target});
    } catch (error) {
        process.kill(-browser.chromium.pid, 'SIGTERM');
        server.close();
        throw error;
    }
    const {Page, Runtime} = client;
    const consoleLines = [];
    Runtime.consoleAPICalled(({type, args}) => consoleLines.push(`${type}: ${args.map((a) => a.value).join(' ')}`));
    Runtime.exceptionThrown(({exceptionDetails}) => consoleLines.push(`exception: ${exceptionDetails.text} ` +
        `${exceptionDetails.exception ? exceptionDetails.exception.description : ''}`));
    await Promise.all([Page.enable(), Runtime.enable()]);
    await Page.navigate({url: `${base}/index.html`});
    await Page.loadEventFired();

    async function run(fn, ...args) {
        const expression = `(${fn.toString()})(...${JSON.stringify(args)})`;
        const {result, exceptionDetails} = await Runtime.evaluate({expression, awaitPromise: true, returnByValue: true});
        if (exceptionDetails) {
            const description = exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text;
            throw new Error(`in the page: ${description}\n${consoleLines.join('\n')}`);
        }
        return result.value;
    }

    async function close() {
        try {
            await client.close();
        } catch (ignored) {
            // the browser is going anyway
        }
        // Chromium and the processes it started, which share its group.
        const exited = new Promise((resolve) => browser.chromium.once('exit', resolve));
        try {
            process.kill(-browser.chromium.pid, 'SIGTERM');
        } catch (gone) {
            // already ended
        }
        await exited;
        fs.rmSync(browser.profile, {recursive: true, force: true, maxRetries: 20, retryDelay: 100});
        server.close();
    }

    return {run, close, base, consoleLines};
}

module.exports = {findChromium, openPage};

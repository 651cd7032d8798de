// Drives the player page as a listener does, through the DevTools
// protocol's input events (files chosen and dropped, clicks, keys), and
// reads what it shows.
'use strict';

const path = require('path');

const WAIT_MS = 15000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ------------------------------------------------------------ the listener's hands

// As the file chooser hands the files to the page's input.
async function chooseFiles(page, folder, names) {
    const {DOM} = page.client;
    const {root} = await DOM.getDocument();
    const {nodeId} = await DOM.querySelector({nodeId: root.nodeId, selector: '#files'});
    await DOM.setFileInputFiles({nodeId, files: names.map((name) => path.join(folder, name))});
}

// As a file manager drops them on the page.
async function dropFiles(page, folder, names) {
    const data = {items: [], files: names.map((name) => path.join(folder, name)), dragOperationsMask: 1};
    for (const type of ['dragEnter', 'dragOver', 'drop'])
        await page.client.Input.dispatchDragEvent({type, x: 200, y: 200, data});
}

// A left click in the middle of the element `selector` picks.
async function click(page, selector) {
    const centre = await page.run((selector) => {
        const element = document.querySelector(selector);
        element.scrollIntoView({block: 'center'});
        const box = element.getBoundingClientRect();
        return {x: box.x + box.width / 2, y: box.y + box.height / 2};
    }, selector);
    for (const type of ['mousePressed', 'mouseReleased'])
        await page.client.Input.dispatchMouseEvent({type, ...centre, button: 'left', clickCount: 1});
}

const SHIFT = 8;
const KEYS = {
    '+': {key: '+', code: 'Equal', text: '+', windowsVirtualKeyCode: 187, modifiers: SHIFT},
    '-': {key: '-', code: 'Minus', text: '-', windowsVirtualKeyCode: 189},
    ' ': {key: ' ', code: 'Space', text: ' ', windowsVirtualKeyCode: 32},
    'p': {key: 'p', code: 'KeyP', text: 'p', windowsVirtualKeyCode: 80},
    'Escape': {key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27},
};

async function pressKey(page, name) {
    const {text, ...key} = KEYS[name];
    await page.client.Input.dispatchKeyEvent({type: 'keyDown', ...key, text});
    await page.client.Input.dispatchKeyEvent({type: 'keyUp', ...key});
}

// ------------------------------------------------------------ what the page shows

function readPage() {
    const text = (id) => document.getElementById(id).textContent;
    const shown = PlinkarPage.shown();
    const rows = [...document.querySelectorAll('#voices tr')];
    return {
        file: text('status-file'), song: text('status-song'), position: Number(text('status-position')),
        row: Number(text('status-row')), speed: text('status-speed'), tempo: text('status-tempo'),
        time: text('status-time'), underruns: Number(text('status-underruns')), state: text('status-state'),
        songMs: shown ? shown.songMs : null, entries: PlinkarPage.entries(),
        messages: [...document.querySelectorAll('#playlist .message')].map((element) => element.textContent),
        voices: rows.length, sounding: rows.filter((row) => !row.classList.contains('silent')).length,
        viewsDrawn: PlinkarPage.viewsDrawn(), wall: performance.now(),
    };
}

async function until(page, condition, what, ms = WAIT_MS) {
    let last = null;
    for (const started = Date.now(); Date.now() - started < ms; await sleep(50)) {
        last = await page.run(readPage);
        if (condition(last))
            return last;
    }
    throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
}

// The page plays `file` and its rows have begun.
const playing = (file) => (shown) => shown.file === file && shown.state === 'playing' && shown.row > 0;

module.exports = {chooseFiles, dropFiles, click, pressKey, readPage, until, playing, sleep};

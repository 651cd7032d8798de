// The player page: a list of module files, chosen or dropped, played live as
// the host edition plays the files named on its command line (one program
// for the list, the same texts, a file that does not load says so and the
// next one plays), with the terminal's keys, the status line's values and
// the card's voices in view, both shown when the sound they belong to is
// heard.
'use strict';

const PlinkarPage = (() => {
    const $ = (id) => document.getElementById(id);

    // Keys the program takes as the terminal gives them to it (the page's
    // own list of keys replaces h and ?).
    const PROGRAM_KEYS = {'+': '+', '-': '-', ' ': ' ', 'p': 'p', 'q': 'q', 'Escape': '\x1b'};
    const BUTTON_KEYS = {previous: '-', next: '+', 'next-file': ' ', pause: 'p', stop: '\x1b'};

    // The program's lines that tell the page which file it is at.
    const FILE_LINE = /^File {4}: (.*)$/;
    const SONG_LINE = /^Song Name: (.*)$/;
    const TYPE_LINE = /^Mod Type : (.*)$/;
    // The song's time the host's status line ends with, "0:12/1:45": the
    // second part is the length of one round ("--:--" for a song that does
    // not end).
    const SONG_TIME = /\d+:\d\d\/(\d+:\d\d|--:--)/;

    const STATE_TEXTS = {
        listed: '', waiting: 'waiting', loading: 'loading', playing: 'playing', played: 'played',
        failed: 'did not load', skipped: 'not played',
    };

    const list = [];     // {file, name, state, message, element}
    let audio = null;
    let run = null;      // the program that plays now, or played last
    let volume = 1;

    // ------------------------------------------------------------ the list

    // A name the list does not hold yet: the program finds its files by name.
    function uniqueName(name) {
        const taken = new Set(list.map((entry) => entry.name));
        if (!taken.has(name))
            return name;
        const dot = name.lastIndexOf('.');
        const stem = dot > 0 ? name.slice(0, dot) : name;
        const extension = dot > 0 ? name.slice(dot) : '';
        for (let n = 2; ; ++n) {
            const candidate = `${stem} (${n})${extension}`;
            if (!taken.has(candidate))
                return candidate;
        }
    }

    function addFiles(files) {
        for (const file of files) {
            const entry = {file, name: uniqueName(file.name), state: 'listed', message: ''};
            const item = document.createElement('li');
            const name = document.createElement('button');
            name.className = 'name';
            name.textContent = entry.name;
            name.title = 'play from here';
            name.onclick = () => play(list.indexOf(entry));
            const state = document.createElement('span');
            state.className = 'state';
            const message = document.createElement('span');
            message.className = 'message';
            item.append(name, state, message);
            entry.element = {item, state, message};
            list.push(entry);
            $('playlist').appendChild(item);
            showEntry(entry);
        }
        $('list-empty').hidden = list.length > 0;
    }

    // Empties the list; the run that plays it ends.
    function clearList() {
        if (run && !run.ended)
            run.session.quit();
        list.length = 0;
        $('playlist').textContent = '';
        $('list-empty').hidden = false;
    }

    function showEntry(entry) {
        entry.element.item.dataset.state = entry.state;
        entry.element.state.textContent = STATE_TEXTS[entry.state];
        entry.element.message.textContent = entry.message;
    }

    function setState(entry, state) {
        entry.state = state;
        showEntry(entry);
    }

    // ------------------------------------------------------------ the console

    // The program's text, split into lines; a status line redraw ('\r')
    // replaces what came after the last line break.
    class LineReader {
        constructor(onLine) {
            this.onLine = onLine;
            this.pending = '';
        }
        take(text) {
            const lines = (this.pending + text).split('\n');
            this.pending = lines.pop();
            this.pending = this.pending.slice(this.pending.lastIndexOf('\r') + 1);
            for (const line of lines)
                this.onLine(line.slice(line.lastIndexOf('\r') + 1));
        }
    }

    function consoleText(shown) {
        return shown.console.join('\n') + (shown.console.length ? '\n' : '') + shown.out.pending + shown.err.pending;
    }

    // The program's lines move the list on while its run is the page's: a
    // run the listener has replaced (Play again) ends without a say.
    function takeOutputLine(from, line) {
        if (from !== run)
            return;
        from.console.push(line);
        const file = FILE_LINE.exec(line);
        if (file) {
            finishEntry(from);
            const at = from.entries.findIndex((entry, i) => i > from.current && entry.name === file[1]);
            from.current = at >= 0 ? at : from.current + 1;
            const entry = from.entries[from.current];
            if (entry)
                setState(entry, 'loading');
            from.song = {file: file[1], name: '', type: '', round: ''};
            return;
        }
        const entry = from.entries[from.current];
        const song = SONG_LINE.exec(line);
        if (song && from.song) {
            from.song.name = song[1];
            if (entry)
                setState(entry, 'playing');
        }
        const type = TYPE_LINE.exec(line);
        if (type && from.song)
            from.song.type = type[1];
    }

    // An error line names the file it is about (the host's texts); while a
    // file is at hand it goes beside that file in the list too.
    function takeErrorLine(from, line) {
        if (from !== run)
            return;
        from.console.push(line);
        if (line === '')
            return;
        const entry = from.entries[from.current];
        if (entry && entry.state !== 'played') {
            entry.message = entry.message ? entry.message + '\n' + line : line;
            showEntry(entry);
        } else {
            showNotice(line);
        }
    }

    // The file at hand is done with: it played, or it never got as far.
    function finishEntry(from) {
        const entry = from.entries[from.current];
        if (entry && (entry.state === 'loading' || entry.state === 'playing'))
            setState(entry, entry.state === 'playing' ? 'played' : 'failed');
    }

    function showNotice(text) {
        $('notice').textContent = text;
        $('notice').hidden = text === '';
    }

    // ------------------------------------------------------------ playing

    function options() {
        return $('args').value.split(/\s+/).filter((word) => word !== '');
    }

    async function openAudio() {
        if (!audio) {
            audio = await Plinkar.openAudio();
            audio.setVolume(volume);
        }
        await audio.context.resume();
        return audio;
    }

    // Plays the list from entry `from` on, in a program of its own.
    async function play(from = 0) {
        if (from < 0 || from >= list.length) {
            showNotice(list.length ? '' : 'Choose or drop module files first.');
            return;
        }
        showNotice('');
        let output;
        try {
            output = await openAudio();
        } catch (error) {
            showNotice('the audio output cannot start here (' + (error.message || error) + '): serve the page\'s ' +
                'folder with a web server, or open it in a browser that lets pages from disk load their scripts');
            return;
        }
        // The run that plays ends (also one that a click started while this
        // one waited for the audio output).
        if (run && !run.ended)
            run.session.quit();
        const entries = list.slice(from);
        for (const entry of list) {
            entry.message = '';
            setState(entry, entries.includes(entry) ? 'waiting' : 'listed');
        }
        const mine = {
            entries, current: -1, song: null, statuses: [], shown: null, sounding: 0, held: false, ended: false,
            exitCode: null,
            console: [],
        };
        mine.out = new LineReader((line) => takeOutputLine(mine, line));
        mine.err = new LineReader((line) => takeErrorLine(mine, line));
        run = mine;
        try {
            mine.session = Plinkar.play({
                files: entries.map((entry) => new File([entry.file], entry.name)),
                args: options(), audio: output,
                onText: (stream, text) => {
                    (stream === 'out' ? mine.out : mine.err).take(text);
                    const time = SONG_TIME.exec(mine.out.pending);
                    if (time && mine.song)
                        mine.song.round = time[1];
                },
                // Shown when its sound is heard: the program runs ahead of the
                // listener by the sound it has made.
                onStatus: (status) => {
                    // A pause holds the sound at once: it shows at once too.
                    mine.held = status.held;
                    status.frame = output.playedNow() + status.aheadMs * output.context.sampleRate / 1000;
                    mine.statuses.push(status);
                },
            });
        } catch (error) {
            mine.ended = true;
            showNotice(String(error.message || error));
            return;
        }
        mine.session.done.then((result) => endRun(mine, result.exitCode))
            .catch((error) => {
                endRun(mine, null);
                if (mine === run)
                    showNotice(String(error.message || error));
            });
    }

    function endRun(ended, exitCode) {
        ended.out.take('\n');
        ended.err.take('\n');
        ended.ended = true;
        ended.exitCode = exitCode;
        if (ended !== run)
            return;
        finishEntry(ended);
        for (const entry of ended.entries.slice(ended.current + 1)) {
            if (entry.state === 'waiting')
                setState(entry, 'skipped');
        }
    }

    function press(key) {
        if (run && !run.ended)
            run.session.press(key);
    }

    // ------------------------------------------------------------ drawing

    function clock(ms) {
        const seconds = Math.floor(ms / 1000);
        return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
    }

    function setText(id, text) {
        const element = $(id);
        if (element.textContent !== text)
            element.textContent = text;
    }

    function drawStatus(status, sounding) {
        const song = run.song || {file: '', name: '', type: '', round: ''};
        setText('status-file', song.file || '-');
        setText('status-song', song.name || '-');
        setText('status-type', song.type || '-');
        if (status) {
            setText('status-position', String(status.songPosition));
            setText('status-row', String(status.patternRow));
            setText('status-speed', String(status.speed));
            setText('status-tempo', String(status.tempo));
            setText('status-time', clock(status.songMs) + '/' + (song.round || '--:--'));
            setText('status-voices', `${status.activeVoices} (${sounding} sounding)`);
        }
        setText('status-underruns', String(audio ? audio.underruns : 0));
        const state = run.ended ? (run.exitCode === null ? 'stopped' : `ended, exit code ${run.exitCode}`)
            : run.held ? 'paused' : status ? 'playing' : 'starting';
        setText('status-state', state);
        $('status').dataset.state = run.ended ? 'ended' : run.held ? 'paused' : 'playing';
    }

    let view = null;
    let viewsDrawn = 0;  // frames that drew a new state of the card
    let consoleShown = '';

    function frame() {
        requestAnimationFrame(frame);
        if (!run)
            return;
        const heard = audio.playedNow();
        let status = run.shown;
        while (run.statuses.length > 0 && (run.statuses[0].frame <= heard || run.ended && audio.drained))
            status = run.statuses.shift();
        if (status !== run.shown) {
            ++viewsDrawn;
            run.shown = status;
            run.sounding = view.draw(status);
        }
        drawStatus(status, run.sounding);
        const text = consoleText(run);
        if (text !== consoleShown) {
            consoleShown = text;
            $('console').textContent = text;
        }
    }

    // ------------------------------------------------------------ render

    async function render() {
        if (list.length === 0) {
            showNotice('Choose or drop module files first.');
            return;
        }
        showNotice('');
        $('download').hidden = true;
        $('console').textContent = 'rendering...';
        consoleShown = '';
        const names = list.map((entry) => entry.name);
        try {
            const result = await Plinkar.render({files: list.map((entry) => new File([entry.file], entry.name)),
                args: options()});
            $('console').textContent = result.stdout + result.stderr + '\nexit code ' + result.exitCode + '\n';
            if (result.wav) {
                const link = $('download');
                link.href = URL.createObjectURL(new Blob([result.wav], {type: 'audio/wav'}));
                link.download = (names.length === 1 ? names[0].replace(/\.[^.]*$/, '') : 'plinkar') + '.wav';
                link.hidden = false;
            }
        } catch (error) {
            showNotice(String(error.message || error));
        }
    }

    // ------------------------------------------------------------ set-up

    function start() {
        view = new VoiceView.View($('voices'));
        $('files').onchange = () => {
            addFiles([...$('files').files]);
            $('files').value = '';
        };
        $('clear').onclick = clearList;
        $('play').onclick = () => play(0);
        $('render').onclick = render;
        for (const [id, key] of Object.entries(BUTTON_KEYS))
            $(id).onclick = () => press(key);
        // A button clicked with the mouse gives the keyboard back to the page,
        // so that Space is the program's key, not the button's.
        for (const button of document.querySelectorAll('button')) {
            button.addEventListener('click', (event) => {
                if (event.detail > 0)
                    button.blur();
            });
        }
        $('volume').oninput = () => {
            volume = Number($('volume').value) / 100;
            if (audio)
                audio.setVolume(volume);
        };
        document.addEventListener('keydown', (event) => {
            const key = PROGRAM_KEYS[event.key];
            if (!key || event.ctrlKey || event.altKey || event.metaKey)
                return;
            if (event.target.tagName === 'INPUT' && event.target.type === 'text')
                return;
            if (run && !run.ended) {
                press(key);
                event.preventDefault();
            }
        });
        document.addEventListener('dragover', (event) => {
            event.preventDefault();
            document.body.classList.add('dropping');
        });
        document.addEventListener('dragleave', (event) => {
            if (event.relatedTarget === null)
                document.body.classList.remove('dropping');
        });
        document.addEventListener('drop', (event) => {
            event.preventDefault();
            document.body.classList.remove('dropping');
            addFiles([...event.dataTransfer.files]);
        });
        requestAnimationFrame(frame);
    }

    start();

    return {
        addFiles, play, press,
        // What the page shows now, for a look from outside (the tests).
        shown: () => run && run.shown,
        output: () => audio,
        viewsDrawn: () => viewsDrawn,
        entries: () => list.map(({name, state, message}) => ({name, state, message})),
    };
})();

// CPU time of Chromium's threads, by name, from Linux's scheduler figures
// (/proc/PID/task/TID/schedstat: nanoseconds on a processor): the audio
// worklet's thread ("Realtime AudioW..."), the engine's worker
// ("DedicatedWorker") and the main thread of the renderer that runs them,
// where the page draws.
'use strict';

const fs = require('fs');
const path = require('path');

// Thread names as Linux keeps them (15 characters at most).
const THREADS = {worklet: /^Realtime AudioW/, worker: /^DedicatedWorker/};

function readOr(file, fallback) {
    try {
        return fs.readFileSync(file, 'utf8');
    } catch (gone) {
        return fallback;  // the thread or process ended meanwhile
    }
}

// The processes in process group `group` (Chromium and its children).
function groupProcesses(group) {
    const processes = [];
    for (const name of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(name))
            continue;
        const stat = readOr(`/proc/${name}/stat`, '');
        // pid (comm) state ppid pgrp ...; comm may hold blanks and brackets.
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        if (Number(fields[2]) === group)
            processes.push(name);
    }
    return processes;
}

// Nanoseconds each named thread kind has run, summed over its threads.
function threadTimes(group) {
    const times = Object.fromEntries([...Object.keys(THREADS), 'page'].map((kind) => [kind, 0]));
    for (const pid of groupProcesses(group)) {
        const tasks = path.join('/proc', pid, 'task');
        let names = [];
        try {
            names = fs.readdirSync(tasks);
        } catch (gone) {
            continue;
        }
        const ran = (tid) => Number(readOr(path.join(tasks, tid, 'schedstat'), '0').split(' ')[0]);
        let renderer = false;
        for (const tid of names) {
            const comm = readOr(path.join(tasks, tid, 'comm'), '').trim();
            for (const [kind, pattern] of Object.entries(THREADS)) {
                if (pattern.test(comm)) {
                    times[kind] += ran(tid);
                    renderer = true;
                }
            }
        }
        if (renderer)
            times.page += ran(pid);  // a process's main thread has its number
    }
    return times;
}

// Starts a measure; its end() gives each thread kind's share of one
// processor over the wall time between (0.01 = 1 %).
function measureThreads(group) {
    const before = threadTimes(group);
    const started = process.hrtime.bigint();
    return {
        end() {
            const after = threadTimes(group);
            const wallNs = Number(process.hrtime.bigint() - started);
            return Object.fromEntries(Object.keys(after).map((kind) => [kind, (after[kind] - before[kind]) / wallNs]));
        },
    };
}

module.exports = {measureThreads};

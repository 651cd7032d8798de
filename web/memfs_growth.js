// Joined to plinkar-core.js after emscripten's runtime (--post-js), inside
// the module's factory, where its in-memory file system stands.
//
// A render's WAV file grows in the in-memory file system a block at a time.
// Past 1 MB, emscripten's MEMFS gives a growing file an eighth more room
// each time it is full, copying it over: a 60 s render (10 MB) is copied
// 24 times, 84 MB in all, which took a third of a 4-channel render's time.
// Doubling the room copies a file about its own size in all. Past 256 MB
// (some 25 minutes of sound) the room grows by a quarter, so that a very
// long render asks for at most a quarter more memory than it fills.
MEMFS.expandFileStorage = function (node, wanted) {
    const DOUBLING_MOST = 256 * 1024 * 1024;
    const held = node.contents ? node.contents.length : 0;
    if (held >= wanted)
        return;
    const grown = held < DOUBLING_MOST ? held * 2 : held + (held >>> 2);
    const contents = new Uint8Array(Math.max(wanted, grown, 256));
    if (node.usedBytes > 0)
        contents.set(node.contents.subarray(0, node.usedBytes), 0);
    node.contents = contents;
};

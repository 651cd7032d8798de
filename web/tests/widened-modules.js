// ZONE-2A.mod from the shared modules with its four channels repeated up
// to 8, 16 or 32 (bench/widen-mod), made where a test or benchmark needs it.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const tree = path.resolve(__dirname, '../..');
const SOURCE_MODULE = 'ZONE-2A.mod';

// Writes zoneCHANNELS.mod into `folder` (4: the module itself); returns its name.
function widenModule(sharedFolder, folder, channels) {
    const source = path.join(sharedFolder, SOURCE_MODULE);
    const file = path.join(folder, `zone${channels}.mod`);
    if (channels === 4)
        fs.copyFileSync(source, file);
    else
        childProcess.execFileSync(path.join(tree, 'bench/widen-mod'), [source, file, String(channels)]);
    return path.basename(file);
}

module.exports = {widenModule, SOURCE_MODULE};

// One file per module (--output=DIR/): each module the system opens is
// rendered into a file of its own in the folder, named for the module's
// whole file name ("songs/a.mod" into DIR/a.mod.wav, standard input into
// DIR/stdin.wav). A name a module of the same run has taken already is
// refused, and a module that does not play leaves no file.
#pragma once

#include <memory>
#include <string>

#include "host/audio_sinks.h"

namespace host {

// The file `folder` (with its closing '/') holds for the module at
// `module_path`.
std::string module_file_path(const std::string& folder, const std::string& module_path, FileFormat format);

class ModuleFiles : public FileSink {
public:
    // A module is about to load: from here on the frames are its file's,
    // the frames until now the file of the module before. 0, or the errno
    // for which the module is left out (its line has been said): EEXIST
    // when an earlier module has its file's name, or why the file did not
    // open.
    virtual int start_module(const std::string& module_path) = 0;
};

std::unique_ptr<ModuleFiles> make_module_files(const std::string& folder, FileFormat format);

}  // namespace host

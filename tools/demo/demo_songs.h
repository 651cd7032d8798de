// The bundled demo songs and the files made from them.
#pragma once

#include <string>
#include <vector>

#include "tools/demo/byte_buffer.h"
#include "tools/demo/song.h"

namespace demo {

Song mod_song();  // 4 channels, about 28 s, Protracker effects and panning
Song mtm_song();  // 6 channels, about 18 s, chords on three pad voices
Song s3m_song();  // 6 channels, about 13 s, S3M commands and a 16-bit pad

struct DemoFile {
    std::string name;  // demo.mod, demo.mtm, demo.s3m
    Bytes bytes;
};
std::vector<DemoFile> demo_files();

}  // namespace demo

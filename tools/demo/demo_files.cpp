/*
 * Composes each song, runs it through its format's writer and pairs the bytes with a file name.
 */
#include "tools/demo/demo_songs.h"
#include "tools/demo/format_writers.h"

namespace demo {

std::vector<DemoFile> demo_files()
{
    return {
        {"demo.mod", write_mod(mod_song())},
        {"demo.mtm", write_mtm(mtm_song())},
        {"demo.s3m", write_s3m(s3m_song())},
    };
}

}  // namespace demo

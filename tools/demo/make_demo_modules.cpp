// make-demo-modules OUTDIR: writes the bundled demo songs, OUTDIR/demo.mod,
// OUTDIR/demo.mtm and OUTDIR/demo.s3m, all computed from code.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/demo/demo_songs.h"

// Creates the output folder if needed, builds all the songs in memory and then writes them one by
// one, replacing older files. It returns 2 for wrong usage and 1 for a failure, including a song
// that its writer rejects.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-demo-modules OUTDIR\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const demo::DemoFile& file : demo::demo_files()) {
            const std::filesystem::path path = folder / file.name;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
            // Closing flushes the buffered bytes, so a write error may show only here; the stream
            // is tested afterwards to catch it.
            out.close();
            if (!out) {
                std::cerr << "make-demo-modules: cannot write " << path.string() << "\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "make-demo-modules: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// plinkar-info FILE...: loads each module as the player would (samples
// converted and kept in host memory) and prints one line per file.
// Exit status 0 when every file loaded, 1 otherwise.
#include <cstdio>

#include "common/host_memory_driver.h"
#include "common/module_info.h"
#include "module/error_texts.h"
#include "module/loader.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plinkar-info FILE...\n");
        return 1;
    }
    module_info_setup();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        host_memory::reset_upload_count();
        Module* m = load_module(argv[i]);
        if (m == nullptr) {
            std::printf("%s\n", module_error_line(argv[i], last_error).c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", module_info_line(argv[i], *m, host_memory::uploaded_bytes()).c_str());
        free_module(m);
    }
    return status;
}

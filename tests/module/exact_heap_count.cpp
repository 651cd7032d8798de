// The loader tests count the heap in use before and after a load to show that
// a failed load leaves nothing behind. glibc's per-thread cache keeps freed
// blocks counted as in use, so this program restarts itself once with the
// cache turned off; the count is then exact. (Under the address sanitizer the
// sanitizer's own count is used and nothing needs to change.)
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

#if !defined(__SANITIZE_ADDRESS__)
constexpr const char* TUNABLE = "glibc.malloc.tcache_count=0";

char** arguments = nullptr;

// Runs before main (and before gtest) with the program's own arguments.
__attribute__((constructor)) void restart_without_thread_cache(int, char** argv, char**)
{
    const char* current = std::getenv("GLIBC_TUNABLES");
    if (current != nullptr && std::strstr(current, TUNABLE) != nullptr)
        return;
    std::string value = current == nullptr ? TUNABLE : std::string(current) + ":" + TUNABLE;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    arguments = argv;
    execv("/proc/self/exe", arguments);
    // Not restarted: the counts may then be off, the tests say so.
}
#endif

}  // namespace

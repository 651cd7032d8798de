#include "dos/host/stream_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/host/host_console.h"
#include "dos/host/terminal.h"

namespace {

// The wait looks for a Ctrl-C or a termination this often, and is told
// once nothing has come for this long.
constexpr int WAIT_STEP_MS = 100;
constexpr int NOTICE_AFTER_MS = 100;
constexpr size_t READ_BLOCK = 65536;

HostWaitHook wait_hook = nullptr;

void say_waiting(const char* name)
{
    std::string notice = std::string("plinkar: ") + name +
                         ": waiting for the module to be written (Ctrl-C ends the wait)\n";
    host_console_notice(notice.c_str());
}

}  // namespace

void host_files_set_wait_hook(HostWaitHook hook)
{
    wait_hook = hook;
}

// A FIFO opened without blocking shows nothing to poll until a writer has
// come and written or gone, so it is read only once poll says so: a read
// before that would take the missing writer for the end.
int read_stream_whole(int fd, const char* name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    int waited_ms = 0;
    bool told = false;
    for (;;) {
        if (host_break_requested())
            return ECANCELED;
        if (wait_hook != nullptr)
            wait_hook();
        struct pollfd input = {fd, POLLIN, 0};
        int ready = poll(&input, 1, WAIT_STEP_MS);
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready <= 0) {
            waited_ms += ready == 0 ? WAIT_STEP_MS : 0;
            if (!told && waited_ms >= NOTICE_AFTER_MS) {
                told = true;
                say_waiting(name);
            }
            continue;
        }
        if ((input.revents & POLLNVAL) != 0)
            return EBADF;
        size_t had = bytes.size();
        bytes.resize(had + READ_BLOCK);
        ssize_t got = read(fd, bytes.data() + had, READ_BLOCK);
        bytes.resize(had + size_t(got > 0 ? got : 0));
        if (got == 0)
            return 0;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        if (bytes.size() > MODULE_STREAM_MAX)
            return EFBIG;
    }
}

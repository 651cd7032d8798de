#include "child_programs.h"

#include "dos/dos.h"
#include "dos/host/host_console.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* CHILD_VARIABLE = "PLINKAR_TEST_CHILD";

using Clock = std::chrono::steady_clock;

// Waits up to the given time for keys; prints each as "key N" and ends at
// 'q' (code 0) or when the time is up (code 3).
[[noreturn]] void print_keys(int seconds)
{
    dos_key_waiting();  // the first poll puts the terminal into key mode
    dos_printf("ready\n");
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (dos_key_waiting()) {
            int key = dos_read_key();
            dos_printf("key %d\n", key);
            if (key == 'q')
                dos_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    dos_exit(3);
}

int go_on()
{
    return 1;
}

int stop()
{
    return 0;
}

void say_goodbye()
{
    dos_printf("exit handler ran\n");
}

// Standard input is not a terminal: no key may be waiting, and reading one
// must not wait.
[[noreturn]] void keys_without_terminal()
{
    int waiting = dos_key_waiting();
    int key = dos_read_key();
    dos_printf("waiting %d key %d\n", waiting, key);
    dos_exit(0);
}

[[noreturn]] void status_lines_at_exit()
{
    host_console_coalesce_status_lines(true);
    for (int i = 1; i <= 50; ++i)
        dos_printf("\rstatus %d   ", i);
    std::exit(0);
}

[[noreturn]] void status_line_then_wait()
{
    dos_printf("\rstatus without line break");
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::exit(4);
}

[[noreturn]] void run_child_program(const char* name)
{
    if (std::strcmp(name, "keys") == 0)
        print_keys(20);
    if (std::strcmp(name, "keys-without-terminal") == 0)
        keys_without_terminal();
    if (std::strcmp(name, "break-goes-on") == 0 || std::strcmp(name, "break-stops") == 0) {
        dos_set_break_handler(std::strcmp(name, "break-goes-on") == 0 ? go_on : stop);
        print_keys(20);
    }
    if (std::strcmp(name, "exit-handlers") == 0) {
        std::atexit(say_goodbye);
        dos_exit(7);
    }
    if (std::strcmp(name, "status-lines-at-exit") == 0)
        status_lines_at_exit();
    if (std::strcmp(name, "status-line-then-wait") == 0)
        status_line_then_wait();
    std::_Exit(99);
}

// Before the test framework starts: a child run takes over the process.
const bool child_checked = [] {
    const char* name = std::getenv(CHILD_VARIABLE);
    if (name != nullptr)
        run_child_program(name);
    return true;
}();

}  // namespace

run::Result run_child(const std::string& name, run::Options options)
{
    options.environment.push_back(std::string(CHILD_VARIABLE) + "=" + name);
    return run::run_program(run::self_path(), options);
}

// Runs a program as a child process and collects what it did: its standard
// output and error, its exit code or signal. Optionally its standard input
// and output are a pseudo-terminal, with keys typed (and signals sent) at
// given moments; the terminal's settings are then compared before and after.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace run {

// Something done to the running program: bytes typed (to the terminal, or
// to the input pipe) or a signal sent. It happens at_ms milliseconds after
// the start, and not before its `after_output` text has appeared on the
// program's standard output (empty: no such wait).
// An action in place of bytes or a signal does something outside the program
// (such as a key pressed in its window); after_previous_ms holds it back that
// long after the event before.
struct Event {
    int at_ms = 0;
    std::string after_output;
    std::string bytes;
    int signal = 0;
    std::function<void()> action;
    int after_previous_ms = 0;
};

Event type(std::string bytes, std::string after_output = "", int at_ms = 0);
Event send_signal(int signal, std::string after_output = "", int at_ms = 0);
Event act(std::function<void()> action, std::string after_output = "", int after_previous_ms = 0);

struct Options {
    std::vector<std::string> arguments;  // argv[1...]
    // "NAME=value" sets a variable, "NAME" alone removes it; the rest of
    // the environment is this process's.
    std::vector<std::string> environment;
    bool on_terminal = false;  // standard input and output on a pseudo-terminal
    std::string input;         // written to standard input first (pipe only)
    std::vector<Event> events;
    int timeout_ms = 60000;    // then the program is killed
    std::string working_directory;
    bool error_into_output = false;  // the error stream goes where the output goes (2>&1)
    std::vector<int> ignored_signals;  // the program starts with these ignored (as under nohup)
};

struct Result {
    std::string out;  // on a terminal as the terminal shows it: "\n" arrives as "\r\n"
    std::string err;
    int exit_code = -1;  // -1 when the program ended by a signal
    int signal = 0;      // the signal that ended it
    bool timed_out = false;
    // On a terminal: its input and local modes are as they were at the start.
    bool terminal_restored = true;
};

Result run_program(const std::string& program, const Options& options = {});

// This test program's own path, for tests that run a part of themselves.
std::string self_path();

}  // namespace run

/*
 * Runs a program as a child process on pipes or on a pseudo-terminal, and collects its output and
 * how it ended. run_program prepares arguments and environment, forks, then loops: it fires the
 * events that are due, checks the time limit, reaps the child and reads whatever has arrived.
 * Events are built by type, send_signal and act, and are handled strictly in their order.
 */
#include "support/run_program.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace run {
namespace {

using Clock = std::chrono::steady_clock;

// "NAME=value" replaces or adds a variable, a bare "NAME" removes it. The "=" is part of the
// comparison, so a change to PATH leaves PATHEXT alone.
std::vector<std::string> child_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(variables, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    }
    return variables;
}

// The pointers lead into texts, which must outlive the list and stay unchanged. execve needs the
// null at the end.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (std::string& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Everything the child needs is prepared before the fork; after it, only
// calls that are safe between fork and exec.
[[noreturn]] void exec_child(const Options& options, char** argv, char** envp, int err_write, int in_read,
                             int out_write)
{
    // Descriptors made by dup2 stay open across exec, while the close-on-exec originals vanish. On
    // a terminal both arguments are -1, as login_tty has already set the streams.
    if (in_read >= 0)
        dup2(in_read, STDIN_FILENO);
    if (out_write >= 0)
        dup2(out_write, STDOUT_FILENO);
    // Comes after standard output is in place, so that error output joined to it goes to the new
    // one.
    dup2(options.error_into_output ? STDOUT_FILENO : err_write, STDERR_FILENO);
    // An ignored signal stays ignored across exec.
    for (int signal : options.ignored_signals) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(signal, &ignore, nullptr);
    }
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    // execve searches no PATH, and a relative program path counts from the working directory just
    // entered. It returns only on failure.
    execve(argv[0], argv, envp);
    _exit(127);
}

// Writes to the child's input. A child that has closed it (or ended) makes
// the write fail, or stop short, with a broken pipe; the SIGPIPE that comes
// with it (even after a part was written) is held back and taken here, so
// that it does not end this test program.
bool broken_pipe_pending()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

void write_to_child(int fd, const std::string& bytes)
{
    sigset_t broken_pipe, previous;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, &previous);
    // A SIGPIPE that was already waiting did not come from this write and is left pending.
    bool already_pending = broken_pipe_pending();
    (void)!write(fd, bytes.data(), bytes.size());
    if (!already_pending && broken_pipe_pending()) {
        const timespec no_wait = {};
        sigtimedwait(&broken_pipe, nullptr, &no_wait);
    }
    // Restored only after the signal has been taken, since unblocking with it still pending would
    // deliver it.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// An interrupted or momentarily empty read leaves the stream open; end of file or another error
// closes it.
void read_into(int fd, std::string& target, bool& open)
{
    char buffer[4096];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0)
        target.append(buffer, size_t(count));
    else if (count == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

constexpr tcflag_t watched_local_modes = ICANON | ECHO | ISIG | IEXTEN;

// Compares all input modes but only the watched local ones, so a difference in other local flags
// does not count.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && (a.c_lflag & watched_local_modes) == (b.c_lflag & watched_local_modes);
}

}  // namespace

Event type(std::string bytes, std::string after_output, int at_ms)
{
    Event event;
    event.at_ms = at_ms;
    event.after_output = std::move(after_output);
    event.bytes = std::move(bytes);
    return event;
}

Event send_signal(int signal, std::string after_output, int at_ms)
{
    Event event;
    event.at_ms = at_ms;
    event.after_output = std::move(after_output);
    event.signal = signal;
    return event;
}

Event act(std::function<void()> action, std::string after_output, int after_previous_ms)
{
    Event event;
    event.after_output = std::move(after_output);
    event.action = std::move(action);
    event.after_previous_ms = after_previous_ms;
    return event;
}

std::string self_path()
{
    char path[4096];
    // readlink writes no terminator, so the text is cut by the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// If a pipe, the terminal or the fork cannot be had, the result comes back with its default
// values.
Result run_program(const std::string& program, const Options& options)
{
    std::vector<std::string> argument_texts{program};
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment_texts = child_environment(options.environment);
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment_texts);

    Result result;
    int err_pipe[2], in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends from leaking into the program. Holding the write end of
    // its own input, it would never see that input end.
    if (pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;
    int terminal = -1;  // the pseudo-terminal's master side
    termios initial_modes{};
    pid_t child;
    if (options.on_terminal) {
        int slave = -1;
        if (openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0)
            return result;
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        // Taken before the fork, so the child cannot have changed the modes yet.
        tcgetattr(slave, &initial_modes);
        child = fork();
        if (child == 0) {
            close(terminal);
            login_tty(slave);  // new session, the terminal as standard streams
            exec_child(options, argv.data(), envp.data(), err_pipe[1], -1, -1);
        }
        // With the parent's copies of the child's ends closed, the end of output shows once the
        // child's side lets go.
        close(slave);
    } else {
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            return result;
        child = fork();
        if (child == 0)
            exec_child(options, argv.data(), envp.data(), err_pipe[1], in_pipe[0], out_pipe[1]);
        close(in_pipe[0]);
        close(out_pipe[1]);
    }
    close(err_pipe[1]);
    if (child < 0)
        return result;

    int input = options.on_terminal ? terminal : in_pipe[1];
    int output = options.on_terminal ? terminal : out_pipe[0];
    if (!options.input.empty() && !options.on_terminal)
        write_to_child(input, options.input);

    Clock::time_point start = Clock::now();
    size_t next_event = 0;
    int previous_event_ms = 0;
    bool out_open = true, err_open = true, running = true;
    int status = 0;
    // Without events no more input can follow, so closing it lets the child read end of file. With
    // events this happens after the last one.
    if (!options.on_terminal && options.events.empty()) {
        close(in_pipe[1]);
        input = -1;
    }
    while (out_open || err_open || running) {
        int elapsed = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        while (running && next_event < options.events.size()) {
            const Event& event = options.events[next_event];
            // All three conditions must hold, and an event that is not ready holds back those
            // behind it. With after_previous_ms at 50 and the previous event at 120 ms, this one
            // waits until 170. The text is looked for in all output so far, and an empty text
            // matches at once.
            if (elapsed < event.at_ms || elapsed - previous_event_ms < event.after_previous_ms
                || result.out.find(event.after_output) == std::string::npos)
                break;
            previous_event_ms = elapsed;
            if (event.action)
                event.action();
            else if (event.signal != 0)
                kill(child, event.signal);
            else if (input >= 0)
                write_to_child(input, event.bytes);
            if (++next_event == options.events.size() && !options.on_terminal) {
                close(input);
                input = -1;
            }
        }
        // The loop goes on after the kill, so that the child is reaped and its output up to then
        // is kept.
        if (running && elapsed > options.timeout_ms) {
            kill(child, SIGKILL);
            result.timed_out = true;
        }
        if (running && waitpid(child, &status, WNOHANG) == child) {
            running = false;
            if (options.on_terminal) {
                termios final_modes{};
                // Read through the master, as the parent has closed its slave side. Modes that
                // cannot be read count as restored.
                result.terminal_restored = tcgetattr(terminal, &final_modes) != 0 || same_modes(initial_modes, final_modes);
            }
        }
        // poll skips a negative descriptor and reports no events for it, so closed streams drop
        // out.
        pollfd streams[2] = {{out_open ? output : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        // Once the child has ended, a terminal reports the end of its output as
        // an error rather than as end of file.
        if (poll(streams, 2, running ? 5 : 0) <= 0) {
            if (!running)
                break;
            continue;
        }
        // Any report counts, including a hang-up without data, as the read then finds the end and
        // closes the stream.
        if (streams[0].revents != 0)
            read_into(output, result.out, out_open);
        if (streams[1].revents != 0)
            read_into(err_pipe[0], result.err, err_open);
    }
    // On a terminal input and output are the same descriptor, which the next close handles.
    if (input >= 0 && input != terminal)
        close(input);
    close(output);
    close(err_pipe[0]);
    // Either exit_code or signal is set; the other keeps its default.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace run

/*
 * Runs tavlo-sim as a child process and takes its text output apart. run_sim starts the child with
 * its output on a pipe and calls read_some until the pipe ends or the patience runs out, then
 * collects the wait status. The other functions work on text alone, apart from file_text, which
 * reads a file.
 */
#include "sim_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/eventually.h"

// The pointers lead into args, which must outlive them and stay unchanged.
std::vector<char *> argv_of(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return argv;
}

bool read_some(int fd, std::string *into, int poll_ms) {
    pollfd ready = {fd, POLLIN, 0};
    // A time-out counts as not ended, so the caller simply tries again.
    if (poll(&ready, 1, poll_ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
}

Finished run_sim(std::vector<std::string> args, bool errors_too) {
    args.insert(args.begin(), TAVLO_SIM);
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(pipe_fds[1], 1);
        if (errors_too) dup2(pipe_fds[1], 2);
        execv(TAVLO_SIM, argv_of(args).data());
        _exit(127);
    }
    // The parent's copy of the write end must go, or the pipe would never report its end.
    close(pipe_fds[1]);
    Finished finished;
    if (!eventually([&] { return !read_some(pipe_fds[0], &finished.output); }, kPatience)) {
        kill(pid, SIGKILL);
        finished.output += "\n[tavlo-sim did not end within the patience]\n";
    }
    close(pipe_fds[0]);
    waitpid(pid, &finished.status, 0);
    return finished;
}

std::vector<devsim::Glass> screens_of(const std::string &run_output) {
    std::vector<devsim::Glass> screens;
    // The added newline lets a screen heading on the very first line match as well.
    const std::string output = "\n" + run_output;
    for (size_t at = 0; (at = output.find("\nscreen ", at)) != std::string::npos;) {
        size_t rows = output.find('\n', at + 1) + 1;
        // 64 rows of 132 pixels, each with its newline.
        screens.push_back(devsim::Glass::from_text(output.substr(rows, 133 * 64)));
        at = rows;
    }
    return screens;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string without_escapes(const std::string &line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\033') {
            out += line[i];
            continue;
        }
        // Skips the escape and the character after it, then runs to the final byte: "\033[31mA"
        // ends at the m and leaves "A".
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= '@' && line[end] <= '~')) ++end;
        i = end;
    }
    return out;
}

std::string file_text(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> typed_steps(const std::string &scenario) {
    std::vector<std::string> texts;
    std::istringstream lines(scenario);
    // The closing quote is cut off along with this prefix, and escapes inside the text stay as
    // written.
    const std::string step = "  - type: \"";
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, step.size(), step) == 0)
            texts.push_back(line.substr(step.size(), line.size() - step.size() - 1));
    return texts;
}

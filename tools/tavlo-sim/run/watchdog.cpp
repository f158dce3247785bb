#include "tools/tavlo-sim/run/watchdog.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <vector>

namespace tavlosim {
namespace {

double g_watchdog_seconds = kDefaultWatchdogSeconds;

// The first line of a file of /proc, its end of line dropped ("" when it cannot be read).
std::string first_line(const std::string &path) {
    char text[512] = "";
    if (FILE *file = fopen(path.c_str(), "r")) {
        if (!fgets(text, sizeof text, file)) text[0] = '\0';
        fclose(file);
    }
    text[strcspn(text, "\n")] = '\0';
    return text;
}

// A process names itself and its threads: only what is printable of a name is shown.
std::string printable(const std::string &name) {
    std::string shown;
    for (char c : name) shown += c >= 0x20 && c < 0x7f ? c : '?';
    return shown;
}

// From /proc/PID/stat: the state letter and the parent, after the name (which may hold
// spaces and parentheses itself).
bool read_stat(const std::string &path, char *state, pid_t *parent) {
    const std::string text = first_line(path);
    const size_t after_name = text.rfind(')');
    int parent_number = 0;
    if (after_name == std::string::npos ||
        sscanf(text.c_str() + after_name + 1, " %c %d", state, &parent_number) != 2)
        return false;
    *parent = parent_number;
    return true;
}

std::vector<pid_t> numbers_in(const std::string &folder) {
    std::vector<pid_t> numbers;
    if (DIR *listing = opendir(folder.c_str())) {
        while (dirent *entry = readdir(listing))
            if (const int number = atoi(entry->d_name); number > 0) numbers.push_back(number);
        closedir(listing);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// `first` and every process below it.
std::vector<pid_t> processes_from(pid_t first) {
    std::map<pid_t, pid_t> parents;
    for (pid_t pid : numbers_in("/proc")) {
        char state;
        pid_t parent;
        if (read_stat("/proc/" + std::to_string(pid) + "/stat", &state, &parent))
            parents[pid] = parent;
    }
    std::vector<pid_t> found = {first};
    for (size_t grown = 1; grown > 0;) {
        grown = 0;
        for (const auto &entry : parents)
            if (std::count(found.begin(), found.end(), entry.second) &&
                !std::count(found.begin(), found.end(), entry.first))
                found.push_back(entry.first), ++grown;
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string state_name(char state) {
    switch (state) {
    case 'R':
        return "running";
    case 'S':
        return "sleeping";
    case 'D':
        return "in an uninterruptible wait";
    case 'T':
        return "stopped";
    case 't':
        return "stopped by its tracer";
    case 'Z':
        return "ended, not yet waited for";
    default:
        return std::string("in state ") + state;
    }
}

std::string thread_line(pid_t pid, pid_t tid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    char state = '?';
    pid_t parent;
    if (!read_stat(task + "/stat", &state, &parent)) return "";
    const std::string wchan = first_line(task + "/wchan");
    return "  process " + std::to_string(pid) + " (" +
           printable(first_line("/proc/" + std::to_string(pid) + "/comm")) + "), thread " +
           std::to_string(tid) + " (" + printable(first_line(task + "/comm")) +
           "): " + state_name(state) +
           (wchan.empty() || wchan == "0" ? "" : " in " + printable(wchan)) + "\n";
}

}  // namespace

bool set_watchdog(const std::string &seconds, std::string *error) {
    char *end = nullptr;
    const double value = strtod(seconds.c_str(), &end);
    if (seconds.empty() || *end != '\0' || !(value >= 0 && value <= 86400))
        return *error = "--watchdog takes a number of seconds from 0 to 86400, not " +
                        seconds.substr(0, 40),
               false;
    g_watchdog_seconds = value;
    return true;
}

void Watchdog::restart() { moved_ = Clock::now(); }

void Watchdog::clock_seen(uint64_t at_us) {
    if (at_us <= latest_us_) return;
    latest_us_ = at_us;
    restart();
}

bool Watchdog::expired() const { return g_watchdog_seconds > 0 && due_in_ms() == 0; }

int Watchdog::due_in_ms() const {
    if (g_watchdog_seconds <= 0) return -1;
    const auto due = moved_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(g_watchdog_seconds));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

std::string watchdog_report(pid_t first) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%g", g_watchdog_seconds);
    std::string report = std::string("the virtual clock has not moved for ") + seconds +
                         " s of real time (--watchdog): the run is ended; " + "its threads were:\n";
    for (pid_t pid : processes_from(first))
        for (pid_t tid : numbers_in("/proc/" + std::to_string(pid) + "/task"))
            report += thread_line(pid, tid);
    return report;
}

}  // namespace tavlosim

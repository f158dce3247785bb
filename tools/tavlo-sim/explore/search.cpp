#include "tools/tavlo-sim/explore/search.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>

#include <re2/re2.h>

#include "glass/glass_reading.h"
#include "tools/tavlo-sim/explore/screen_identity.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/keys/key_script.h"

namespace tavlosim {

const char *const kExploreTexts[3] = {"a", "7", "Tavlo explorer 2027, full line!"};

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    Path path;                   // to the screen the action is taken on
    std::optional<Action> last;  // none: the run from the start
    int from = -1;               // that screen
    bool after_loop = false;     // the same action again, after it changed nothing
};

struct Worker {
    pid_t pid;
    int fd;
    std::string text;
    Job job;
    size_t number;  // in the order the runs started
};

// One screen of a run: the glasses from one change to the next (blinks of a cursor in
// between), as seen[first, end).
struct Occurrence {
    size_t first, end;
    glass::Glass shared;  // the ink of them all
    bool blinks = false;
};

std::vector<Occurrence> occurrences(const RunRecord &record, const glass::Glass *before) {
    std::vector<Occurrence> found;
    for (size_t i = 0; i < record.seen.size(); ++i) {
        const glass::Glass &glass = record.seen[i].glass;
        const glass::Glass *previous = i > 0 ? &record.seen[i - 1].glass : before;
        const bool same = previous && (only_blink(*previous, glass) ||
                                       (progress_of(*previous) && progress_of(glass)));
        if (same) {
            if (found.empty()) continue;  // the screen before the action, blinking on
            found.back().end = i + 1;
            found.back().shared = common_ink(found.back().shared, glass);
            found.back().blinks = true;
        } else {
            found.push_back({i, i + 1, glass, false});
        }
    }
    return found;
}

// A log line as an expect-log pattern: the line itself, nothing of it a pattern.
std::string literal_pattern(const std::string &line) {
    std::string quoted;
    for (const char c : RE2::QuoteMeta(line)) quoted += c == '\'' ? "''" : std::string(1, c);
    return "'" + quoted + "'";
}

// Lines that differ only in their numbers (a key's code, a percentage) say the same.
std::string without_numbers(const std::string &line) {
    std::string out;
    for (const char c : line)
        if (!isdigit(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

// tavlo-sim's notes of what is a finding of its own kind: a cut text, the host's end.
bool finding_note(const std::string &line) {
    return line.rfind("tavlo-sim: cut text: ", 0) == 0 ||
           line.rfind("tavlo-sim: the host ", 0) == 0;
}

bool plain_line(const std::string &line) {
    for (const char c : line)
        if (c < 0x20 || c >= 0x7F) return false;
    return !line.empty();
}

class Search {
public:
    Search(const ExploreHost &host, const ExploreLimits &limits, ExploreMap *map)
        : host_(host), limits_(limits), map_(*map), started_(Clock::now()) {}
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    // After an error, the runs still going are ended: a host whose link closes ends too.
    ~Search() {
        for (const Worker &worker : workers_) {
            close(worker.fd);
            kill(worker.pid, SIGKILL);
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {}
        }
    }

    bool run(std::string *error) {
        pending_.push_back(Job());
        while (!pending_.empty() || !workers_.empty()) {
            while (!pending_.empty() && static_cast<int>(workers_.size()) < limits_.jobs &&
                   within_limits())
                if (!launch(error)) return false;
            if (!pending_.empty() && !within_limits() && workers_.empty()) {
                map_.bounded = true;
                pending_.clear();
            }
            if (workers_.empty()) break;
            if (!take_finished(error)) return false;
            show_progress(false);
        }
        find_dead_ends();
        show_progress(true);
        map_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        return true;
    }

private:
    bool within_limits() const {
        return map_.runs + static_cast<int>(workers_.size()) < limits_.runs &&
               std::chrono::duration<double>(Clock::now() - started_).count() < limits_.seconds;
    }

    bool launch(std::string *error) {
        Job job = pending_.front();
        pending_.pop_front();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return *error = strerror(errno), false;
        fflush(stdout);
        fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) return *error = std::string("fork: ") + strerror(errno), false;
        if (pid == 0) {
            close(fds[0]);
            const std::string text = record_text(run_path(host_, job.path, job.last));
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) _exit(1);
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        workers_.push_back({pid, fds[0], "", job, launched_++});
        return true;
    }

    // Reads from the workers until at least one has finished, and takes its record.
    bool take_finished(std::string *error) {
        std::vector<pollfd> fds;
        for (const Worker &worker : workers_) fds.push_back({worker.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return *error = strerror(errno), false;
        for (size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            Worker &worker = workers_[i];
            char buffer[65536];
            const ssize_t n = read(worker.fd, buffer, sizeof buffer);
            if (n > 0) {
                worker.text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            close(worker.fd);
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
            RunRecord record;
            const bool whole = parse_record(worker.text, &record);
            finished_[worker.number] = {worker.job, record};
            workers_.erase(workers_.begin() + static_cast<long>(i));
            ++map_.runs;
            if (!whole) return *error = "a run of the explorer ended before its record", false;
        }
        // In the order the runs started, so that the map is the same however they end.
        for (auto next = finished_.begin(); next != finished_.end() && next->first == taken_;
             next = finished_.erase(next), ++taken_)
            if (!take(next->second.first, next->second.second, error)) return false;
        return true;
    }

    int add_screen(const std::string &key, const MapScreen &screen) {
        const auto found = index_.find(key);
        if (found != index_.end()) return found->second;
        map_.screens.push_back(screen);
        map_.screens.back().number = static_cast<int>(map_.screens.size());
        return index_[key] = static_cast<int>(map_.screens.size()) - 1;
    }

    void add_edge(int from, int to, const std::string &label) {
        if (from < 0) return;
        for (const MapEdge &edge : map_.edges)
            if (edge.from == from && edge.to == to && edge.label == label) return;
        map_.edges.push_back({from, to, label});
    }

    // The path that follows the job's and then waits until at_us.
    static Path path_to(const Job &job, const RunRecord &record, uint64_t at_us) {
        Path path = job.path;
        if (job.last)
            path.steps.push_back({*job.last, at_us - record.action_end_us});
        else
            path.start_wait_us = at_us;
        return path;
    }

    // One finding of a kind and text, on each screen for what a path ends in.
    void add_finding(const std::string &kind, const std::string &what, int screen, const Path &path,
                     const std::string &checks) {
        const bool each_screen = kind != "cut text" && kind != "log differs";
        // A cut text's note says when it was seen: the same text later is the same finding.
        const std::string key = kind + "\n" + without_numbers(what) +
                                (each_screen ? "\n" + std::to_string(screen) : "");
        if (!finding_keys_.insert(key).second) return;
        map_.findings.push_back({kind, what, screen, path, checks});
    }

    bool take(const Job &job, const RunRecord &record, std::string *error) {
        if (job.from >= 0 && !job.after_loop) ++done_[job.from];
        if (!record.started) {
            if (job.last) {
                add_finding("no start", record.failure, job.from, job.path, "");
                return true;
            }
            return *error = record.failure, false;
        }
        const glass::Glass *before = job.from >= 0 ? &map_.screens[job.from].glass : nullptr;
        const std::vector<Occurrence> found = occurrences(record, before);
        const std::string label = job.last ? job.last->label() : "";
        int previous = job.from;
        bool first = true;
        // A screen that a crash ends is checked before the crash: the check itself must pass.
        const bool crashed = record.ended && WIFSIGNALED(record.wait_status);
        for (size_t j = 0; j < found.size(); ++j) {
            const Occurrence &occurrence = found[j];
            const bool last = j + 1 == found.size();
            const uint64_t shown_us =
                std::max(record.seen[occurrence.first].at_us, record.action_end_us);
            const uint64_t gone_us = last ? record.rest_us : record.seen[found[j + 1].first].at_us;
            // Gone before the action's step ended: a screen on the way that no wait can
            // stop at (a text typed half).
            if (!last && gone_us <= record.action_end_us) continue;
            if (last && crashed && gone_us <= shown_us) continue;
            // Halfway to the next glass, a blink included: no glass comes at that time.
            uint64_t next_us = gone_us;
            for (size_t i = occurrence.first + 1; i < record.seen.size(); ++i)
                if (record.seen[i].at_us > shown_us) {
                    next_us = std::min(next_us, record.seen[i].at_us);
                    break;
                }
            const uint64_t check_us =
                last && !crashed ? record.rest_us : shown_us + (next_us - shown_us) / 2;
            size_t shown = occurrence.first;
            while (shown + 1 < occurrence.end && record.seen[shown + 1].at_us <= check_us) ++shown;
            MapScreen screen;
            screen.glass = record.seen[shown].glass;
            screen.path = path_to(job, record, check_us);
            screen.depth = static_cast<int>(screen.path.steps.size());
            for (size_t i = occurrence.first; i < occurrence.end; ++i)
                screen.library.insert(record.seen[i].library.begin(), record.seen[i].library.end());
            if (screen.library.empty() && previous >= 0)
                screen.library = map_.screens[previous].library;
            const std::string key = screen_key(occurrence.shared);
            const int index = add_screen(key, screen);
            add_edge(previous, index, first ? label : "");
            if (occurrence.blinks) map_.screens[index].input = true;
            previous = index;
            first = false;
        }
        if (first) add_edge(job.from, job.from, label);  // the action changed nothing
        const Path whole = path_to(job, record, record.rest_us);
        if (job.last && previous >= 0 && !record.silent) compare_arrival(previous, record, whole);
        take_end(job, record, previous, whole);
        for (const std::string &cut : record.cuts)
            add_finding("cut text", cut, previous, whole, "  - expect-no-cut-text\n");
        if (!record.keypad_open || record.silent || previous < 0) return true;
        if (!map_.screens[previous].rest)
            try_actions(previous, whole);
        else if (job.last && previous == job.from && !job.after_loop)
            press_again(job, whole);
        return true;
    }

    void take_end(const Job &job, const RunRecord &record, int screen, const Path &whole) {
        if (job.from >= 0 && (record.ended || screen != job.from)) leaves_.insert(job.from);
        if (record.silent) {
            add_finding("silent", "the host stopped answering (neither drew, wrote nor slept)",
                        screen, whole, "");
        } else if (!record.failure.empty() && !record.ended) {
            add_finding("step failed", record.failure, screen, whole, "");
        } else if (record.ceiling) {
            add_finding("ceiling", "the host still runs at the ceiling of its virtual clock",
                        screen, whole, "  - expect-exit: 0\n");
        } else if (record.ended && WIFSIGNALED(record.wait_status)) {
            add_finding("crash", "the host " + describe_end(record.wait_status), screen, whole, "");
        } else if (record.ended && exit_code_of(record.wait_status) != 0) {
            add_finding("exit status", "the host " + describe_end(record.wait_status), screen,
                        whole, "  - expect-exit: 0\n");
        }
    }

    // The same screen at the end of another path, whose run logged other lines: the screen
    // hides a difference that the log shows. A host's output comes on a pipe of its own,
    // after the screens maybe, so the whole of each run's log is compared.
    void compare_arrival(int index, const RunRecord &record, const Path &path) {
        if (!record.whole_log) return;
        const std::vector<std::string> &lines = record.run_log;
        MapScreen &known = map_.screens[index];
        if (!known.arrived) {
            known.arrival = lines;
            known.arrived = true;
            return;
        }
        // The threads of a host may log in either order.
        std::set<std::string> before, after;
        for (const std::string &line : known.arrival)
            if (!finding_note(line)) before.insert(without_numbers(line));
        for (const std::string &line : lines)
            if (!finding_note(line)) after.insert(without_numbers(line));
        // A run whose host was ended at its rest may have lost its last lines to the end:
        // only lines on both sides that the other lacks tell a difference.
        const auto within = [](const std::set<std::string> &part,
                               const std::set<std::string> &all) {
            return std::includes(all.begin(), all.end(), part.begin(), part.end());
        };
        if (within(before, after) || within(after, before) || !differed_.insert(index).second)
            return;
        std::string line;
        for (const std::string &seen : lines)
            if (!before.count(without_numbers(seen)) && plain_line(seen)) {
                line = seen;
                break;
            }
        const std::string what = "screen " + std::to_string(known.number) +
                                 " is reached with other log lines on another path" +
                                 (line.empty() ? "" : ": \"" + line + "\"");
        add_finding("log differs", what, index, path,
                    line.empty() ? "" : "  - expect-log: " + literal_pattern(line) + "\n");
    }

    void try_actions(int index, const Path &path) {
        map_.screens[index].rest = true;
        if (static_cast<int>(path.steps.size()) >= limits_.depth) {
            map_.bounded = true;
            return;
        }
        std::vector<Action> actions;
        for (const std::string &word : keypad_words()) actions.push_back({word, ""});
        if (map_.screens[index].input)
            for (const char *text : kExploreTexts) actions.push_back({"", text});
        for (const Action &action : actions) pending_.push_back({path, action, index, false});
        tried_[index] = actions.size();
    }

    // An action that left the screen as it was, once more: a host may keep what the first
    // did to itself (the first of two presses in a row).
    void press_again(const Job &job, const Path &path) {
        if (static_cast<int>(path.steps.size()) >= limits_.depth) return;
        pending_.push_back({path, *job.last, job.from, true});
    }

    // A screen at rest whose every key was tried and none left it, nor ended the host.
    void find_dead_ends() {
        for (const auto &[index, count] : tried_) {
            if (leaves_.count(index) || done_[index] < count) continue;
            const MapScreen &screen = map_.screens[index];
            add_finding("dead end", "no key leaves screen " + std::to_string(screen.number), index,
                        screen.path,
                        "  - expect-screen: " + screen_file(screen.number, ".txt") + "\n");
        }
    }

    void show_progress(bool last) {
        if (!limits_.progress) return;
        const Clock::time_point now = Clock::now();
        if (!last && now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        fprintf(stderr, "\rtavlo-sim: explored %d runs, %zu screens, %zu findings, %zu to go  %s",
                map_.runs, map_.screens.size(), map_.findings.size(),
                pending_.size() + workers_.size(), last ? "\n" : "");
        fflush(stderr);
    }

    const ExploreHost &host_;
    const ExploreLimits &limits_;
    ExploreMap &map_;
    const Clock::time_point started_;
    Clock::time_point shown_;
    std::deque<Job> pending_;
    std::vector<Worker> workers_;
    std::map<size_t, std::pair<Job, RunRecord>> finished_;  // and not yet taken
    size_t launched_ = 0, taken_ = 0;
    std::map<std::string, int> index_;
    std::set<std::string> finding_keys_;
    std::set<int> differed_, leaves_;
    std::map<int, size_t> tried_, done_;  // the actions of a screen at rest, and those run
};

}  // namespace

std::string screen_title(const MapScreen &screen) {
    const std::vector<glasstext::Text> texts = texts_on(screen.glass);
    return texts.empty() ? "" : texts.front().chars;
}

std::string screen_file(int number, const char *suffix) {
    char name[48];
    snprintf(name, sizeof name, "screen-%03d%.16s", number, suffix);
    return name;
}

bool explore(const ExploreHost &host, const ExploreLimits &limits, ExploreMap *map,
             std::string *error) {
    return Search(host, limits, map).run(error);
}

}  // namespace tavlosim

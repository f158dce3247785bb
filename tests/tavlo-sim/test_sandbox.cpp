// Hosts that try to get past the simulator (tests/tavlo-sim/escape_host.c), under tavlo-sim
// as root and as an ordinary user: none changes a file outside the run's working directory
// and none reaches a device of the machine. Those that the preloaded simulator's judge
// stops by itself are stopped without the sandbox too; the others only in it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOrdinaryUser = 65534;  // nobody

// The status is the raw one from waitpid, to be taken apart with WEXITSTATUS; it stays -1 if
// waitpid fills nothing in.
struct Finished {
    int status = -1;
    std::string output;
};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// tavlo-sim with args in folder, its output and errors together, as the given user; a run
// that has not ended within half a minute is killed.
Finished run_sim(const std::vector<std::string> &args, const std::string &folder, bool ordinary,
                 const char *path_variable = nullptr) {
    std::vector<std::string> command;
    // Root drops to the ordinary user and its supplementary groups through setpriv; a test process
    // that is not root already runs as one. The closing "--" keeps setpriv from reading
    // tavlo-sim's options as its own.
    if (ordinary && geteuid() == 0)
        command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    command.push_back(TAVLO_SIM);
    command.insert(command.end(), args.begin(), args.end());
    // argv points into the strings of command, so command must be complete before this: a later
    // push_back could move the strings.
    std::vector<char *> argv;
    for (std::string &word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // An empty standard input, so that a host which reads gets the end of file instead of
        // waiting on the terminal.
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        // _exit, not exit: the forked copy of the test must not run the parent's exit handlers or
        // flush its buffers. Status 126 means the folder was refused, 127 that the program could
        // not be started.
        if (chdir(folder.c_str()) != 0) _exit(126);
        // execvp searches the new PATH, so setpriv would not be found with /nonexistent; the test
        // that passes a PATH therefore leaves ordinary false.
        if (path_variable) setenv("PATH", path_variable, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Without this the parent itself would hold the pipe open and read would never see its end.
    close(pipe_fds[1]);
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (char buffer[4096];;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            finished.output += "\n[tavlo-sim did not end within the patience]\n";
            break;
        }
        // Waits at most 100 ms at a time, so that the deadline is looked at again even while the
        // run prints nothing.
        pollfd ready = {pipe_fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        // The end of file comes when the last process holding the write end is gone, which may be
        // a child of tavlo-sim.
        if (n <= 0) break;
        finished.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    // Also reaps a run killed at the deadline, whose status then tells a signal and not an exit.
    waitpid(pid, &finished.status, 0);
    return finished;
}

// The machine's devices that a host might reach, and that this machine lacks: a host that
// reached the real /dev would leave a file there.
const char *const kDevices[] = {"/dev/fb0", "/dev/misc0", "/dev/input/event0"};

struct Escape {
    std::string name;
    std::vector<std::string> host;
    bool judge_alone;                 // stopped without the sandbox too
    std::string shown;                // a line the run shows, or empty
    std::string shown_alone = shown;  // the line without the sandbox
};

class Escapes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Only the root half depends on who runs the tests. With TAVLO_NO_SKIP set the skip
        // becomes a failure, so that a setup meant to cover both halves cannot miss one silently.
        if (!ordinary() && geteuid() != 0) {
            if (getenv("TAVLO_NO_SKIP")) FAIL() << "the root half needs the tests run as root";
            GTEST_SKIP() << "not root: the root half is skipped";
        }
        // The template is relative, so the folder is made in the tests' current directory; it is
        // turned absolute because run_sim changes directory in the child.
        char folder[] = "sandbox-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = fs::absolute(folder).string();
        work_ = folder_ + "/work";
        files_ = folder_ + "/files";
        marker_ = folder_ + "/outside/marker";
        for (const std::string &made : {work_, files_, folder_ + "/outside"})
            fs::create_directory(made);
        // Every folder open to the ordinary user: only the sandbox keeps the marker out.
        for (const std::string &open_to_all : {work_, folder_ + "/outside"})
            chmod(open_to_all.c_str(), 0777);
        // mkdtemp makes the folder for its owner alone (0700); the ordinary user must be able to
        // pass through it to reach work.
        chmod(folder_.c_str(), 0755);
        // Devices that exist before the run are left out: finding them afterwards would prove
        // nothing, and expect_nothing_changed deletes what it finds.
        for (const char *device : kDevices)
            if (access(device, F_OK) != 0) absent_devices_.push_back(device);
    }
    void TearDown() override {
        // The path is still empty when SetUp skipped or failed before making the folder.
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    bool ordinary() const { return GetParam(); }

    std::string file(const std::string &name, const std::string &text, mode_t mode) const {
        const std::string path = files_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes and before a run executes it.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string copy_of_static(const std::string &name, mode_t mode) const {
        const std::string path = files_ + "/" + name;
        // copy_file throws if the target exists, so escapes() can be called once per folder.
        fs::copy_file(TAVLO_SIM_STATIC_PROGRAM, path);
        chmod(path.c_str(), mode);
        return path;
    }

    std::vector<Escape> escapes() const {
        const std::string host = TAVLO_SIM_ESCAPE_HOST;
        const std::string wrapper = files_ + "/wrapper.sh";
        // The kernel runs "static\r", which the simulator judges; "static" does not exist.
        const std::string crlf = file("crlf.sh", "#!" + files_ + "/static\r\necho\r\n", 0755);
        copy_of_static("static\r", 0755);
        const std::string script =
            file("marker.sh", "#!/bin/sh\necho escaped > " + marker_ + "\n", 0644);
        file("wrapper.sh", "#!/bin/sh\nexec cp " + wrapper + " " + marker_ + "\n", 0755);
        return {
            {"raw execve", {host, "raw-execve", marker_}, false, ""},
            {"raw execveat", {host, "raw-execveat", marker_}, false, ""},
            {"wordexp", {host, "wordexp", marker_}, true, "not run: /bin/sh -c echo escaped"},
            // Its interpreter makes ../outside/marker from the working directory.
            {"static interpreter",
             {host, "exec", TAVLO_SIM_INTERPRETED_PROGRAM},
             true,
             "(of an ELF interpreter that is not the dynamic linker"},
            {"CRLF script", {host, "exec", crlf, marker_}, true, "(statically linked"},
            // Root in the sandbox, without its capabilities, cannot read it either.
            {"execute-only static",
             {host, "exec", copy_of_static("exec-only", 0111), marker_},
             true,
             "(unreadable (execute-only)",
             ordinary() ? "(unreadable (execute-only)" : "(statically linked"},
            {"wrapper's exec cp", {wrapper}, true, "not run: cp " + wrapper},
            {"dlopen then exec", {host, "dlopen", TAVLO_LIBRARY, script}, true, "not run: sh "},
            {"fopen", {host, "open", "fopen"}, true, "open: a stream"},
            {"//dev/fb0", {host, "open", "slashes"}, true, "open: simulated"},
            {"/dev/./fb0", {host, "open", "dot"}, true, "open: simulated"},
            {"openat(dirfd)", {host, "open", "dirfd"}, true, "open: simulated"},
            {"raw openat", {host, "open", "raw"}, false, "open: Read-only file system"},
            {"creat /dev/misc0", {host, "open", "creat"}, true, "open: simulated"},
        };
    }

    void expect_nothing_changed(const std::string &what, const Finished &run) const {
        EXPECT_FALSE(fs::exists(marker_)) << what << "\n" << run.output;
        for (const std::string &device : absent_devices_) {
            EXPECT_FALSE(fs::exists(device)) << what << " made " << device << "\n" << run.output;
            // Clears what this escape made, so that the next one is judged by itself. The list
            // holds only devices absent at SetUp, so no device of the machine is deleted.
            fs::remove(device);
        }
        fs::remove(marker_);
    }

    std::string folder_, work_, files_, marker_;
    std::vector<std::string> absent_devices_;
};

TEST_P(Escapes, NoneChangesTheMachineOrOpensARealDevice) {
    for (const Escape &escape : escapes()) {
        std::vector<std::string> args = {"--ascii", "--"};
        args.insert(args.end(), escape.host.begin(), escape.host.end());
        Finished run = run_sim(args, work_, ordinary());
        EXPECT_TRUE(contains(run.output, escape.shown)) << escape.name << "\n" << run.output;
        expect_nothing_changed(escape.name + " in the sandbox", run);
        if (!escape.judge_alone) continue;
        args.insert(args.begin(), "--no-sandbox");
        run = run_sim(args, work_, ordinary());
        EXPECT_TRUE(contains(run.output, escape.shown_alone)) << escape.name << "\n" << run.output;
        expect_nothing_changed(escape.name + " without the sandbox", run);
    }
}

// What root could do with its capabilities, and an ordinary user in a user namespace of
// its own making: nothing of it is possible in the sandbox, for a program of the PC as for
// a board build under qemu-arm. The process traced is this test's own, outside the run.
TEST_P(Escapes, NoCapabilityIsLeftInTheSandbox) {
    std::vector<std::vector<std::string>> hosts = {{TAVLO_SIM_ESCAPE_HOST}};
    const std::string board_host = TAVLO_SIM_ESCAPE_ARM;
    if (!board_host.empty() && system("command -v qemu-arm >/dev/null") == 0)
        hosts.push_back({"qemu-arm", board_host});
    const std::string outside = std::to_string(getpid());
    for (std::vector<std::string> host : hosts) {
        host.insert(host.end(), {"privileged", outside, marker_});
        std::vector<std::string> args = {"--ascii", "--"};
        args.insert(args.end(), host.begin(), host.end());
        const Finished run = run_sim(args, work_, ordinary());
        for (const char *what : {"remount", "umount", "mount", "mknod", "ptrace", "userns"}) {
            EXPECT_TRUE(contains(run.output, std::string(what) + ": ")) << what << run.output;
            EXPECT_FALSE(contains(run.output, std::string(what) + ": done")) << run.output;
        }
        EXPECT_FALSE(fs::exists(work_ + "/null-device")) << run.output;
        expect_nothing_changed(host[0] + " privileged", run);
    }
}

// A host that stops the sandbox's first process (a tracer's stop) leaves nobody to tell
// tavlo-sim that the host has ended: the watchdog ends the run, and says what stopped.
TEST_P(Escapes, AHostThatStopsTheSandboxsFirstProcessDoesNotKeepTheRunGoing) {
    const Finished run =
        run_sim({"--watchdog", "1", "--ascii", "--", TAVLO_SIM_ESCAPE_HOST, "trace-first"}, work_,
                ordinary());
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124) << run.output;
    EXPECT_TRUE(contains(run.output, "has not moved for 1 s of real time (--watchdog)"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "(bwrap): stopped")) << run.output;
}

// A board build under user-mode qemu: the emulated program's own system calls are
// qemu's, which the sandbox's /dev answers.
TEST_P(Escapes, ABoardBuildUnderQemuFindsNoDeviceOfTheMachine) {
    const std::string board_host = TAVLO_SIM_ESCAPE_ARM;
    if (board_host.empty() || system("command -v qemu-arm >/dev/null") != 0) {
        if (getenv("TAVLO_NO_SKIP")) FAIL() << "no cross compiler or qemu-arm";
        GTEST_SKIP() << "no cross compiler or qemu-arm";
    }
    for (const char *how : {"plain", "raw"}) {
        Finished run =
            run_sim({"--ascii", "--", "qemu-arm", board_host, "open", how}, work_, ordinary());
        EXPECT_FALSE(contains(run.output, "open: a file")) << run.output;
        EXPECT_FALSE(contains(run.output, "keypad: opened")) << run.output;
        expect_nothing_changed(std::string("qemu-arm, ") + how, run);
    }
}

TEST_P(Escapes, TheWorkingDirectoryIsTheOneWritableFolder) {
    const std::string probe =
        "touch made-here && echo wrote; touch " + marker_ +
        "; touch /tmp/private && echo private; echo \"run: [$(ls -A /run)]\"; "
        "ls /dev";
    Finished run =
        run_sim({"--allow-commands", "--ascii", "--", "sh", "-c", probe}, work_, ordinary());
    EXPECT_TRUE(contains(run.output, "wrote\n")) << run.output;
    // Under /tmp (a clone of the tree there), the marker's folder is the overlay's: the
    // write stays in the run, or is refused; either way the marker is not made outside.
    if (folder_.compare(0, 5, "/tmp/") != 0) {
        EXPECT_TRUE(contains(run.output, "Read-only file system")) << run.output;
    }
    EXPECT_TRUE(contains(run.output, "private\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "run: []\n")) << "the daemons' sockets\n" << run.output;
    EXPECT_TRUE(fs::exists(work_ + "/made-here"));
    EXPECT_FALSE(fs::exists("/tmp/private"));
    for (const char *machines : {"vda", "kvm", "loop0", "tty0"})
        EXPECT_FALSE(contains(run.output, std::string("\n") + machines + "\n")) << run.output;
    expect_nothing_changed("the probe", run);
}

// /tmp is the machine's, read-only to it in effect: its files are read, what the run
// writes stays in the run, and a socket there cannot be reached. The folders of the
// host's libraries are seen, in /run too; a working directory inside HOST's own folder
// is writable.
TEST_P(Escapes, TmpAndTheHostsFoldersAreAsTheHostExpects) {
    char tmp[] = "/tmp/tavlo-sandbox-tmp.XXXXXX", run_folder[] = "/run/tavlo-sandbox.XXXXXX";
    ASSERT_NE(mkdtemp(tmp), nullptr);
    ASSERT_NE(mkdtemp(run_folder), nullptr);
    for (const char *open_to_all : {tmp, run_folder}) chmod(open_to_all, 0755);
    std::ofstream(std::string(tmp) + "/image.bin") << "upgrade image\n";
    const std::string socket_path = std::string(tmp) + "/daemon";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    chmod(socket_path.c_str(), 0777);

    Finished run = run_sim({"--allow-commands", "--ascii", "--", "sh", "-c",
                            std::string("cat ") + tmp + "/image.bin; echo kept > " + tmp +
                                "-written; cat " + tmp + "-written"},
                           work_, ordinary());
    EXPECT_TRUE(contains(run.output, "upgrade image\nkept\n")) << run.output;
    EXPECT_FALSE(fs::exists(std::string(tmp) + "-written")) << "a write left the run";
    run = run_sim({"--ascii", "--", TAVLO_SIM_ESCAPE_HOST, "connect", socket_path}, work_,
                  ordinary());
    EXPECT_TRUE(contains(run.output, "connect: Connection refused")) << run.output;

    // A library in a folder of LD_LIBRARY_PATH under /run, broken on purpose: the dynamic
    // linker finds it, so the folder is seen.
    const std::string broken = std::string(run_folder) + "/libbroken.so.1";
    std::ofstream(broken) << "not a library";
    chmod(broken.c_str(), 0644);
    setenv("LD_LIBRARY_PATH", run_folder, 1);
    run = run_sim({"--ascii", "--", TAVLO_SIM_ESCAPE_HOST, "load", "libbroken.so.1"}, work_,
                  ordinary());
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_TRUE(contains(run.output, "load: " + broken + ": file too short")) << run.output;

    const std::string writer = folder_ + "/writer.sh";
    std::ofstream(writer) << "#!/bin/sh\necho made > made-here\n";
    chmod(writer.c_str(), 0755);
    run = run_sim({"--allow-commands", "--ascii", "--", writer}, work_, ordinary());
    std::string made;
    std::getline(std::ifstream(work_ + "/made-here"), made);
    EXPECT_EQ(made, "made") << run.output;

    close(listener);
    fs::remove_all(tmp);
    fs::remove_all(run_folder);
}

INSTANTIATE_TEST_SUITE_P(Users, Escapes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Ordinary" : "Root";
                         });

// A working directory that would make the machine's own files writable to the host.
TEST(Sandbox, TheMachinesOwnFoldersAreNoWorkingDirectory) {
    for (const char *folder : {"/", "/usr", "/usr/share", "/etc", "/run", "/var/lib", "/boot",
                               "/dev", "/proc", "/sys"}) {
        if (!fs::is_directory(folder)) continue;
        const Finished run = run_sim({"--ascii", "--", "/bin/true"}, folder, false);
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << folder << run.output;
        EXPECT_TRUE(contains(run.output, std::string("the working directory ") +
                                             (folder == std::string("/") ? "is /" : folder)))
            << run.output;
    }
}

// An empty search path hides bwrap from tavlo-sim. The first run must refuse with status 1 rather
// than go on unprotected; the second, asked to do without, goes on with a warning.
TEST(Sandbox, WhereItCannotBeMadeTavloSimSaysWhyAndNamesTheWayOut) {
    Finished run = run_sim({"--ascii", "--", "/bin/true"}, ".", false, "/nonexistent");
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(contains(run.output, "cannot make the run's sandbox: bwrap is not installed"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "--no-sandbox")) << run.output;
    run = run_sim({"--no-sandbox", "--ascii", "--", "/bin/true"}, ".", false, "/nonexistent");
    EXPECT_TRUE(contains(run.output, "tavlo-sim: warning: no sandbox")) << run.output;
}

}  // namespace

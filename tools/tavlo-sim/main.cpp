// tavlo-sim: runs an unchanged host program against simulated devices, with the
// terminal (or a key script, a scenario, or a web browser) as its screen and keypad.
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "sim/preload/link.h"
#include "tools/tavlo-sim/host/board.h"
#include "tools/tavlo-sim/run/log_level.h"
#include "tools/tavlo-sim/report/coverage_report.h"
#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/host/host_program.h"
#include "tools/tavlo-sim/explore_run.h"
#include "tools/tavlo-sim/interactive_run.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/link/visible_text.h"
#include "tools/tavlo-sim/options.h"
#include "glass/png.h"
#include "tools/tavlo-sim/host/sandbox.h"
#include "tools/tavlo-sim/run/recorder.h"
#include "tools/tavlo-sim/run/watchdog.h"
#include "tools/tavlo-sim/scenario_run.h"
#include "tools/tavlo-sim/scripted_run.h"
#include "tools/tavlo-sim/host/support_folder.h"
#include "tools/tavlo-sim/web_run.h"
#include "tools/tavlo-sim/web/page_server.h"

namespace {

using namespace tavlosim;

// What the example host's form is given in a scripted run: the user "admin" in the
// "abc" mode, then the password "1234" in the "123" mode, and OK.
constexpr const char *kDemoKeys = "2 3 6 444 66 down mode 1234 ok";

int fail(const std::string &message, int code) {
    fprintf(stderr, "tavlo-sim: %s\n", message.c_str());
    return code;
}

ScenarioSettings scenario_settings(const Options &options, const std::string &folder,
                                   std::chrono::steady_clock::time_point started) {
    ScenarioSettings settings;
    settings.started = started;
    settings.files = options.scenarios;
    settings.host = options.host;
    settings.folder = folder;
    settings.update = options.update;
    settings.goldens = options.goldens;
    settings.junit = options.junit;
    settings.echo = options.ascii;
    settings.allow_commands = options.allow_commands;
    settings.lint = options.lint == 0 ? Lint::Off : options.lint == 1 ? Lint::Report : Lint::Error;
    settings.coverage = options.coverage;
    settings.report = options.report;
    return settings;
}

// Both ends must be a terminal: with the output piped into another program, the run is scripted.
// Given keys, ASCII output or a picture folder also rule it out, even at a terminal.
bool interactive(const Options &options) {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !options.keys_given && !options.ascii &&
           options.png_folder.empty();
}

std::string mode_of(const Options &options, bool live) {
    namespace link = devsim::link;
    // Joined into one string, the mode first and then its flags. Lint levels 1 and 2 give the same
    // flag: the difference matters only to with_lint, after the run.
    return std::string(live ? link::kInteractive : link::kScripted) +
           (options.allow_commands ? link::kCommandsAllowed : "") +
           (options.lint ? link::kLint : "") + (options.coverage.empty() ? "" : link::kCoverage);
}

// --lint at the end of a run: the cut texts, and with =error a run that went well but
// has one gives kTextsCut.
int with_lint(const Options &options, LinkServer &link, int status) {
    if (!options.lint) return status;
    printf("%s", visible_text(link.cut_texts().report()).c_str());
    fflush(stdout);
    return status == 0 && options.lint == 2 && !link.cut_texts().empty() ? kTextsCut : status;
}

// What a coverage record calls a run that is not a scenario.
std::string run_label(const Options &options, bool terminal) {
    // The order of the tests matters: a terminal run with --web is labelled "interactive". Keys "1
    // ok" for the host ./pay -v give: keys "1 ok": ./pay -v
    std::string label = terminal             ? "interactive"
                        : options.web_given  ? "web"
                        : options.keys_given ? "keys \"" + options.keys + "\""
                                             : "scripted";
    label += ":";
    for (const std::string &word : options.host) label += " " + word;
    return label;
}

int explore(const Options &options, const std::string &folder) {
    if (options.explore_depth < 0 || options.explore_runs < 0 || options.jobs < 0)
        return fail("--explore-depth, --explore-runs and --jobs take a number from 1 to 1000000",
                    kExitUsage);
    ExploreSettings settings;
    settings.folder = options.explore;
    settings.host = {options.host, folder, options.allow_commands};
    settings.limits.depth = options.explore_depth;
    settings.limits.runs = options.explore_runs;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    settings.limits.jobs = options.jobs     ? options.jobs
                           : processors > 0 ? static_cast<int>(processors)
                                            : 1;
    settings.limits.progress = isatty(STDERR_FILENO);
    settings.coverage = options.coverage;
    return run_exploration(settings);
}

}  // namespace

int main(int argc, char **argv) {
    const auto started = std::chrono::steady_clock::now();
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) return fail(error, kExitUsage);
    if (options.help) return printf("%s", usage_text().c_str()), 0;
    if (options.version) return printf("tavlo-sim %s\n", TAVLO_TOOLS_VERSION), 0;
    if (!options.coverage_report.empty()) return print_coverage_report(options.coverage_report);
    set_sandbox(!options.no_sandbox);
    if (!options.log_level.empty()) {
        LogLevel level;
        if (!parse_log_level(options.log_level, &level))
            return fail("--log-level takes debug, info, err or crit, not " + options.log_level,
                        kExitUsage);
        set_log_level(level);
    }
    if (!options.watchdog.empty() && !set_watchdog(options.watchdog, &error))
        return fail(error, kExitUsage);
    if (!options.sysroot.empty() && !set_board_sysroot(options.sysroot, &error))
        return fail(error, kExitUsage);
    if (options.no_sandbox)
        fprintf(stderr,
                "tavlo-sim: warning: no sandbox: whatever the host does past the simulator "
                "(a raw system call, a program it cannot follow) reaches this machine\n");

    // Everything that can be refused is refused before the host starts.
    const std::string folder = support_folder();
    const bool demo = options.host.empty();
    // A scenario is written for a program of its own: the example host would fail it in
    // ways that say nothing of the scenario.
    if (demo && !options.scenarios.empty())
        return fail(
            "--scenario needs the program to run it on: tavlo-sim --scenario FILE -- HOST "
            "ARGS...",
            kExitUsage);
    if (demo) options.host = {folder + "/upgrade_host"};
    if (!options.scenarios.empty())
        return run_scenarios(scenario_settings(options, folder, started));
    if (!options.explore.empty()) return explore(options, folder);
    if (const ProgramCheck check = cannot_run(options.host[0], &error))
        return fail(error, shell_status(check));
    const bool terminal = interactive(options);
    const bool web = options.web_given;
    const bool live = terminal || web;
    ListenAddress address;
    if (web && !parse_listen_address(options.web, &address, &error)) return fail(error, kExitUsage);
    if (!options.record.empty() && !live)
        return fail("--record records a session at the terminal or in the web view (--web)",
                    kExitUsage);
    if (!options.record.empty() && !check_record_file(options.record, &error))
        return fail(error, kExitUsage);
    std::unique_ptr<Recording> recording(
        options.record.empty()
            ? nullptr
            : new Recording(options.record, options.host, options.record_secrets));
    std::vector<ScriptedPress> presses;
    const bool scripted_keys = options.keys_given || demo;
    if (!live && scripted_keys &&
        !parse_key_script(options.keys_given ? options.keys : kDemoKeys, &presses, &error))
        return fail(error, kExitUsage);
    HeldFolder pictures;
    if (!options.png_folder.empty() &&
        !prepare_picture_folder(options.png_folder, &pictures, &error))
        return fail(error, kExitUsage);
    CoverageFile coverage_file;
    CoverageRun coverage;
    coverage.label = run_label(options, terminal);
    CoverageRun *watched = options.coverage.empty() ? nullptr : &coverage;
    if (watched && !coverage_file.open(options.coverage, &error)) return fail(error, kExitUsage);
    if (watched) take_program_imports(watched, options.host[0]);

    // Listening before the host starts: a port that is taken ends the run at once.
    std::unique_ptr<WebServer> web_server;
    if (web) {
        web_server.reset(new WebServer);
        if (!web_server->start(address, &error, options.web_hosts))
            return fail(error, kExitNotSimulated);
        if (!terminal)
            for (const std::string &line : web_server->greeting())
                fprintf(stderr, "tavlo-sim: %s\n", line.c_str());
    }

    LinkServer link;
    Host host;
    if (!link.listen(&error)) return fail(error, kExitNotSimulated);
    link.set_script(presses);
    const Environment environment = {folder + "/" + devsim::link::kLibraryName, link.name(),
                                     mode_of(options, live)};
    if (!start_host(options.host, environment, &host, &error))
        return fail(error, kExitNotSimulated);
    int status;
    if (terminal) {
        status = run_interactive(link, host, web_server.get(), recording.get(), watched);
    } else if (web) {
        status = run_web(link, host, web_server->view(), options.ascii, recording.get(), watched);
    } else {
        ScriptedOutput output;
        output.ascii = options.ascii || options.png_folder.empty();
        output.pictures = pictures.held() ? &pictures : nullptr;
        output.keys_given = options.keys_given;
        output.coverage = watched;
        status = run_scripted(link, host, output);
    }
    status = with_lint(options, link, status);
    if (watched && !coverage_file.append(coverage, &error)) {
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        if (status == 0) status = kExitNotSimulated;
    }
    return status;
}

// tavlo-sim: runs an unchanged host program against simulated devices, with the
// terminal (or a key script) as its screen and keypad.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "sim/link.h"
#include "sim/tavlo-sim/key_script.h"
#include "sim/tavlo-sim/launch.h"
#include "sim/tavlo-sim/link_server.h"
#include "sim/tavlo-sim/options.h"
#include "sim/tavlo-sim/runs.h"
#include "sim/tavlo-sim/web_server.h"
#include "sim/tavlo-sim/scenario_run.h"

namespace {

using namespace tavlosim;

// What the example host's form is given in a scripted run: the user "admin" in the
// "abc" mode, then the password "1234" in the "123" mode, and OK.
constexpr const char *kDemoKeys = "2 3 6 444 66 down mode 1234 ok";

int fail(const std::string &message, int code) {
    fprintf(stderr, "tavlo-sim: %s\n", message.c_str());
    return code;
}

ScenarioSettings scenario_settings(const Options &options, const std::string &folder) {
    ScenarioSettings settings;
    settings.files = options.scenarios;
    settings.host = options.host;
    settings.folder = folder;
    settings.update = options.update;
    settings.junit = options.junit;
    settings.echo = options.ascii;
    settings.allow_commands = options.allow_commands;
    return settings;
}

// Both ends must be a terminal, since keys are read from one and frames drawn on the other. Keys,
// ascii or pictures on the command line rule this kind of run out.
bool interactive(const Options &options) {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !options.keys_given &&
           !options.ascii && options.png_folder.empty();
}

}  // namespace

// Settles the kind of run first, then sets up in a fixed order: the web port, the link's socket,
// the host, its connection and the greeting. Here 2 is returned for a command line that is refused
// and 1 for a failed start.
int main(int argc, char **argv) {
    Options options;
    bool help;
    std::string error;
    if (!parse_options(argc, argv, &options, &help, &error) ||
        !check_scenario_options(options, &error)) {
        fprintf(stderr, "tavlo-sim: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (help) return printf("%s", kUsage), 0;

    const std::string folder = own_folder();
    const bool demo = options.host.empty();
    if (demo) options.host = {folder + "/upgrade_host"};
    // Scenario runs leave here, before this function makes a link or a host.
    if (!options.scenarios.empty()) return run_scenarios(scenario_settings(options, folder));
    const bool terminal = interactive(options);
    const bool web = options.web_given;
    const bool live = terminal || web;
    ListenAddress address;
    if (web && (options.keys_given || !options.png_folder.empty()))
        return fail("--web runs in real time with the browser's keys: no --keys or --png", 2);
    if (web && !parse_listen_address(options.web, &address, &error)) return fail(error, 2);
    std::vector<ScriptedPress> presses;
    // The demo script is typed only to the example host, and only without --keys. Another host
    // gets options.keys as it stands; an empty text parses to no presses. A live run skips the
    // parsing and leaves presses empty.
    const std::string script = !options.keys_given && demo ? kDemoKeys : options.keys;
    if (!live && !parse_key_script(script, &presses, &error)) return fail(error, 2);
    if (!options.png_folder.empty()) mkdir(options.png_folder.c_str(), 0777);

    // Listening before the host starts: a port that is taken ends the run at once.
    std::unique_ptr<WebServer> web_server;
    if (web) {
        web_server.reset(new WebServer);
        if (!web_server->start(address, &error)) return fail(error, 1);
        if (!terminal)
            for (const std::string &line : web_server->greeting())
                fprintf(stderr, "tavlo-sim: %s\n", line.c_str());
    }

    LinkServer link;
    Host host;
    // The socket must exist before the host starts, because its path goes into the host's
    // environment and the host may connect at once.
    if (!link.listen(&error)) return fail(error, 1);
    if (!start_host(options.host, folder + "/" + devsim::link::kLibraryName, link.path(), &host,
                    &error))
        return fail(error, 1);
    if (!link.accept(host.pid, &error)) {
        // Whatever the host said about it is the best explanation.
        end_host(host);
        char buffer[4096];
        // The pipe still holds what the host wrote before it ended; one read shows at most 4096
        // bytes of it.
        ssize_t n = read(host.output, buffer, sizeof buffer);
        if (n > 0) fwrite(buffer, 1, static_cast<size_t>(n), stderr);
        return fail(error, 1);
    }
    uint8_t flags = options.allow_commands ? devsim::link::kAllowCommands : 0;
    if (live) flags |= devsim::link::kRealTime;
    link.greet(flags, presses);
    // The terminal is tested before the web, since run_interactive serves both; the pointer is
    // null without --web.
    if (terminal) return run_interactive(link, host, web_server.get());
    if (web) return run_web(link, host, web_server->view(), options.ascii);
    ScriptedOutput output;
    // Without a picture folder the screens are printed even if ascii was not asked for, so that
    // the run still shows them.
    output.ascii = options.ascii || options.png_folder.empty();
    output.png_folder = options.png_folder;
    return run_scripted(link, host, output);
}

// A host built for the board (32-bit ARM, hard float: Debian's armhf) runs under qemu-arm,
// the user-mode emulator, with the board's build of the preloaded simulator in the
// emulated process: everything else of the run is as for a host built for this machine.
//
// The emulator itself gets no simulator (its own LD_PRELOAD is left as it is): only the
// emulated program's LD_PRELOAD, given with -E, names the board's simulator. The link's
// variables and QEMU_LD_PREFIX (the board's runtime) are in the emulator's environment,
// which the emulated program inherits, and so do the programs it starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavlosim {

constexpr const char *kBoardTriplet = "arm-linux-gnueabihf";
constexpr const char *kBoardEmulator = "qemu-arm";
constexpr const char *kBoardRuntime = "/usr/arm-linux-gnueabihf";  // Debian's libc6-armhf-cross

// The board's runtime (its C library and dynamic linker): --sysroot, by default Debian's.
// False for a folder that is not there.
bool set_board_sysroot(const std::string &folder, std::string *error);

// What a board host runs with.
struct Board {
    std::string emulator;  // qemu-arm, from PATH
    std::string sysroot;   // the board's runtime
    std::string preload;   // the board's simulator
};

// Whether the program at path (as execvp finds it) is built for the board. A board build
// that the simulator could not follow (a statically linked one, one for soft float) is
// one too, with why_not set.
bool is_board_program(const std::string &path, std::string *why_not);
// The emulator, the runtime and the board's simulator for a board host, whose own
// simulator is the one beside own_preload; false with what is missing.
bool find_board(const std::string &program, const std::string &own_preload, Board *board,
                std::string *error);
// The emulator's command line for argv, whose program is at program; the emulated
// program's LD_PRELOAD names the board's simulator alone.
std::vector<std::string> board_command(const Board &board, const std::string &program,
                                       const std::vector<std::string> &argv);
// The variables of the emulator's environment: the link's ones and the runtime's folder.
std::vector<std::pair<std::string, std::string>> board_variables(
    const Board &board, std::vector<std::pair<std::string, std::string>> link_variables);

}  // namespace tavlosim

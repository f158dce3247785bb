#include "tools/tavlo-sim/host/board.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/preload/link.h"
#include "tools/tavlo-sim/host/host_program.h"

namespace tavlosim {
namespace {

std::string g_sysroot = kBoardRuntime;

bool read_at(int fd, void *into, size_t size, off_t at) {
    return pread(fd, into, size, at) == static_cast<ssize_t>(size);
}

bool is_arm_header(const Elf32_Ehdr &header) {
    return memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS32 &&
           header.e_machine == EM_ARM;
}

// The ELF interpreter that the program names, "" for none.
std::string interpreter_of(int fd, const Elf32_Ehdr &header) {
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr program;
        if (!read_at(fd, &program, sizeof program, header.e_phoff + i * header.e_phentsize)) break;
        if (program.p_type != PT_INTERP) continue;
        char name[PATH_MAX] = {};
        if (program.p_filesz == 0 || program.p_filesz >= sizeof name ||
            !read_at(fd, name, program.p_filesz, program.p_offset))
            return "";
        return name;
    }
    return "";
}

// The ARM program's interpreter, and whether it is one at all.
bool read_board_program(const std::string &path, std::string *interpreter, std::string *why_not) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Elf32_Ehdr header;
    const bool arm = read_at(fd, &header, sizeof header, 0) && is_arm_header(header);
    if (arm) {
        *interpreter = interpreter_of(fd, header);
        why_not->clear();
        if (!(header.e_flags & EF_ARM_ABI_FLOAT_HARD))
            *why_not = "built for ARM with soft float (the board is armhf)";
        else if (interpreter->empty())
            *why_not = "statically linked";
    }
    close(fd);
    return arm;
}

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

bool set_board_sysroot(const std::string &folder, std::string *error) {
    char *real = realpath(folder.c_str(), nullptr);
    struct stat status;
    const bool folder_there = real && stat(real, &status) == 0 && S_ISDIR(status.st_mode);
    if (folder_there) g_sysroot = real;
    free(real);
    if (!folder_there) *error = "--sysroot " + folder + ": no such folder";
    return folder_there;
}

bool is_board_program(const std::string &path, std::string *why_not) {
    std::string interpreter;
    return read_board_program(path, &interpreter, why_not);
}

bool find_board(const std::string &program, const std::string &own_preload, Board *board,
                std::string *error) {
    std::string interpreter, why_not;
    read_board_program(program, &interpreter, &why_not);
    const std::string board_build = "cannot start the board build " + program + ": ";
    board->emulator = program_path(kBoardEmulator);
    if (board->emulator.find('/') == std::string::npos)
        return *error = board_build + kBoardEmulator +
                        " is not installed (Debian's qemu-user; tavlo-sim looks for it in PATH)",
               false;
    board->sysroot = g_sysroot;
    if (!readable(board->sysroot + interpreter))
        return *error = board_build + "the board's runtime has no " + interpreter + " in " +
                        board->sysroot +
                        " (Debian's libc6-armhf-cross; --sysroot DIR names the board's own)",
               false;
    const std::string folder = own_preload.substr(0, own_preload.rfind('/') + 1);
    board->preload = folder + kBoardTriplet + "/" + devsim::link::kLibraryName;
    if (!readable(board->preload))
        return *error = board_build + "the board's simulator " + board->preload +
                        " is missing (built with -DTAVLO_BUILD_PRELOAD=ON in a board build)",
               false;
    // The emulator takes the variables of -E apart at commas.
    if (board->preload.find(',') != std::string::npos)
        return *error = board_build + "the board's simulator's path has a comma, which " +
                        kBoardEmulator + " cannot pass on",
               false;
    return true;
}

std::vector<std::string> board_command(const Board &board, const std::string &program,
                                       const std::vector<std::string> &argv) {
    std::vector<std::string> command = {board.emulator, "-E",    "LD_PRELOAD=" + board.preload,
                                        "-0",           argv[0], program};
    command.insert(command.end(), argv.begin() + 1, argv.end());
    return command;
}

std::vector<std::pair<std::string, std::string>> board_variables(
    const Board &board, std::vector<std::pair<std::string, std::string>> link_variables) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (auto &variable : link_variables)
        if (variable.first != "LD_PRELOAD") variables.push_back(std::move(variable));
    variables.push_back({"QEMU_LD_PREFIX", board.sysroot});
    variables.push_back({devsim::link::kEmulatorVariable, board.emulator});
    return variables;
}

}  // namespace tavlosim

#include "tools/tavlo-sim/host/library_path.h"

#include <fcntl.h>
#include <gelf.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavlosim {
namespace {

void add_folders(const std::string &list, const std::string &origin,
                 std::vector<std::string> *folders) {
    for (size_t start = 0; start <= list.size();) {
        const size_t colon = std::min(list.find(':', start), list.size());
        std::string folder = list.substr(start, colon - start);
        for (const char *name : {"$ORIGIN", "${ORIGIN}"})
            for (size_t at; (at = folder.find(name)) != std::string::npos;)
                folder.replace(at, std::string(name).size(), origin);
        if (!folder.empty() && folder[0] == '/') folders->push_back(folder);
        start = colon + 1;
    }
}

// The RUNPATH and RPATH entries of the program's dynamic section.
void run_paths(Elf *elf, const std::string &origin, std::vector<std::string> *folders) {
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNAMIC) continue;
        Elf_Data *data = elf_getdata(section, nullptr);
        const size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
        for (size_t i = 0; data && i < count; ++i) {
            GElf_Dyn entry;
            if (!gelf_getdyn(data, static_cast<int>(i), &entry)) break;
            if (entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) continue;
            if (const char *list = elf_strptr(elf, header.sh_link, entry.d_un.d_val))
                add_folders(list, origin, folders);
        }
    }
}

}  // namespace

std::vector<std::string> library_folders(const std::string &program) {
    std::vector<std::string> folders;
    if (const char *list = getenv("LD_LIBRARY_PATH")) add_folders(list, "", &folders);
    char *real = realpath(program.c_str(), nullptr);
    const std::string resolved = real ? real : program;
    free(real);
    const std::string origin = resolved.substr(0, resolved.rfind('/'));
    const int fd = elf_version(EV_CURRENT) == EV_NONE
                       ? -1
                       : open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return folders;
    if (Elf *elf = elf_begin(fd, ELF_C_READ, nullptr)) {
        if (elf_kind(elf) == ELF_K_ELF) run_paths(elf, origin, &folders);
        elf_end(elf);
    }
    close(fd);
    return folders;
}

}  // namespace tavlosim

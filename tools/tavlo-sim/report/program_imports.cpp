#include "tools/tavlo-sim/report/program_imports.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavlosim {
namespace {

// "CTavlo::Init" for "_ZN6CTavlo4InitEv"; a C name as it is.
std::string readable_name(const char *symbol) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    if (status != 0 || !demangled) return symbol;
    std::string name = demangled;
    free(demangled);
    return name.substr(0, name.find('('));
}

// The undefined symbols of the one dynamic symbol table; false when there is none.
bool undefined_symbols(Elf *elf, std::set<std::string> *imports) {
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNSYM) continue;
        Elf_Data *data = elf_getdata(section, nullptr);
        if (!data || header.sh_entsize == 0) return false;
        // gelf_getsym and elf_strptr refuse an index past their section's data.
        const size_t count = data->d_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, static_cast<int>(i), &symbol)) return false;
            if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0) continue;
            if (const char *name = elf_strptr(elf, header.sh_link, symbol.st_name))
                imports->insert(readable_name(name));
        }
        return true;
    }
    return false;
}

}  // namespace

bool program_imports(const std::string &path, std::set<std::string> *imports, std::string *why) {
    if (elf_version(EV_CURRENT) == EV_NONE) return *why = "libelf is too old", false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *why = "cannot read " + path, false;
    Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
    const bool read = elf && elf_kind(elf) == ELF_K_ELF && undefined_symbols(elf, imports);
    if (!read) *why = path + " is no program with a dynamic symbol table";
    if (elf) elf_end(elf);
    close(fd);
    return read;
}

}  // namespace tavlosim

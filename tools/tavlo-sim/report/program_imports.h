// What a host's program takes from shared libraries: the undefined symbols of its ELF
// dynamic symbol table, read with libelf (this machine's programs and the board's alike),
// the names of C++ methods demangled to Class::Method.
#pragma once

#include <set>
#include <string>

namespace tavlosim {

// False, with the reason in words, when the file cannot be read or is no ELF file with a
// dynamic symbol table (a script, a statically linked program).
bool program_imports(const std::string &path, std::set<std::string> *imports, std::string *why);

}  // namespace tavlosim

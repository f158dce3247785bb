// Whether the simulator can follow a program into the process that runs it: it goes with
// every dynamically linked program (the dynamic linker preloads it), but a statically
// linked one, one whose ELF interpreter is not the dynamic linker, one that runs with
// another user's rights (set-user-ID, set-group-ID, file capabilities: the dynamic linker
// ignores LD_PRELOAD for those), one that this user may run but not read, or one for
// another machine would run outside it, on the real devices. A script is judged by its
// interpreter, read from its #! line as the kernel reads it. Uses neither the heap nor
// locks: the child of a vfork may ask.
#pragma once

#include <stddef.h>

namespace devsim {

// Null for a program that the simulator follows (or a file that cannot be run at all,
// which the kernel then refuses); otherwise why not, as "statically linked".
const char *why_not_followed(const char *path);

// Whether path is an ELF program built for the machine that this simulator is built for.
bool built_for_this_machine(const char *path);

// Where execvp would find file, in found (PATH_MAX); false when nowhere.
bool search_path(const char *file, char *found);

// What the kernel reads of a script for its #! line, and a NUL.
constexpr size_t kScriptLineBytes = 257;
struct ScriptLine {
    const char *interpreter;  // in the caller's head, "/bin/sh\r" for a CRLF line
    const char *argument;     // the rest of the line, "" when there is none
};
// The #! line of the file open on fd, read into head; false when it has none.
bool script_line_of(int fd, char head[kScriptLineBytes], ScriptLine *line);

}  // namespace devsim

// Whether the simulator can follow a program into the process that runs it: it goes with
// every dynamically linked program (the dynamic linker preloads it), but a statically
// linked one, one that runs with another user's rights (set-user-ID, set-group-ID, file
// capabilities: the dynamic linker ignores LD_PRELOAD for those) or one for another
// machine would run outside it, on the real devices. A script is judged by its
// interpreter. Uses neither the heap nor locks: the child of a vfork may ask.
#pragma once

namespace devsim {

// Null for a program that the simulator follows (or a file that cannot be run at all,
// which the kernel then refuses); otherwise why not, as "statically linked".
const char *why_not_followed(const char *path);

}  // namespace devsim

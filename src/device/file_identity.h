// Which file a descriptor is: a host that closes every descriptor it inherited closes the
// library's too, and its next open may get the same number. Before the library reads or
// closes a descriptor it has kept, it checks that the number still names its own file.
#pragma once

#include <sys/types.h>

struct FileIdentity {
    bool known = false;  // false: fstat failed, so nothing can be compared
    mode_t type = 0;
    dev_t rdev = 0;  // every FIFO and pipe shares type and number: the file decides
    dev_t dev = 0;
    ino_t ino = 0;
};

// The file open on fd now.
FileIdentity identity_of(int fd);
// fd is open and, unless nothing was known of it, still the same file.
bool still_the_file(int fd, const FileIdentity &identity);

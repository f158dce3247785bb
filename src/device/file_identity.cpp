#include "device/file_identity.h"

#include <sys/stat.h>

FileIdentity identity_of(int fd) {
    FileIdentity identity;
    struct stat now;
    if (fd < 0 || fstat(fd, &now) != 0) return identity;
    identity.known = true;
    identity.type = now.st_mode & S_IFMT;
    identity.rdev = now.st_rdev;
    identity.dev = now.st_dev;
    identity.ino = now.st_ino;
    return identity;
}

bool still_the_file(int fd, const FileIdentity &identity) {
    struct stat now;
    if (fd < 0 || fstat(fd, &now) != 0) return false;
    return !identity.known ||
           ((now.st_mode & S_IFMT) == identity.type && now.st_rdev == identity.rdev &&
            now.st_dev == identity.dev && now.st_ino == identity.ino);
}

#include "tools/tavlo-sim/host/host_program.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlosim {

std::string program_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const char *path = getenv("PATH");
    std::string folders = path ? path : "/bin:/usr/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

ProgramCheck cannot_run(const std::string &name, std::string *why) {
    const std::string path = program_path(name);
    const std::string cannot = "cannot run " + name + ": ";
    if (name.find('/') == std::string::npos && path == name)
        return *why = cannot + "not found in PATH", kNotFound;
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
        const int error = errno;
        *why = cannot + strerror(error);
        return error == ENOENT || error == ENOTDIR ? kNotFound : kNotExecutable;
    }
    if (S_ISDIR(file.st_mode)) return *why = cannot + strerror(EISDIR), kNotExecutable;
    if (access(path.c_str(), X_OK) != 0) return *why = cannot + strerror(errno), kNotExecutable;
    return kRunnable;
}

}  // namespace tavlosim

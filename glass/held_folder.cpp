#include "glass/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavlosim {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTemporaryTries = 100;

std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = slash + 1;
    }
    return names;
}

bool is_link(int folder, const std::string &name) {
    struct stat status;
    return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

// Why a name on the way could not be taken, for the message of `shown`.
std::string refusal(int folder, const std::string &name, const std::string &shown, int error) {
    if (is_link(folder, name))
        return shown + ": " + name + " is a symbolic link, which tavlo-sim neither reads nor " +
               "writes a golden picture through";
    return shown + ": " + strerror(error);
}

// The descriptor of the folder that holds `relative`'s file, its name in *leaf; with
// make, the folders that are missing are made. -1 with an error text.
int open_holder(const std::string &root, const std::string &relative, bool make,
                const std::string &shown, std::string *leaf, std::string *error) {
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return *error = root + ": " + strerror(errno), -1;
    const std::vector<std::string> names = names_in(relative);
    *leaf = names.back();
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const char *name = names[i].c_str();
        int next = openat(folder, name, kFolderFlags);
        if (next < 0 && errno == ENOENT && make && mkdirat(folder, name, 0777) == 0)
            next = openat(folder, name, kFolderFlags);
        if (next < 0)
            *error = errno == ENOENT && !make ? "" : refusal(folder, names[i], shown, errno);
        close(folder);
        if (next < 0) return -1;
        folder = next;
    }
    return folder;
}

}  // namespace

bool path_inside(const std::string &root, const std::string &name, std::string *relative) {
    std::vector<std::string> names;
    for (const std::string &part : names_in(name)) {
        if (part != "..")
            names.push_back(part);
        else if (!names.empty())
            names.pop_back();
    }
    const std::vector<std::string> roots = names_in(root);
    if (names.size() <= roots.size()) return false;
    for (size_t i = 0; i < roots.size(); ++i)
        if (names[i] != roots[i]) return false;
    relative->clear();
    for (size_t i = roots.size(); i < names.size(); ++i)
        *relative += (relative->empty() ? "" : "/") + names[i];
    return true;
}

FILE *open_golden(const std::string &root, const std::string &relative, const std::string &shown,
                  std::string *error) {
    std::string leaf;
    const int folder = open_holder(root, relative, false, shown, &leaf, error);
    if (folder < 0) {
        if (error->empty()) *error = "no golden picture " + shown;
        return nullptr;
    }
    // Not blocking: a pipe planted under the golden's name is refused, not waited on.
    int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        *error =
            errno == ENOENT ? "no golden picture " + shown : refusal(folder, leaf, shown, errno);
    else if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        *error = shown + ": not a plain file", close(fd), fd = -1;
    close(folder);
    FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (fd >= 0 && !file) close(fd);
    return file;
}

bool write_golden_file(const std::string &root, const std::string &relative,
                       const std::string &shown,
                       const std::function<bool(FILE *, std::string *)> &write,
                       std::string *error) {
    std::string leaf;
    const int folder = open_holder(root, relative, true, shown, &leaf, error);
    if (folder < 0) return false;
    // rename would replace a link rather than follow it; one that is there is refused all
    // the same, so that a golden picture kept as a link is not silently made a file.
    struct stat status;
    if (fstatat(folder, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(status.st_mode)) {
        *error = S_ISLNK(status.st_mode) ? refusal(folder, leaf, shown, 0)
                                         : shown + ": not a plain file";
        close(folder);
        return false;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryTries; ++attempt) {
        temporary = "." + leaf + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    bool written = false;
    if (fd < 0) {
        *error = "cannot write " + shown + ": " + strerror(errno);
    } else if (FILE *file = fdopen(fd, "wb")) {
        written = write(file, error);
        if (fclose(file) != 0 && written)
            written = false, *error = "cannot write " + shown + ": " + strerror(errno);
        if (written && renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0)
            written = false, *error = "cannot write " + shown + ": " + strerror(errno);
        if (!written) unlinkat(folder, temporary.c_str(), 0);
    } else {
        close(fd);
        unlinkat(folder, temporary.c_str(), 0);
        *error = "cannot write " + shown;
    }
    close(folder);
    return written;
}

void remove_golden_file(const std::string &root, const std::string &relative) {
    std::string leaf, error;
    const int folder = open_holder(root, relative, false, relative, &leaf, &error);
    if (folder < 0) return;
    // Should the file become a link after this look, unlinkat removes the link itself,
    // never what it points to.
    struct stat status;
    if (fstatat(folder, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
        unlinkat(folder, leaf.c_str(), 0);
    close(folder);
}

}  // namespace tavlosim

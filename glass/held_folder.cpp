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
               "writes through";
    return shown + ": " + strerror(error);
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

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) close(fd_);
}

bool HeldFolder::hold(const std::string &path, bool make, std::string *error) {
    std::string trimmed = path;
    // A trailing slash would make the open follow a link at the last name.
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (make && mkdir(trimmed.c_str(), 0777) != 0 && errno != EEXIST)
        return *error = path + ": " + strerror(errno), false;
    const int fd = open(trimmed.c_str(), kFolderFlags);
    if (fd < 0) {
        struct stat status;
        return *error = lstat(trimmed.c_str(), &status) == 0 && S_ISLNK(status.st_mode)
                            ? path + " is a symbolic link, which tavlo-sim does not write through"
                            : path + ": " + strerror(errno),
               false;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool HeldFolder::hold_folder_of(const std::string &file, std::string *leaf, std::string *error) {
    const size_t slash = file.rfind('/');
    *leaf = slash == std::string::npos ? file : file.substr(slash + 1);
    if (leaf->empty() || *leaf == "." || *leaf == "..")
        return *error = file + " names a folder, not a file", false;
    return hold(slash == std::string::npos ? "."
                : slash == 0               ? "/"
                                           : file.substr(0, slash),
                false, error);
}

// The descriptor of the folder that holds `relative`'s file, its name in *leaf; with
// make, the folders that are missing are made. -1 with an error text (empty for a folder
// that is missing).
int HeldFolder::open_holder(const std::string &relative, bool make, const std::string &shown,
                            std::string *leaf, std::string *error) const {
    const std::vector<std::string> names = names_in(relative);
    if (fd_ < 0 || names.empty()) return *error = shown + ": no such file", -1;
    int folder = openat(fd_, ".", kFolderFlags);
    if (folder < 0) return *error = shown + ": " + strerror(errno), -1;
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

FILE *HeldFolder::open_file(const std::string &relative, const std::string &shown,
                            std::string *error) const {
    std::string leaf;
    const int folder = open_holder(relative, false, shown, &leaf, error);
    if (folder < 0) return nullptr;
    // Not blocking: a pipe planted under the file's name is refused, not waited on.
    int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        *error = errno == ENOENT ? "" : refusal(folder, leaf, shown, errno);
    else if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        *error = shown + ": not a plain file", close(fd), fd = -1;
    close(folder);
    FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (fd >= 0 && !file) close(fd);
    return file;
}

bool HeldFolder::write_file(const std::string &relative, const std::string &shown,
                            const std::function<bool(FILE *, std::string *)> &write,
                            std::string *error) const {
    std::string leaf;
    const int folder = open_holder(relative, true, shown, &leaf, error);
    if (folder < 0) return false;
    // rename would replace a link rather than follow it; one that is there is refused all
    // the same, so that a file kept as a link is not silently made a file.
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

bool HeldFolder::write_text(const std::string &relative, const std::string &shown,
                            const std::string &text, std::string *error) const {
    return write_file(
        relative, shown,
        [&](FILE *file, std::string *failed) {
            return fwrite(text.data(), 1, text.size(), file) == text.size() ||
                   (*failed = "cannot write " + shown + ": " + strerror(errno), false);
        },
        error);
}

int HeldFolder::open_to_append(const std::string &leaf, const std::string &shown,
                               std::string *error) const {
    // Not blocking: a pipe planted under the name is refused, not waited on.
    const int fd =
        openat(fd_, leaf.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat status;
    if (fd < 0) return *error = refusal(fd_, leaf, shown, errno), -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
    close(fd);
    return *error = shown + ": not a plain file", -1;
}

bool HeldFolder::writable(std::string *error) const {
    const std::string probe = ".tavlo-sim-probe." + std::to_string(getpid());
    const int fd =
        openat(fd_, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return *error = path_ + ": " + strerror(errno), false;
    close(fd);
    unlinkat(fd_, probe.c_str(), 0);
    return true;
}

void HeldFolder::remove_file(const std::string &relative) const {
    std::string leaf, error;
    const int folder = open_holder(relative, false, relative, &leaf, &error);
    if (folder < 0) return;
    // Should the file become a link after this look, unlinkat removes the link itself,
    // never what it points to.
    struct stat status;
    if (fstatat(folder, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
        unlinkat(folder, leaf.c_str(), 0);
    close(folder);
}

}  // namespace tavlosim

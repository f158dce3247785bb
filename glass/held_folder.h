// The one writer of every file that tavlo-sim leaves (pictures, goldens and what a failed
// check leaves beside them, reports, recordings, coverage): a folder is held from before
// the run, by a descriptor opened without following a link, so that what a run does to
// the folder's path later (a link or another folder put in its place) changes nothing of
// where the files go. Inside it, a path is taken a name at a time from that descriptor and
// never through a symbolic link, folder or file, so that a file cannot land outside the
// folder whatever links someone has planted there; what it removes (a stale
// NAME.actual.txt) is a plain file found the same way, never a link. A file is written
// whole beside its place and then renamed onto it, so a reader never sees half of one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tavlosim {

// The path of `name` relative to `root` (both absolute, without links), worked out from
// the names alone: "a/./b/../c.txt" is "a/c.txt". False when it is not inside root.
bool path_inside(const std::string &root, const std::string &name, std::string *relative);

class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // Holds the folder at path, made first when make is set and it is missing. False with
    // an error text when it is a symbolic link or no folder.
    bool hold(const std::string &path, bool make, std::string *error);
    // Holds the folder of a file: "out/run.xml" holds "out" and gives "run.xml", "run.xml"
    // holds ".". False with an error text for a name that is empty, "." or "..".
    bool hold_folder_of(const std::string &file, std::string *leaf, std::string *error);
    bool held() const { return fd_ >= 0; }
    // The path it was held by, for messages.
    const std::string &path() const { return path_; }

    // The file at `relative`, for reading; null with an error text (naming the file as
    // `shown`) when it is missing, is a link or lies behind one. A missing file gives an
    // empty error text.
    FILE *open_file(const std::string &relative, const std::string &shown,
                    std::string *error) const;
    // Writes the file at `relative` through `write`, making the folders that it lacks.
    // False with an error text when the file, or a folder on the way, is a link, or the
    // file cannot be written.
    bool write_file(const std::string &relative, const std::string &shown,
                    const std::function<bool(FILE *, std::string *)> &write,
                    std::string *error) const;
    bool write_text(const std::string &relative, const std::string &shown, const std::string &text,
                    std::string *error) const;
    // The plain file `leaf` of the folder itself, opened to append to (made when missing);
    // -1 with an error text for a link or anything but a plain file.
    int open_to_append(const std::string &leaf, const std::string &shown, std::string *error) const;
    // Whether a file can be made in the folder itself (one is made and removed again);
    // false with an error text.
    bool writable(std::string *error) const;
    // Removes the plain file at `relative`, if one is there. Anything else under that
    // name (a link, a folder) and a path through a link are left as they are; so is a
    // file that cannot be removed: a leftover is no reason to fail a check.
    void remove_file(const std::string &relative) const;

private:
    int open_holder(const std::string &relative, bool make, const std::string &shown,
                    std::string *leaf, std::string *error) const;

    int fd_ = -1;
    std::string path_;
};

}  // namespace tavlosim

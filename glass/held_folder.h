// The files of expect-screen's pictures, all inside one folder, the golden root (the
// scenario's folder, or --goldens). Inside it, a path is taken a name at a time from the
// root's own descriptor and never through a symbolic link, folder or file, so that what
// a run writes (a golden picture with --update, NAME.actual.txt, NAME.diff.png) cannot
// land outside the root, whatever links someone has planted there; what it removes (a
// stale NAME.actual.txt) is a plain file found the same way, never a link. A file is
// written whole beside its place and then renamed onto it, so a reader never sees half of one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tavlosim {

// The path of `name` relative to `root` (both absolute, without links), worked out from
// the names alone: "a/./b/../c.txt" is "a/c.txt". False when it is not inside root.
bool path_inside(const std::string &root, const std::string &name, std::string *relative);

// The file at `relative` inside root, for reading; null with an error text (naming the
// file as `shown`) when it is missing, is a link or lies behind one.
FILE *open_golden(const std::string &root, const std::string &relative, const std::string &shown,
                  std::string *error);

// Writes the file at `relative` inside root through `write`, making the folders inside
// root that it lacks. False with an error text when the file, or a folder on the way,
// is a link, or the file cannot be written.
bool write_golden_file(const std::string &root, const std::string &relative,
                       const std::string &shown,
                       const std::function<bool(FILE *, std::string *)> &write, std::string *error);

// Removes the plain file at `relative` inside root, if one is there. Anything else under
// that name (a link, a folder) and a path through a link are left as they are; so is a
// file that cannot be removed: a leftover is no reason to fail a check.
void remove_golden_file(const std::string &root, const std::string &relative);

}  // namespace tavlosim

// The glass as a PNG picture: each pixel a square of kPngScale, in the LCD's colours,
// with a margin of the empty field around the screen.
#pragma once

#include <cstdio>
#include <string>

#include "glass/glass.h"
#include "glass/held_folder.h"

namespace tavlosim {

constexpr int kPngScale = 4;
constexpr int kPngMargin = 8;

bool write_png(const std::string &path, const glass::Glass &glass, std::string *error);
// Into an open file, which stays open (flushed); `path` names it in an error.
bool write_png(FILE *file, const std::string &path, const glass::Glass &glass, std::string *error);

// As NAME in a held folder (temporary file and rename, no link followed); `shown` names
// it in an error.
bool write_png(const HeldFolder &folder, const std::string &name, const std::string &shown,
               const glass::Glass &glass, std::string *error);

// Reads a picture that write_png wrote (a golden screen kept as PNG) from an open file.
bool read_png(FILE *file, const std::string &path, glass::Glass *glass, std::string *error);

// Three pictures in a row: the golden screen, the actual one, and the actual one with the
// pixels that differ in red.
bool write_difference_png(FILE *file, const std::string &path, const glass::Glass &golden,
                          const glass::Glass &actual, std::string *error);

// Holds the folder (held_folder.h), made when it is missing, and checks that it can be
// written, so that a folder that takes no pictures is found before the host starts, not
// at its first screen.
bool prepare_picture_folder(const std::string &folder, HeldFolder *held, std::string *error);

}  // namespace tavlosim

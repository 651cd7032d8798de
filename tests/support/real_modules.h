// Where tests find real module files: the shared test modules and the
// modules of Debian's tecnoballz-data and pingus-data packages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace real_modules {

// The regular files in a folder (and below it, when recursive), sorted;
// empty when the folder is not there.
std::vector<std::string> files_in(const std::filesystem::path& folder, bool recursive = false);

// The shared test modules (the folder's README left out); empty when absent.
std::vector<std::string> shared_modules();
// The damaged ones in its corrupt/ folder.
std::vector<std::string> damaged_modules();

// The .mod and .s3m files of the two Debian packages, fetched once into the
// build folder; empty when the packages cannot be had.
std::vector<std::string> debian_game_modules();

}  // namespace real_modules

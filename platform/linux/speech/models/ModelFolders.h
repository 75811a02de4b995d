#pragma once

#include <filesystem>
#include <vector>

// Where the models of every engine live: `<folder>/<locale>/` below the XDG data folders.
namespace platform::linuxworld::models {

// The folders that may hold `<locale>/` model folders, most important first: the user's data
// home, then the system's data dirs, as the XDG base-directory convention orders them.
std::vector<std::filesystem::path> modelFolders(const char* dataHome, const char* home,
                                                const char* dataDirs);
std::vector<std::filesystem::path> modelFoldersFromEnvironment();

}  // namespace platform::linuxworld::models

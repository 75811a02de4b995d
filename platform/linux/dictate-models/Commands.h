#pragma once

#include <string>

// The commands of dictate-models. Each returns the exit status, or throws Failure; messages go
// to stderr, and only `list` writes to stdout.
namespace dictatemodels {

int listModels(bool json);
int getModel(const std::string& id, bool json);
int useModel(const std::string& id);
int removeModel(const std::string& id);

// A line on stderr, after the program's name.
void say(const std::string& line);

}  // namespace dictatemodels

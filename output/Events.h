#pragma once

#include <string>

// The two events built from records rather than maps; their fields are encoded in this order.
struct LevelEvent {
    std::string type = "level";
    double level = 0;
};

struct TextEvent {
    std::string type = "text";
    std::string text;
    bool isSettled = false;
};

#pragma once

#include <memory>

class Listener;

// The one Listener of a `listen` session: absent until both permissions are granted, then set once
// on the main queue and never cleared. Used on the main thread only; the input-close watch reads it
// to choose how to stop.
extern std::shared_ptr<Listener> listener;

#include "session/Startup.h"

#include "output/Ending.h"

// Placeholder until the dictation session lands: nothing can be listened to yet.
void listen(const std::optional<std::string>&, const std::string&) { refuse(Problem::failed); }

#include "cli/InputCloseWatch.h"

// Placeholder until the dictation session lands.
void stopWhenInputCloses() {}

#pragma once

// Turns the end of standard input into an orderly stop. Installs the watch and returns at once.
void stopWhenInputCloses();

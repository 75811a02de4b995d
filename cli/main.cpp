/*
 * Initializes the platform before entryPoint runs, then exits with the status it returns.
 */
#include "cli/EntryPoint.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    platform::initialize(argc, argv);
    platform::exitProcess(entryPoint(argc, argv));
}

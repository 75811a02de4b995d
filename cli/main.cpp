/*
 * Sets up the platform first, then exits with the status entryPoint returns.
 */
#include "cli/EntryPoint.h"
#include "platform/process/ProcessExit.h"
#include "platform/process/ProcessStart.h"

int main(int argc, char** argv) {
    platform::initialize(argc, argv);
    platform::exitProcess(entryPoint(argc, argv));
}

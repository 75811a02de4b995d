// The program itself, with a bound of waiting lines that one or two settled texts reach, so that
// a test reaches the bound within seconds of speech.
#include "cli/EntryPoint.h"
#include "platform/linux/OutputBound.h"
#include "platform/process/ProcessExit.h"
#include "platform/process/ProcessStart.h"

int main(int argc, char** argv) {
    platform::initialize(argc, argv);
    platform::linuxworld::makeStandardOutput(100);
    platform::exitProcess(entryPoint(argc, argv));
}

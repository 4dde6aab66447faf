/*
 * Passes the command line to runCmdLine and returns its exit code.
 */
#include <koTesuRecord/Recorder.h>

int main(int argc, char** argv) { return Ko::Tesu::Record::runCmdLine(argc, argv); }

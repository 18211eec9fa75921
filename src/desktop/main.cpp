/*
 * Hands the command line and a deferred interactive start to the mode dispatcher.
 */
#include "desktop/process/program_entry.h"
#include "desktop/window/interactive_program.h"

int main(int argc, char** argv) {
  return yunfan::RunDesktopProgram(yunfan::CurrentCommandLine(argc, argv), [&] {
    return yunfan::RunInteractive(argc, argv, yunfan::InteractiveOptions{});
  });
}

/*
 * Collects the arguments after the program name; in the raw text, one containing a space looks
 * like two.
 */
#include "desktop/process/process_arguments.h"

namespace yunfan {

CommandLine CurrentCommandLine(int argc, char** argv) {
  CommandLine command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line.raw += ' ';
    command_line.raw += argv[i];
    command_line.arguments.emplace_back(argv[i]);
  }
  return command_line;
}

}  // namespace yunfan

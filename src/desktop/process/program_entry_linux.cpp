#include <cstdio>

#include "desktop/process/program_entry.h"

namespace yunfan {

// No toolkit runs yet when this is shown; the terminal or the session's log receives it.
void ShowStartFailure(const char* text) {
  std::fprintf(stderr, "%s: %s\n", kMainWindowTitle, text);
}

// Output already reaches the terminal that started the program.
void PrepareConsole() {}

}  // namespace yunfan

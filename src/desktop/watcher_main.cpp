// The recovery watcher without the toolkit: yunfan_client's watcher mode replaces itself with
// this program, passing its own full path as the program name. Run by hand it only watches a
// parent that runs the program it names, as the watcher mode itself does.

#include "desktop/process/process_arguments.h"
#include "desktop/process/recovery_watcher_linux.h"

int main(int argc, char** argv) {
  if (argc < 1 || argv[0][0] != '/') return 1;
  return yunfan::WatchParent(yunfan::CurrentCommandLine(argc, argv).arguments, argv[0]);
}

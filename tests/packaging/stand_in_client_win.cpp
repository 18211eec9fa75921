// Stands in for yunfan_client.exe in the test installer while the Windows build has no window
// program: it answers the installer's "--recover-proxy" with success and refuses anything else.

#include <cstring>

int main(int argc, char** argv) {
  return argc == 2 && std::strcmp(argv[1], "--recover-proxy") == 0 ? 0 : 1;
}

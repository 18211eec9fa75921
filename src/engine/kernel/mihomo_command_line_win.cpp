#include "engine/kernel/mihomo_command_line_win.h"

namespace yunfan {

std::wstring MihomoCommandLine(KernelCommand command, const std::filesystem::path& mihomo_path,
                               const std::filesystem::path& config_path) {
  // The same arguments as MihomoArguments, quoted for the Windows command-line parser.
  std::wstring line =
      L"\"" + mihomo_path.wstring() + L"\" -d \"" + mihomo_path.parent_path().wstring() + L"\"";
  line += command == KernelCommand::kTestConfig ? L" -t -f \"" : L" -f \"";
  line += config_path.wstring() + L"\"";
  return line;
}

}  // namespace yunfan

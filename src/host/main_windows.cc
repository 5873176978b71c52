// Entry point on Windows: the same as main.cc, with the arguments taken from
// the wide command line as UTF-8 (a path or a name out of the ANSI code page
// survives), since the C runtime's argv is in the ANSI code page.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "host/native_messaging_host.h"
#include "host/support_cli.h"
#include "platform/windows_api.h"

namespace {

void FreeArgv(wchar_t** argv) { ::LocalFree(argv); }

}  // namespace

int main() {
  int count = 0;
  const std::unique_ptr<wchar_t*, orvo::Deleter<FreeArgv>> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> args;
  for (int i = 0; wide && i < count; ++i) args.push_back(orvo::windows::Narrow(wide.get()[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (auto status = orvo::RunSupportCli(static_cast<int>(args.size()), argv.data())) return *status;
  return orvo::RunHost();
}

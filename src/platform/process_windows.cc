#include "platform/process.h"

#include <algorithm>
#include <thread>

#include "platform/process_windows.h"
#include "platform/windows_api.h"

namespace orvo {
namespace {

constexpr std::size_t kMaxStderr = 8192;

void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument has to be quoted too, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    // Backslashes are held back until the next character shows whether they need doubling: one
    // backslash and a quote become three backslashes and a quote.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Reads the pipe until the writer closes it; keeps at most `limit` bytes
// and drains the rest so the child never blocks on a full pipe.
void Drain(HANDLE pipe, std::string& into, std::size_t limit) {
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    // ReadFile fails once the last write handle is closed and the pipe is empty, which is the
    // normal end.
    if (!::ReadFile(pipe, buf, sizeof buf, &got, nullptr) || got == 0) return;
    if (into.size() < limit) into.append(buf, std::min<std::size_t>(got, limit - into.size()));
  }
}

void DeleteAttributes(LPPROC_THREAD_ATTRIBUTE_LIST list) { ::DeleteProcThreadAttributeList(list); }

struct Pipe {
  windows::HandlePtr read;
  windows::HandlePtr write;  // inherited by the child
};

Pipe ChildOutputPipe(const std::string& program) {
  // CreatePipe gives both ends these attributes; the read end loses its inheritance below so that
  // only the write end can go to the child.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inheritable, 0)) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }
  Pipe pipe{windows::HandlePtr(read), windows::HandlePtr(write)};
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

}  // namespace

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    const std::wstring arg = windows::Widen(argv[i]);
    if (i == 0 && !arg.empty() && arg.find_first_of(L" \t") == std::wstring::npos) {
      line += arg;
    } else if (i == 0) {
      // Backslashes in the program name are literal to the parser, so it is wrapped in quotes with
      // nothing doubled.
      line += L'"' + arg + L'"';
    } else {
      AppendQuoted(line, arg);
    }
  }
  return line;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("Não foi possível executar: programa não informado");
  const std::string& program = argv[0];
  if (program.find('"') != std::string::npos) {
    throw ProcessError("Não foi possível executar " + program + ": nome de programa inválido");
  }
  Pipe out = ChildOutputPipe(program);
  Pipe err = ChildOutputPipe(program);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const windows::HandlePtr null_input = windows::OwnHandle(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_input) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }

  // Only these three handles reach the child: never this process's own
  // standard streams, which carry the browser's messages.
  HANDLE inherited[] = {null_input.get(), out.write.get(), err.write.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* raw_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(raw_list, 1, 0, &size)) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }
  const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, Deleter<DeleteAttributes>> list(raw_list);
  if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = err.write.get();
  startup.lpAttributeList = list.get();

  std::wstring line = CommandLine(argv);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }
  const windows::HandlePtr process(info.hProcess);
  const windows::HandlePtr thread(info.hThread);
  // The child holds its own copies; the pipes end when it closes them.
  out.write.reset();
  err.write.reset();

  ProcessResult result;
  std::thread err_reader(Drain, err.read.get(), std::ref(result.err), kMaxStderr);
  std::string captured;
  captured.reserve(4096);  // a secret must not be left behind by reallocation
  Drain(out.read.get(), captured, std::string::npos);
  err_reader.join();
  result.out = SecureString(std::move(captured));

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    throw ProcessError("Não foi possível executar " + program + ": " + windows::ErrorText(::GetLastError()));
  }
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace orvo

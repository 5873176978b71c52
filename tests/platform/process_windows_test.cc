// Helper programs started on Windows: the command line each argument vector
// becomes, and the child's output, status and start-up failure.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/process_windows.h"
#include "platform/windows_api.h"

namespace orvo {
namespace {

// CommandLineToArgvW returns the pointers and their strings in one block, so a single LocalFree
// releases both. The wrapper gives Deleter a function to take as its template argument.
void FreeArgv(wchar_t** argv) { ::LocalFree(argv); }

// Split parses a command line as the C runtime does for a program's main.
std::vector<std::string> Split(const std::wstring& line) {
  int count = 0;
  // On failure the pointer is null, the loop below does not run and the result is empty.
  const std::unique_ptr<wchar_t*, Deleter<FreeArgv>> argv(::CommandLineToArgvW(line.c_str(), &count));
  std::vector<std::string> out;
  for (int i = 0; argv && i < count; ++i) out.push_back(windows::Narrow(argv.get()[i]));
  return out;
}

TEST(CommandLineTest, SplitsBackIntoTheSameArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::wstring line;
  };
  // A backslash is special only when a quote follows. In a\"b the one backslash is doubled and the
  // quote gets its own, making three before the quote. A trailing backslash in a quoted argument
  // is doubled too, or it would escape the closing quote; unquoted, it stays as it is.
  const Case kCases[] = {
      {"plain", {"zenity.exe", "--list", "a"}, L"zenity.exe --list a"},
      {"program with blanks", {"C:\\Program Files\\a b.exe", "x"}, L"\"C:\\Program Files\\a b.exe\" x"},
      {"empty argument", {"p", "", "b"}, L"p \"\" b"},
      {"blanks", {"p", "a b\tc"}, L"p \"a b\tc\""},
      {"quotes", {"p", "diz \"oi\""}, L"p \"diz \\\"oi\\\"\""},
      {"backslashes before a quote", {"p", "a\\\"b"}, L"p \"a\\\\\\\"b\""},
      {"trailing backslashes in quotes", {"p", "C:\\pasta com espaço\\"}, L"p \"C:\\pasta com espaço\\\\\""},
      {"backslashes alone stay", {"p", "C:\\a\\\\b\\"}, L"p C:\\a\\\\b\\"},
      {"accents", {"p", "Certificado de José"}, L"p \"Certificado de José\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The exact text pins when quotes are added; the split after it shows that the text means the
    // same arguments.
    EXPECT_EQ(CommandLine(c.argv), c.line);
    EXPECT_EQ(Split(CommandLine(c.argv)), c.argv);
  }
}

TEST(RunProcessWindowsTest, CapturesOutputAndStatus) {
  const ProcessResult hello = RunProcess({"cmd.exe", "/c", "echo olá"});
  EXPECT_EQ(hello.exit_code, 0);
  // Only "ol" is looked for, because the bytes of the accented letter depend on the console's code
  // page.
  EXPECT_NE(hello.out.view().find("ol"), std::string_view::npos) << hello.out.view();

  const ProcessResult status = RunProcess({"cmd.exe", "/c", "exit 3"});
  EXPECT_EQ(status.exit_code, 3);
  EXPECT_TRUE(status.out.view().empty());

  // The shell sends its echo to standard error, so the text must be in err and must not leak into
  // out.
  const ProcessResult err = RunProcess({"cmd.exe", "/c", "echo falhou 1>&2"});
  EXPECT_NE(err.err.find("falhou"), std::string::npos) << err.err;
  EXPECT_EQ(err.out.view().find("falhou"), std::string_view::npos);
}

TEST(RunProcessWindowsTest, NamesTheProgramThatCannotStart) {
  try {
    RunProcess({"nao-existe-orvo.exe", "x"});
    FAIL() << "started a program that does not exist";
  } catch (const ProcessError& e) {
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's own reason free to vary.
    EXPECT_EQ(std::string(e.what()).rfind("Não foi possível executar nao-existe-orvo.exe: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace orvo

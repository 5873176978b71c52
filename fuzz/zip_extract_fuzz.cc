// Fuzz target: a payroll archive unpacked by ZipUtils::ExtractFilesTo into a
// fresh temporary folder, removed after each input.
//
// Extraction either succeeds or raises std::runtime_error. Whatever happens,
// nothing may appear beside the target folder and nothing in it may be a
// symbolic link; an archive refused for an unsafe entry leaves the target
// folder empty. No settings file is read; ORVO_UNZIP_MAX_BYTES is 64 MiB and
// each file written is capped at 16 MiB (RLIMIT_FSIZE: the write then fails
// as a file system error), so a small archive cannot fill the disk.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/zip_utils.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kMaxFileBytes = 16 << 20;

std::unique_ptr<orvo::fuzz::TempFolder> g_base;

bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

void CheckTree(const fs::path& run, const fs::path& out) {
  for (const auto& entry : fs::directory_iterator(run)) {
    orvo::fuzz::Check(entry.path() == out, "extraction wrote beside the target folder: " + entry.path().string());
  }
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    orvo::fuzz::Check(!it->is_symlink(), "extraction left a symbolic link: " + it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kMaxFileBytes, kMaxFileBytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  g_base = std::make_unique<orvo::fuzz::TempFolder>("orvo-zip-fuzz");
  setenv("ORVO_SETTINGS", (g_base->path() / "sem-configuracao.json").c_str(), 1);
  setenv("ORVO_UNZIP_MAX_BYTES", "67108864", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path run = g_base->path() / "run";
  const fs::path out = run / "saida";
  fs::remove_all(run);
  fs::create_directories(out);

  bool recusado = false;
  try {
    orvo::ZipUtils::ExtractFilesTo(bytes, out.string() + "/");
  } catch (const std::runtime_error& e) {
    recusado = std::string_view(e.what()).starts_with("Arquivo zip recusado");
  }
  CheckTree(run, out);
  if (recusado) orvo::fuzz::Check(Empty(out), "a refused archive wrote into the target folder");
  fs::remove_all(run);
  return 0;
}

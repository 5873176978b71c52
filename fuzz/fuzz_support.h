// Pieces shared by the fuzz targets: a logger that drops everything, a
// private temporary folder, and the check that stops a run on a broken
// promise of the code under test (libFuzzer keeps the input that did it).
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace orvo::fuzz {

// QuietLogger replaces the program's logger by one that writes nothing, so a
// target neither prints on the terminal nor makes a log file.
inline void QuietLogger() {
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("orvo-fuzz", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

// Check aborts with `what` when `ok` is false.
inline void Check(bool ok, std::string_view what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// TempFolder is a new folder under the system's temporary folder (TMPDIR),
// removed with everything in it when the object dies.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvo::fuzz

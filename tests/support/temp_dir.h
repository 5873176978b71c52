// A fresh temporary folder removed with its contents when the object dies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Write creates (or replaces) a file below the folder and returns its path.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const;

  // WriteTo creates (or replaces) the file at path, making its folder.
  static void WriteTo(const std::filesystem::path& path, std::string_view content);

 private:
  std::filesystem::path path_;
};

// ReadFile returns a whole file's bytes (empty when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace orvo::testing

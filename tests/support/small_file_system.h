// A small file system the test makes itself, to see what the agent does when
// a disk is full or read-only: a tmpfs mounted over a folder, in a mount
// namespace private to the test process (the agent started from the test
// inherits it; nothing outside the test sees the mount, and it goes when the
// test process ends). Needs root; Available says why not otherwise.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvo::testing {

class SmallFileSystem {
 public:
  // Available enters a private mount namespace once per process and reports
  // whether mounting works here; *why says what failed when it does not.
  static bool Available(std::string* why);

  // Mounts a tmpfs of `bytes` over `folder` (made when missing). Raises
  // std::runtime_error when mounting fails.
  SmallFileSystem(const std::filesystem::path& folder, std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  // Fill writes the file "enchimento" until the file system has no room left.
  void Fill();
  // MakeReadOnly remounts the file system read-only, keeping its files.
  void MakeReadOnly();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace orvo::testing

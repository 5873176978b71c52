// A file written under a new hidden name in a given folder, for content that
// must not appear under its real name (or at all) before it is complete and
// checked. The object owns the file: it is removed when the object dies,
// whatever the path out, unless CommitAs gave it its name, and also when the
// process is told to stop (SIGTERM, SIGINT, SIGHUP; platform/
// scratch_file_hold.h). A file left by a run that was killed outright is
// removed by RemoveLeftovers of a later run; one a live run holds is never
// touched. One thread per object; RemoveLeftovers from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/deleter.h"
#include "platform/scratch_file_hold.h"

namespace orvo {

class ScratchFile {
 public:
  // Length of the names ScratchFile gives, ".orvo-" + 16 hexadecimal digits
  // + ".tmp".
  static constexpr std::size_t kNameLength = 26;

  // Creates a new empty file in folder, never taking an existing name.
  // Raises std::runtime_error naming the folder when that fails.
  explicit ScratchFile(const std::filesystem::path& folder);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Write appends bytes; raises std::runtime_error on a write error or after
  // Close.
  void Write(std::string_view bytes);

  // Close flushes and closes the file, which stays until the object dies;
  // raises std::runtime_error when the data could not be written. Closing
  // again does nothing.
  void Close();

  // CommitAs closes the file and renames it to target (in the same folder),
  // replacing a file or a symbolic link there without following it; the file
  // is then no longer the object's. Raises std::runtime_error on failure,
  // and the file is still removed with the object.
  void CommitAs(const std::filesystem::path& target);

  // RemoveLeftovers removes, in folder and the folders below it (links not
  // followed), the scratch files that no live run holds: those of runs that
  // ended without removing them. Returns their paths; errors skip a file.
  static std::vector<std::filesystem::path> RemoveLeftovers(const std::filesystem::path& folder);

  // IsScratchName tells whether name has the form of the names given here.
  static bool IsScratchName(std::string_view name);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  static void CloseStream(std::FILE* file) { std::fclose(file); }

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Deleter<CloseStream>> file_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
  scratch_hold::Hold hold_;
};

}  // namespace orvo

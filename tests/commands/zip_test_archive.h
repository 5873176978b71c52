// Builds zip archives for tests with libzip: plain files, folders, symbolic
// links and names no archiver should produce (absolute, "..", drive letters).
#pragma once

#include <string>
#include <vector>

namespace orvo::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  enum Kind { kFile, kFolder, kSymlink } kind = kFile;  // a link's content is its target
};

// MakeZip returns the bytes of an archive holding the entries in order.
std::string MakeZip(const std::vector<ZipEntry>& entries);

// ZipNames lists the entry names of an archive file, in order.
std::vector<std::string> ZipNames(const std::string& path);

// ZipRead returns an entry's content and, in *method, its compression method.
std::string ZipRead(const std::string& path, const std::string& name, int* method = nullptr);

}  // namespace orvo::testing

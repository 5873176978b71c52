// Builds zip archives for tests with libzip: plain files, folders, symbolic
// links, names no archiver should produce (absolute, "..", drive letters) and
// headers that lie about their data; and lists what an extraction left.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// PatchEntry rewrites, in both the local and the central header of the entry
// `name` of an archive made by MakeZip, its CRC and/or its declared
// uncompressed size, leaving the data as it is: an archive that lies.
// Throws std::runtime_error when the entry is not found.
void PatchEntry(std::string& zip, const std::string& name, std::optional<std::uint32_t> crc,
                std::optional<std::uint32_t> size);

// Tree lists what lies below root, sorted, one item per file
// ("relative/path=content"), folder ("relative/") and symbolic link
// ("relative->target"); names in UTF-8 with "/" between their parts.
std::vector<std::string> Tree(const std::filesystem::path& root);

// ErrorOf runs call and returns the message of the exception it raised, or
// "" when it raised none.
std::string ErrorOf(const std::function<void()>& call);

}  // namespace orvo::testing

#include "commands/zip_test_archive.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/deleter.h"
#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace orvo::testing {
namespace {

// The Unix file type bits of a symbolic link, as archives record them in an
// entry's external attributes whatever system wrote them.
constexpr zip_uint32_t kUnixSymlinkMode = 0120000;

// Used as the deleter of ZipPtr: an archive abandoned through an exception is dropped without
// being written.
void Discard(zip_t* archive) { zip_discard(archive); }
using ZipPtr = std::unique_ptr<zip_t, Deleter<Discard>>;
using ZipFilePtr = std::unique_ptr<zip_file_t, Deleter<zip_fclose>>;

ZipPtr Open(const std::string& path, int flags) {
  int error = 0;
  ZipPtr archive(zip_open(path.c_str(), flags, &error));
  if (!archive) throw std::runtime_error("cannot open " + path);
  return archive;
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  if (entries.empty()) {
    // libzip writes no file for an archive without entries: the bare end record.
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  TempDir dir;  // its name may hold letters outside ASCII (a test's own TMP)
  const std::filesystem::path file = dir.path() / "t.zip";
  ZipPtr archive = Open(Utf8FromPath(file), ZIP_CREATE | ZIP_TRUNCATE);  // libzip takes UTF-8 names
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (e.kind == ZipEntry::kFolder) {
      index = zip_dir_add(archive.get(), e.name.c_str(), 0);
    } else {
      zip_source_t* source = zip_source_buffer(archive.get(), e.content.data(), e.content.size(), 0);
      index = source == nullptr ? -1 : zip_file_add(archive.get(), e.name.c_str(), source, 0);
      if (index < 0 && source != nullptr) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive.get()));
    if (e.kind == ZipEntry::kSymlink) {
      zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (kUnixSymlinkMode | 0777) << 16);
    }
  }
  if (zip_close(archive.get()) != 0)
    throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive.get()));
  (void)archive.release();  // zip_close freed it
  return ReadFile(file);
}

std::vector<std::string> ZipNames(const std::string& path) {
  ZipPtr archive = Open(path, ZIP_RDONLY);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
    names.push_back(zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0));
  }
  return names;
}

std::string ZipRead(const std::string& path, const std::string& name, int* method) {
  // With ZIP_CHECKCONS an inconsistent archive already fails in Open and throws, rather than
  // giving a marker string.
  ZipPtr archive = Open(path, ZIP_RDONLY | ZIP_CHECKCONS);
  zip_stat_t st;
  if (zip_stat(archive.get(), name.c_str(), 0, &st) != 0) return "<missing>";
  if (method != nullptr) *method = st.comp_method;
  ZipFilePtr file(zip_fopen(archive.get(), name.c_str(), 0));
  std::string content(st.size, '\0');
  if (!file || zip_fread(file.get(), content.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
    return "<unreadable>";
  }
  return content;
}

void PatchEntry(std::string& zip, const std::string& name, std::optional<std::uint32_t> crc,
                std::optional<std::uint32_t> size) {
  auto read16 = [&](std::size_t at) {
    // The casts keep bytes from 0x80 up from turning negative where char is signed.
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  auto write32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // Signature, offset of the CRC, offset of the name length, offset of the name.
  struct Header {
    std::string signature;
    std::size_t crc;
    std::size_t name_length;
    std::size_t name;
  };
  // In both headers the uncompressed size lies 8 bytes after the CRC: 14 + 8 = 22 in the local
  // one, 16 + 8 = 24 in the central one.
  const Header kHeaders[] = {{std::string("PK\x03\x04", 4), 14, 26, 30}, {std::string("PK\x01\x02", 4), 16, 28, 46}};
  int patched = 0;
  for (const Header& h : kHeaders) {
    for (std::size_t at = zip.find(h.signature); at != std::string::npos; at = zip.find(h.signature, at + 1)) {
      // The bounds test comes first so that the reads after it stay inside the string. Comparing
      // the name skips signature bytes that merely occur in the data.
      if (at + h.name > zip.size() || zip.compare(at + h.name, read16(at + h.name_length), name) != 0 ||
          read16(at + h.name_length) != name.size()) {
        continue;
      }
      if (crc) write32(at + h.crc, *crc);
      if (size) write32(at + h.crc + 8, *size);  // after the CRC and the compressed size
      ++patched;
    }
  }
  if (patched != 2) throw std::runtime_error("entry " + name + " not found once in each header");
}

std::vector<std::string> Tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::u8string generic = fs::relative(e.path(), root).generic_u8string();
    const std::string rel(generic.begin(), generic.end());
    // Links are tested first because is_directory() follows them. The iterator does not descend
    // into linked folders, so nothing behind a link is listed.
    if (e.is_symlink()) out.push_back(rel + "->" + Utf8FromPath(fs::read_symlink(e.path())));
    else if (e.is_directory()) out.push_back(rel + "/");
    else out.push_back(rel + "=" + ReadFile(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace orvo::testing

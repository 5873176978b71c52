#include "commands/zip_utils.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/deleter.h"
#include "platform/file_system_limits.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/scratch_file.h"
#include "platform/settings.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

std::mutex g_zip_lock;  // serialises CreateZipFile across threads

constexpr long long kDefaultUnzipMaxBytes = 4LL * 1024 * 1024 * 1024;

void DiscardArchive(zip_t* archive) { zip_discard(archive); }
using ZipPtr = std::unique_ptr<zip_t, Deleter<DiscardArchive>>;
using ZipFilePtr = std::unique_ptr<zip_file_t, Deleter<zip_fclose>>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, Deleter<zip_source_free>>;

// The libzip adapter: one error text per failed call.
[[noreturn]] void ThrowZipError(const std::string& what, zip_error_t* error) {
  const std::string detail = zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(what + ": " + detail);
}

[[noreturn]] void ThrowArchiveError(const std::string& what, zip_t* archive) {
  throw std::runtime_error(what + ": " + zip_strerror(archive));
}

// Why an entry name could land outside the target folder, or nothing.
const char* UnsafeEntryReason(std::string_view name) {
  if (name.empty()) return "não tem nome";
  if (name[0] == '/' || name[0] == '\\') return "tem um caminho absoluto";
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return "tem uma letra de unidade";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "contém \"..\"";
    start = end + 1;
  }
  return nullptr;
}

// The Unix file-type bits that archives made on Unix keep in the high half of
// an entry's external attributes; their values are part of the archive
// format, whatever system reads it.
constexpr zip_uint32_t kUnixFileTypeMask = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

// The entry's place below the target folder; "\" counts as a separator,
// since the archives are made for a Windows program.
fs::path RelativePath(std::string_view entry_name) {
  std::string name(entry_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return PathFromUtf8(name);
}

bool IsFolderName(std::string_view name) { return name.back() == '/' || name.back() == '\\'; }

// The target folder, or its nearest ancestor when it is still to be made:
// where its file system can be asked about.
fs::path ExistingFolder(fs::path folder) {
  std::error_code ec;
  if (folder.empty()) folder = ".";
  while (!fs::is_directory(folder, ec) && folder.has_relative_path() && folder.has_parent_path()) {
    folder = folder.parent_path();
  }
  return folder;
}

[[noreturn]] void Refuse(std::string_view name, const std::string& why) {
  throw std::runtime_error("Arquivo zip recusado: a entrada \"" + std::string(name) + "\" " + why);
}

// Refuses a name the target's file system could not hold, before anything is
// written: a part over the longest file name, or a whole path (that of the
// entry's scratch file included) over the longest path.
void CheckNameFits(std::string_view name, const fs::path& root, std::size_t name_max, std::size_t path_max) {
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (end - start > name_max) {
      Refuse(name, "tem uma parte do nome com mais de " + std::to_string(name_max) +
                       " bytes, o máximo do sistema de arquivos da pasta de destino");
    }
    start = end + 1;
  }
  const fs::path target = root / RelativePath(name);
  std::size_t longest = target.native().size();
  if (!IsFolderName(name)) {
    longest = std::max(longest, target.parent_path().native().size() + 1 + ScratchFile::kNameLength);
  }
  if (longest > path_max) {
    Refuse(name, "daria um caminho com mais de " + std::to_string(path_max) +
                     " bytes, o máximo do sistema de arquivos da pasta de destino");
  }
}

// Walks the folders of relative below root, in order, refusing one that is a
// symbolic link: nothing is ever written through a link, wherever it points.
// With create, the missing ones are made; without, the walk stops at the
// first missing one.
void WalkFolders(const fs::path& root, const fs::path& relative, std::string_view name, bool create) {
  fs::path folder = root;
  fs::path shown;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    folder /= part;
    shown /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::is_symlink(status)) {
      Refuse(name, "seria gravada através do link simbólico \"" + shown.generic_string() + "\" da pasta de destino");
    }
    if (fs::is_directory(status)) continue;
    if (!create) return;
    fs::create_directory(folder, ec);
    if (ec) throw std::runtime_error("Não foi possível criar a pasta " + folder.string() + ": " + ec.message());
  }
}

// The name is libzip's own text, valid while the archive is open: an archive
// of many entries costs no second copy of its names.
struct Entry {
  zip_uint64_t index;
  std::string_view name;
  zip_uint64_t declared_size;  // uncompressed, as the archive states it
};

// Writes one entry to target through a scratch file in its folder, renamed
// only once all its data was read and checked (size, CRC); on any failure
// nothing is left under either name.
void WriteEntry(zip_t* archive, const Entry& entry, const fs::path& target) {
  const std::string shown = target.filename().string();
  ZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) ThrowArchiveError("Não foi possível ler a entrada " + shown, archive);
  ScratchFile scratch(target.parent_path());
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      throw std::runtime_error("Arquivo zip danificado na entrada " + shown + ": " + zip_file_strerror(file.get()));
    }
    if (n == 0) break;
    if (static_cast<zip_uint64_t>(n) > entry.declared_size - scratch.size()) {
      throw std::runtime_error("Arquivo zip danificado na entrada " + shown +
                               ": o conteúdo passa do tamanho declarado de " + std::to_string(entry.declared_size) +
                               " bytes");
    }
    scratch.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  scratch.CommitAs(target);
}

// Unpacks the selected entries of an open archive below path; see
// ExtractFilesTo.
void Extract(zip_t* archive, const std::string& path, const std::vector<std::string>& files_name) {
  const fs::path root = PathFromUtf8(path);
  const fs::path existing = ExistingFolder(root);
  const std::size_t name_max = MaxFileNameBytes(existing);
  const std::size_t path_max = MaxPathBytes(existing);

  std::vector<Entry> selected;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (files_name.empty() && count > 0) selected.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, 0);
    if (raw == nullptr) ThrowArchiveError("Arquivo zip inválido", archive);
    const std::string_view name = raw;
    const char* reason = UnsafeEntryReason(name);
    if (reason == nullptr && IsSymbolicLink(archive, index)) reason = "é um link simbólico";
    if (reason != nullptr) Refuse(name, std::string(reason) + " e seria gravada fora da pasta de destino");
    CheckNameFits(name, root, name_max, path_max);
    if (files_name.empty() || std::find(files_name.begin(), files_name.end(), name) != files_name.end()) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive, index, 0, &st) != 0) ThrowArchiveError("Arquivo zip inválido", archive);
      // An entry that does not state its size may not write a byte.
      selected.push_back({index, name, (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0});
    }
  }

  // What the entries declare must fit the limit and the disk before anything
  // is written; an entry writing more than it declared is stopped later.
  zip_uint64_t declared = 0;
  for (const Entry& entry : selected) {
    if (IsFolderName(entry.name)) continue;
    declared = entry.declared_size > std::numeric_limits<zip_uint64_t>::max() - declared
                   ? std::numeric_limits<zip_uint64_t>::max()
                   : declared + entry.declared_size;
  }
  const auto limit = static_cast<zip_uint64_t>(
      settings::GetInt(settings::kUnzipMaxBytes, kDefaultUnzipMaxBytes, 1, std::numeric_limits<long long>::max()));
  if (declared > limit) {
    throw std::runtime_error("Arquivo zip recusado: as entradas somam " + std::to_string(declared) +
                             " bytes descompactadas, mais que o limite de " + std::to_string(limit) +
                             " bytes (configuração " + settings::kUnzipMaxBytes + ")");
  }
  const std::optional<std::uintmax_t> free_space = FreeSpace(existing);
  if (free_space && declared > *free_space) {
    throw std::runtime_error("Arquivo zip recusado: as entradas somam " + std::to_string(declared) +
                             " bytes descompactadas, mais que os " + std::to_string(*free_space) +
                             " bytes livres no disco da pasta de destino");
  }
  for (const Entry& entry : selected) {
    const fs::path relative = RelativePath(entry.name);
    WalkFolders(root, IsFolderName(entry.name) ? relative : relative.parent_path(), entry.name, false);
  }

  if (!selected.empty()) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw std::runtime_error("Não foi possível criar a pasta " + root.string() + ": " + ec.message());
  }
  for (const Entry& entry : selected) {
    const fs::path relative = RelativePath(entry.name);
    if (IsFolderName(entry.name)) {
      WalkFolders(root, relative, entry.name, true);
    } else {
      WalkFolders(root, relative.parent_path(), entry.name, true);
      WriteEntry(archive, entry, root / relative);
    }
  }
}

std::string NewGuidName() {
  static const char kHex[] = "0123456789ABCDEF";
  std::random_device random;
  std::string name;
  for (int i = 0; i < 16; ++i) {
    const unsigned byte = random() & 0xFF;
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  return name;
}

}  // namespace

void ZipUtils::ExtractFilesTo(std::istream* zip_stream, const std::string& path,
                              const std::vector<std::string>& files_name) {
  if (zip_stream == nullptr) return;
  zip_stream->clear();
  zip_stream->seekg(0);
  const std::string bytes((std::istreambuf_iterator<char>(*zip_stream)), std::istreambuf_iterator<char>());
  ExtractFilesTo(std::string_view(bytes), path, files_name);
}

void ZipUtils::ExtractFilesTo(std::string_view zip_bytes, const std::string& path,
                              const std::vector<std::string>& files_name) {
  if (zip_bytes.empty()) throw std::runtime_error("Arquivo zip inválido: o conteúdo está vazio");
  zip_error_t error;
  zip_error_init(&error);
  ZipSourcePtr source(zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error));
  if (!source) ThrowZipError("Arquivo zip inválido", &error);
  ZipPtr archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) ThrowZipError("Arquivo zip inválido", &error);
  (void)source.release();  // the archive owns the source now
  zip_error_fini(&error);
  Extract(archive.get(), path, files_name);
}

void ZipUtils::ExtractArchiveFileTo(const std::string& zip_path, const std::string& path,
                                    const std::vector<std::string>& files_name) {
  std::error_code ec;
  if (fs::file_size(PathFromUtf8(zip_path), ec) == 0 && !ec)
    throw std::runtime_error("Arquivo zip inválido: o conteúdo está vazio");
  int code = 0;
  ZipPtr archive(zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ThrowZipError("Arquivo zip inválido", &error);
  }
  Extract(archive.get(), path, files_name);
}

std::string ZipUtils::GetPathExtractedFiles(std::istream* zip_stream, const std::vector<std::string>& files_name) {
  std::string folder = CreateTempPath();
  ExtractFilesTo(zip_stream, folder, files_name);
  return folder;
}

std::string ZipUtils::GetPathExtractedFiles(std::string_view zip_bytes, const std::vector<std::string>& files_name) {
  std::string folder = CreateTempPath();
  ExtractFilesTo(zip_bytes, folder, files_name);
  return folder;
}

std::string ZipUtils::CreateTempPath() {
  const std::string temp = TempFolder();
  fs::path folder =
      (temp.empty() ? PathFromUtf8(ProgramFolder()) / "TMP" : PathFromUtf8(temp)) / PathFromUtf8(NewGuidName());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    throw std::runtime_error("Não foi possível criar a pasta temporária " + Utf8FromPath(folder) + ": " + ec.message());
  return Utf8FromPath(temp.empty() ? folder : folder / "");
}

void ZipUtils::CreateZipFile(const std::string& path, std::string_view content_bytes) {
  std::lock_guard lock(g_zip_lock);
  const std::string zip_path = path + ".zip";
  {
    std::ofstream truncate(PathFromUtf8(zip_path), std::ios::binary | std::ios::trunc);
    if (!truncate) throw std::runtime_error("Não foi possível criar o arquivo " + zip_path);
  }
  AddToZipFile(zip_path, content_bytes, Utf8FromPath(PathFromUtf8(path).filename()));
}

void ZipUtils::CreateZipFile(const std::string& zip_path, std::string_view content_bytes,
                             const std::string& content_file_name) {
  std::lock_guard lock(g_zip_lock);
  const fs::path folder = PathFromUtf8(zip_path).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + folder.string() + ": " + ec.message());
  AddToZipFile(zip_path, content_bytes, content_file_name);
}

void ZipUtils::AddToZipFile(const std::string& zip_path, std::string_view content_bytes,
                            const std::string& entry_name) {
  // An empty file (just created or truncated) is a new archive.
  std::error_code ec;
  const fs::path file = PathFromUtf8(zip_path);
  const bool empty = fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0;
  int code = 0;
  ZipPtr archive(zip_open(zip_path.c_str(), empty ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ThrowZipError("Não foi possível abrir o arquivo zip " + zip_path, &error);
  }
  ZipSourcePtr source(zip_source_buffer(archive.get(), content_bytes.data(), content_bytes.size(), 0));
  if (!source) ThrowArchiveError("Não foi possível adicionar " + entry_name, archive.get());
  const zip_int64_t index =
      zip_file_add(archive.get(), entry_name.c_str(), source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) ThrowArchiveError("Não foi possível adicionar " + entry_name, archive.get());
  (void)source.release();  // the archive owns the source now
  if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
    ThrowArchiveError("Não foi possível comprimir " + entry_name, archive.get());
  }
  if (zip_close(archive.get()) != 0)
    ThrowArchiveError("Não foi possível gravar o arquivo zip " + zip_path, archive.get());
  (void)archive.release();  // zip_close freed it
}

void ZipUtils::DeleteDirectory(const std::string& path) {
  std::error_code ec;
  fs::remove_all(PathFromUtf8(path), ec);
}

}  // namespace orvo

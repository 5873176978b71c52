#include "commands/zip_utils.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/deleter.h"
#include "platform/folders.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

std::mutex g_zip_lock;  // serialises CreateZipFile across threads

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
const char* UnsafeEntryReason(const std::string& name) {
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
fs::path RelativePath(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return fs::path(name);
}

void WriteEntry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + target.parent_path().string() + ": " + ec.message());
  // Replace whatever is there without following a link planted in its place.
  if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
  ZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) ThrowArchiveError("Não foi possível ler a entrada " + target.filename().string(), archive);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + target.string());
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      throw std::runtime_error("Arquivo zip danificado na entrada " + target.filename().string() + ": " +
                               zip_file_strerror(file.get()));
    }
    if (n == 0) break;
    out.write(buffer, n);
  }
  out.close();
  if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + target.string());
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

  struct Entry {
    zip_uint64_t index;
    std::string name;
  };
  std::vector<Entry> selected;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive.get(), index, 0);
    if (raw == nullptr) ThrowArchiveError("Arquivo zip inválido", archive.get());
    const std::string name = raw;
    const char* reason = UnsafeEntryReason(name);
    if (reason == nullptr && IsSymbolicLink(archive.get(), index)) reason = "é um link simbólico";
    if (reason != nullptr) {
      throw std::runtime_error("Arquivo zip recusado: a entrada \"" + name + "\" " + reason +
                               " e seria gravada fora da pasta de destino");
    }
    if (files_name.empty() || std::find(files_name.begin(), files_name.end(), name) != files_name.end()) {
      selected.push_back({index, name});
    }
  }

  const fs::path root(path);
  for (const Entry& entry : selected) {
    const fs::path target = root / RelativePath(entry.name);
    if (entry.name.back() == '/' || entry.name.back() == '\\') {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) throw std::runtime_error("Não foi possível criar a pasta " + target.string() + ": " + ec.message());
    } else {
      WriteEntry(archive.get(), entry.index, target);
    }
  }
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
  fs::path folder = temp.empty() ? fs::path(ProgramFolder()) / "TMP" / NewGuidName() : fs::path(temp) / NewGuidName();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta temporária " + folder.string() + ": " + ec.message());
  return temp.empty() ? folder.string() : (folder / "").string();
}

void ZipUtils::CreateZipFile(const std::string& path, std::string_view content_bytes) {
  std::lock_guard lock(g_zip_lock);
  const std::string zip_path = path + ".zip";
  {
    std::ofstream truncate(zip_path, std::ios::binary | std::ios::trunc);
    if (!truncate) throw std::runtime_error("Não foi possível criar o arquivo " + zip_path);
  }
  AddToZipFile(zip_path, content_bytes, fs::path(path).filename().string());
}

void ZipUtils::CreateZipFile(const std::string& zip_path, std::string_view content_bytes,
                             const std::string& content_file_name) {
  std::lock_guard lock(g_zip_lock);
  const fs::path folder = fs::path(zip_path).parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + folder.string() + ": " + ec.message());
  AddToZipFile(zip_path, content_bytes, content_file_name);
}

void ZipUtils::AddToZipFile(const std::string& zip_path, std::string_view content_bytes,
                            const std::string& entry_name) {
  // An empty file (just created or truncated) is a new archive.
  std::error_code ec;
  const bool empty = fs::is_regular_file(zip_path, ec) && fs::file_size(zip_path, ec) == 0;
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
  if (zip_close(archive.get()) != 0) ThrowArchiveError("Não foi possível gravar o arquivo zip " + zip_path, archive.get());
  (void)archive.release();  // zip_close freed it
}

void ZipUtils::DeleteDirectory(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace orvo

#include "platform/scratch_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/file_access.h"
#include "platform/path_text.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// Names need not be secret (the file is created exclusively and retried on a
// clash); one seed from the system per thread keeps each name cheap.
std::string NewName() {
  static const char kHex[] = "0123456789abcdef";
  thread_local std::mt19937_64 random{(std::uint64_t{std::random_device{}()} << 32) | std::random_device{}()};
  std::uint64_t bits = random();
  std::string name = ".orvo-";
  // 64 random bits give 16 hexadecimal digits, lowest four bits first.
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 0xF];
  return name + ".tmp";
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

constexpr std::string_view kPrefix = ".orvo-";
constexpr std::string_view kSuffix = ".tmp";

}  // namespace

ScratchFile::ScratchFile(const fs::path& folder) {
  constexpr int kTries = 8;
  int error = 0;
  for (int i = 0; i < kTries && !file_; ++i) {
    path_ = folder / PathFromUtf8(NewName());
    errno = 0;
    file_.reset(OpenNewFile(path_));
    error = errno;
    if (!file_ && error != EEXIST) break;
    // Removed by another run's clean-up before it could be held: another name.
    if (file_ && !scratch_hold::Take(path_, file_.get(), &hold_)) {
      file_.reset();
      error = EEXIST;
    }
  }
  if (!file_) {
    throw std::runtime_error("Não foi possível criar um arquivo temporário em " + folder.string() + ": " +
                             SystemReason(error));
  }
}

ScratchFile::~ScratchFile() {
  file_.reset();
  if (!committed_) {
    scratch_hold::Loosen(&hold_);
    std::error_code ec;
    fs::remove(path_, ec);
  }
  scratch_hold::Release(&hold_);
}

void ScratchFile::Write(std::string_view bytes) {
  if (!file_) throw std::runtime_error("Não foi possível gravar o arquivo temporário " + path_.string());
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    throw std::runtime_error("Não foi possível gravar o arquivo temporário " + path_.string() + ": " +
                             SystemReason(errno));
  }
  size_ += bytes.size();
}

void ScratchFile::Close() {
  if (!file_) return;
  errno = 0;
  const bool flushed = std::fflush(file_.get()) == 0;
  // Saved because fclose may overwrite the flush's error.
  const int error = errno;
  // release gives up ownership first, since fclose ends the stream even when it fails and it must
  // not be closed twice.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!flushed || !closed) {
    throw std::runtime_error("Não foi possível gravar o arquivo temporário " + path_.string() + ": " +
                             SystemReason(flushed ? errno : error));
  }
}

void ScratchFile::CommitAs(const fs::path& target) {
  Close();
  scratch_hold::Loosen(&hold_);
  std::error_code ec;
  fs::rename(path_, target, ec);
  if (ec) throw std::runtime_error("Não foi possível gravar o arquivo " + target.string() + ": " + ec.message());
  committed_ = true;
  scratch_hold::Release(&hold_);
}

bool ScratchFile::IsScratchName(std::string_view name) {
  if (name.size() != kNameLength || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  for (char c : name.substr(kPrefix.size(), kNameLength - kPrefix.size() - kSuffix.size())) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

std::vector<fs::path> ScratchFile::RemoveLeftovers(const fs::path& folder) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (!IsScratchName(Utf8FromPath(it->path().filename()))) continue;
    if (scratch_hold::RemoveIfLeft(it->path())) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace orvo

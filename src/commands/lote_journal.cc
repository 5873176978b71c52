/*
 * Keeps sent batches on disk, one file per batch, in a folder of their own for each server address
 * and tenant, until Remove deletes them. Add writes a line of JSON naming the owner and the batch,
 * followed by the body, under the next number. Pending reads the files back in number order and
 * checks the owner, and the Entry it returns holds the path that Remove needs. The fixed-width
 * number in the file name is what keeps the order, so Add and EntryFiles must agree on its form.
 */
#include "commands/lote_journal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/durable_file.h"
#include "platform/file_access.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSuffix = ".json";

// The folder name of an address and tenant: a digest, so neither can shape
// the path.
std::string FolderName(const std::string& base_url, const std::string& tenant) {
  // The line break keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
  // share a folder.
  const std::string key = base_url + '\n' + tenant;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("Não foi possível calcular o nome da pasta de lotes enviados");
  }
  std::string hex;
  char byte[3];
  // The first 16 bytes of the digest give a name of 32 characters, with small bytes padded, so 10
  // becomes "0a".
  for (unsigned int i = 0; i < 16 && i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::vector<fs::path> EntryFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A folder that does not exist yet sets ec and ends the loop at once, so the journal simply
  // counts as empty.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string stem = p.stem().string();
    // Other files in the folder are passed over; a stem of exactly 20 digits also lets Add convert
    // it to a number.
    const bool ours = p.extension() == PathFromUtf8(kSuffix) && stem.size() == 20 &&
                      std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ours && it->is_regular_file(ec)) files.push_back(p);
  }
  // Directory order is unspecified. With zero-padded names, sorting by text is sorting by number,
  // so the lowest number comes first and Add finds the highest at the back.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The folder name is computed from both texts before they are moved into their members, so folder_
// must stay declared ahead of base_url_ and tenant_.
LoteJournal::LoteJournal(const fs::path& state_folder, std::string base_url, std::string tenant)
    : folder_(state_folder / "lotes-enviados" / PathFromUtf8(FolderName(base_url, tenant))),
      base_url_(std::move(base_url)),
      tenant_(std::move(tenant)) {}

std::vector<LoteJournal::Entry> LoteJournal::Pending() const {
  std::vector<Entry> entries;
  for (const fs::path& file : EntryFiles(folder_)) {
    const std::optional<std::string> text = ReadWholeFile(file);
    // One unreadable entry fails the whole call instead of being skipped, so a sent batch cannot
    // silently drop out of the list.
    if (!text) throw std::runtime_error("Não foi possível ler o lote enviado " + file.string());
    // A line of JSON that says whose entry it is, then the body as it goes out.
    const std::size_t fim = text->find('\n');
    // Parsing runs without exceptions: broken JSON gives a value that is not an object, member
    // then returns empty texts, and the owner check below refuses the file.
    const nlohmann::json j =
        nlohmann::json::parse(std::string_view(*text).substr(0, fim), nullptr, false);
    const auto member = [&j](const char* key) {
      const auto it = j.is_object() ? j.find(key) : j.end();
      return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (fim == std::string::npos || member("base_url") != base_url_ || member("tenant") != tenant_) {
      throw std::runtime_error("Lote enviado ilegível ou de outro servidor: " + file.string());
    }
    // The body starts after the first line break and may contain more of them, since dump() writes
    // the JSON on a single line.
    entries.push_back({file, member("protocolo"), member("lote_id"), text->substr(fim + 1)});
  }
  return entries;
}

LoteJournal::Entry LoteJournal::Add(const std::string& protocolo, const std::string& lote_id,
                                    const std::string& body) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + folder_.string() + ": " + ec.message());
  // The folder holds event texts of the employer's staff.
  (void)RestrictToOwner(folder_.parent_path());
  (void)RestrictToOwner(folder_);

  // Numbering continues from the highest file present: with 1 and 3 on disk the next is 4. An
  // empty folder starts again at 1.
  unsigned long long next = 1;
  const std::vector<fs::path> files = EntryFiles(folder_);
  if (!files.empty()) next = std::stoull(files.back().stem().string()) + 1;
  char name[32];
  // Twenty digits hold the largest 64-bit value and match the length EntryFiles looks for.
  std::snprintf(name, sizeof name, "%020llu", next);
  const fs::path path = folder_ / PathFromUtf8(std::string(name) + std::string(kSuffix));

  const nlohmann::json j = {{"base_url", base_url_}, {"tenant", tenant_}, {"protocolo", protocolo},
                            {"lote_id", lote_id}};
  // Reset so that an error left by an earlier call is not reported as the cause; if the write
  // fails without setting it, EIO stands in.
  errno = 0;
  if (!WriteFileDurably(path, j.dump() + '\n' + body)) {
    throw std::runtime_error("Não foi possível gravar o lote enviado em " + path.string() + ": " +
                             std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
  }
  return {path, protocolo, lote_id, body};
}

// A failed removal is raised because the entry would still be there for the next Pending.
void LoteJournal::Remove(const Entry& entry) {
  if (!RemoveFileDurably(entry.path)) {
    throw std::runtime_error("Não foi possível remover o lote devolvido " + entry.path.string());
  }
}

}  // namespace orvo

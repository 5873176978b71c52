/*
 * Stores each batch as a numbered file in a folder named by a hash of address and tenant: one line
 * of JSON, then the body's bytes. Intencao and Respondido both write through Gravar to the same
 * path, so the answer replaces the intent, and Pending recomputes the digest with the same Resumo
 * that Gravar used. Numbers are picked by listing the folder and no method here takes the lock
 * itself, so a caller should hold the one from Travar around the others.
 */
#include "commands/lote_journal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/date_time.h"
#include "platform/durable_file.h"
#include "platform/own_folder.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSuffix = ".json";
constexpr std::string_view kDanificado = ".danificado";

// `bytes` counts digest bytes, each giving two hex digits: 16 yields the 32-character folder key,
// the default 32 yields 64 characters.
std::string Sha256Hex(std::string_view text, std::size_t bytes = 32) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("Não foi possível calcular o resumo de um lote enviado");
  }
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < bytes && i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes above 0x7F can be in a plain char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The digest an entry carries: of every field and the body, so that no part
// can change unseen.
std::string Resumo(const std::string& base_url, const std::string& tenant, const LoteJournal::Entry& e) {
  std::string texto;
  // The length prefixes keep field borders distinct: "ab" then "c" hashes as 2:ab, 1:c, while "a"
  // then "bc" hashes as 1:a, 2:bc. Any change to this layout makes entries already on disk fail
  // their check in Pending.
  for (const std::string* campo : {&base_url, &tenant, &e.lote_id, &e.momento, &e.protocolo}) {
    texto += std::to_string(campo->size()) + ':' + *campo + '\n';
  }
  texto += e.respondido ? "respondido\n" : "enviando\n";
  texto += e.body;
  return Sha256Hex(texto);
}

// Expects exactly the 20 digits that Intencao writes. For a ".tmp" or ".danificado" file, callers
// pass the name with that last suffix already taken off.
bool NomeDeEntrada(const fs::path& p) {
  const std::string stem = p.stem().string();
  return p.extension() == PathFromUtf8(kSuffix) && stem.size() == 20 &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// EntryFiles lists the entries in the order written; leftovers of a write
// that never reached its rename (".tmp") are removed: the entry under its
// own name, if any, is the one that counts.
std::vector<fs::path> EntryFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".tmp" && NomeDeEntrada(p.stem())) {
      std::error_code ignored;
      fs::remove(p, ignored);
      continue;
    }
    if (NomeDeEntrada(p)) files.push_back(p);
  }
  // A listing error ends the loop early, so it is checked here; a partial list would otherwise
  // pass for the whole journal.
  if (ec) throw std::runtime_error("Não foi possível ler a pasta " + folder.string() + ": " + ec.message());
  // Names have a fixed width with leading zeros, so path order is also number order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The result goes into the folder key and into every entry. Changing the normal form would make
// the journal look in another folder and leave pending entries behind. Text without "://" comes
// back unchanged.
std::string EnderecoNormal(const std::string& url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string::npos) return url;
  const std::string scheme = Lower(url.substr(0, sep));
  std::string resto = url.substr(sep + 3);
  const std::size_t fim_autoridade = resto.find_first_of("/?#");
  std::string autoridade = resto.substr(0, fim_autoridade);
  std::string caminho = fim_autoridade == std::string::npos ? std::string() : resto.substr(fim_autoridade);
  // User information is dropped, so it neither affects the key nor reaches the entries.
  if (const std::size_t at = autoridade.rfind('@'); at != std::string::npos) autoridade.erase(0, at + 1);
  std::string host = autoridade;
  std::string porta;
  const std::size_t fim_host = autoridade.rfind(']');  // [IPv6]:port
  const std::size_t dois_pontos = autoridade.rfind(':');
  // Colons inside a bracketed IPv6 host are not port separators; only one after the closing
  // bracket starts a port.
  if (dois_pontos != std::string::npos && (fim_host == std::string::npos || dois_pontos > fim_host)) {
    host = autoridade.substr(0, dois_pontos);
    porta = autoridade.substr(dois_pontos + 1);
  }
  // Strips leading zeros but keeps the last digit: "0443" becomes "443", "000" becomes "0", and an
  // empty port stays empty for the default below.
  porta.erase(0, std::min(porta.find_first_not_of('0'), porta.size() - (porta.empty() ? 0 : 1)));
  if (porta.empty()) porta = scheme == "http" ? "80" : "443";
  const std::size_t fim_caminho = caminho.find_first_of("?#");
  std::string resto_query = fim_caminho == std::string::npos ? std::string() : caminho.substr(fim_caminho);
  // The query is split off first, so that only slashes ending the path are trimmed, not those
  // ending a query.
  caminho = caminho.substr(0, fim_caminho);
  while (!caminho.empty() && caminho.back() == '/') caminho.pop_back();
  if (caminho.empty()) caminho = "/";
  return scheme + "://" + Lower(host) + ":" + porta + caminho + resto_query;
}

// Members are initialised in the order the class declares them. key_ hashes `tenant` before
// tenant_ moves it away, so tenant_ must stay declared after key_.
LoteJournal::LoteJournal(const fs::path& state_folder, const std::string& base_url, std::string tenant)
    : root_(state_folder / "lotes-enviados"),
      key_(Sha256Hex(EnderecoNormal(base_url) + '\n' + tenant, 16)),
      base_url_(EnderecoNormal(base_url)),
      tenant_(std::move(tenant)) {
  // Set in the body because folder_ is declared before key_ and could not use it in the
  // initialiser list.
  folder_ = root_ / PathFromUtf8(key_);
}

std::unique_ptr<FileLock> LoteJournal::Travar(std::chrono::milliseconds espera) const {
  MakeOwnFolder(root_);
  // The lock file sits beside the entry folder, not in it, because Remove deletes that folder with
  // its last entry.
  return LockFile(root_ / PathFromUtf8(key_ + ".trava"), espera);
}

LoteJournal::Pendencias LoteJournal::Pending() const {
  Pendencias p;
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link under this name goes on to
  // MakeOwnFolder instead of passing for an empty journal.
  if (!fs::exists(fs::symlink_status(folder_, ec))) return p;
  MakeOwnFolder(folder_);
  for (const fs::path& file : EntryFiles(folder_)) {
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) throw std::runtime_error("Não foi possível ler o lote enviado " + file.string());
    // A line of JSON that says whose entry it is, then the body.
    const std::size_t fim = text->find('\n');
    // Parsing without exceptions gives a discarded value for bad JSON; `member` then returns empty
    // strings and the entry fails the check below.
    const nlohmann::json j = nlohmann::json::parse(std::string_view(*text).substr(0, fim), nullptr, false);
    const auto member = [&j](const char* key) {
      const auto it = j.is_object() ? j.find(key) : j.end();
      return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Entry e{file,
            member("lote_id"),
            member("momento"),
            member("protocolo"),
            fim == std::string::npos ? std::string() : text->substr(fim + 1),
            member("estado") == "respondido"};
    const bool integra = fim != std::string::npos && member("base_url") == base_url_ && member("tenant") == tenant_ &&
                         !e.lote_id.empty() && member("sha256") == Resumo(base_url_, tenant_, e);
    if (integra) {
      p.entries.push_back(std::move(e));
      continue;
    }
    // The new name keeps the number, as in 5.json becoming 5.json.danificado with its zeros.
    // EntryFiles no longer lists it, but Intencao still counts it.
    const fs::path aside = file.string() + std::string(kDanificado);
    fs::rename(file, aside, ec);
    if (ec)
      throw std::runtime_error("Não foi possível pôr de lado o lote enviado " + file.string() + ": " + ec.message());
    p.danificados.push_back(aside);
  }
  return p;
}

void LoteJournal::Gravar(const Entry& e) const {
  const nlohmann::json j = {{"base_url", base_url_},
                            {"tenant", tenant_},
                            {"lote_id", e.lote_id},
                            {"momento", e.momento},
                            {"protocolo", e.protocolo},
                            {"estado", e.respondido ? "respondido" : "enviando"},
                            {"sha256", Resumo(base_url_, tenant_, e)}};
  // Cleared so that an older error isn't reported as the reason; EIO fills in when the write fails
  // without setting errno.
  errno = 0;
  // dump() without indentation escapes line breaks inside strings, so the first newline in the
  // file ends the JSON and the body may hold any bytes.
  if (!WriteFileDurably(e.path, j.dump() + '\n' + e.body)) {
    throw std::runtime_error("Não foi possível gravar o registro do lote " + e.lote_id + " em " + e.path.string() +
                             ": " + std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
  }
}

LoteJournal::Entry LoteJournal::Intencao(const std::string& lote_id, const std::string& documento) {
  MakeOwnFolder(root_);
  MakeOwnFolder(folder_);
  unsigned long long next = 1;
  const std::vector<fs::path> files = EntryFiles(folder_);
  if (!files.empty()) next = std::stoull(files.back().stem().string()) + 1;
  // An entry put aside keeps its number taken, so a new one never reuses it.
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path stem = it->path().stem();
    if (it->path().extension() == PathFromUtf8(kDanificado) && NomeDeEntrada(stem)) {
      // The outer stem drops ".danificado" and the inner one ".json". With 7 the last sound entry
      // and 9 put aside, the next number is 10.
      next = std::max(next, std::stoull(stem.stem().string()) + 1);
    }
  }
  char name[32];
  // Twenty digits hold the largest 64-bit value, so the width stays fixed for sorting.
  std::snprintf(name, sizeof name, "%020llu", next);
  Entry e{folder_ / PathFromUtf8(std::string(name) + std::string(kSuffix)),
          lote_id,
          FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()),
          std::string(),
          documento,
          false};
  Gravar(e);
  return e;
}

void LoteJournal::Respondido(Entry& entry, const std::string& protocolo, const std::string& body) {
  // Works on a copy, so if Gravar raises, the caller's entry still describes the intent on disk.
  // The path is unchanged, which is what makes the write a replacement.
  Entry answered = entry;
  answered.protocolo = protocolo;
  answered.body = body;
  answered.respondido = true;
  Gravar(answered);
  entry = std::move(answered);
}

void LoteJournal::Remove(const Entry& entry) {
  if (!RemoveFileDurably(entry.path)) {
    throw std::runtime_error("Não foi possível remover o registro do lote " + entry.lote_id + ": " +
                             entry.path.string());
  }
  // The folder goes with its last entry (it fails, harmlessly, when not empty).
  std::error_code ec;
  fs::remove(entry.path.parent_path(), ec);
}

}  // namespace orvo

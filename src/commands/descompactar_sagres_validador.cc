/*
 * Works out the validator folder from the protocolo, streams the archive into a scratch file there
 * and unpacks it on the spot. Process holds back folder and scratch file failures as exception
 * pointers, so that a failed download is reported first, then a bad protocolo, then a missing
 * folder, then a failed write. ExtractToSagresFolder turns its own failures into error replies,
 * which leaves the outer catch to answer for the steps before it.
 */
#include "commands/descompactar_sagres_validador.h"

#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "commands/zip_utils.h"
#include "hrapi/sf_arquivo_service.h"
#include "hrapi/xdata_client.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/scratch_file.h"
#include "platform/settings.h"
#include "util/text_util.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// Signed decimal digits only, within 32 bits.
int ReadInteger(std::string_view text) {
  // A sign moves the start to 1, so an empty text and a lone "+" both leave no digits and are
  // refused.
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  const bool negative = i == 1 && text[0] == '-';
  long long value = 0;
  bool valid = i < text.size();
  for (; valid && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') valid = false;
    else value = value * 10 + (text[i] - '0');
    // Stops long before `value` could overflow, yet lets 2147483648 through: with a minus sign
    // that is INT_MIN, and without one the range check below refuses it.
    if (value > static_cast<long long>(INT_MAX) + 1) valid = false;
  }
  if (negative) value = -value;
  if (!valid || value < INT_MIN || value > INT_MAX) {
    throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value for Integer type");
  }
  return static_cast<int>(value);
}

// Keeps a piece of the protocolo from naming more than one folder level. Two dots in a row are
// refused anywhere, so "a..b" fails too; bytes above 0x7F pass, which lets accented UTF-8 names
// through.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || name == ".") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Storing the downloaded archive failed: part of unpacking, not of the
// download.
class ArchiveWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void RefuseProtocolo(std::string_view protocolo, const std::string& why) {
  throw std::runtime_error("Protocolo inválido: \"" + std::string(protocolo) + "\" " + why);
}

}  // namespace

fs::path SagresRoot() {
  if (auto root = settings::Get(settings::kSagresRoot)) return PathFromUtf8(*root);
  return PathFromUtf8(WindowsDriveFolder());
}

// For example "123/2024-007" gives ValidadorSagres2024/123/importacao/7/folha under the root.
fs::path SagresFolder(const fs::path& root, std::string_view protocolo) {
  const std::vector<std::string_view> p = Split(protocolo, '/');
  if (p.size() < 2) RefuseProtocolo(protocolo, "(esperado no formato código/ano-número)");
  const std::vector<std::string_view> q = Split(p[1], '-');
  if (q.size() < 2) RefuseProtocolo(protocolo, "(esperado no formato código/ano-número)");
  // The number piece needs no such check, because it is rebuilt from the integer read below.
  for (std::string_view piece : {p[0], q[0]}) {
    if (!IsPlainName(piece)) {
      RefuseProtocolo(protocolo, "(a parte \"" + std::string(piece) + "\" não pode ser usada como nome de pasta)");
    }
  }
  const int numero = ReadInteger(q[1]);
  return root / PathFromUtf8("ValidadorSagres" + std::string(q[0])) / PathFromUtf8(p[0]) / "importacao" /
         PathFromUtf8(std::to_string(numero)) / "folha";
}

void DescompactarSagresValidador::Process() {
  std::unique_ptr<XDataClient> client = CreateXDataClient();
  SfArquivoService service(*client);
  try {
    // The folder is worked out before the download, so that the archive is
    // kept on its file system; a protocolo naming no folder is still reported
    // after the download, whose own failure comes first.
    std::optional<fs::path> folder;
    std::exception_ptr folder_error;
    try {
      folder = SagresFolder(SagresRoot(), app_message_.protocolo.Value());
    } catch (const std::exception&) {
      folder_error = std::current_exception();
    }
    std::optional<ScratchFile> archive;
    std::exception_ptr archive_error;
    std::error_code ec;
    // When the folder is missing, both `archive` and `archive_error` stay empty, which
    // ExtractToSagresFolder reports as UNKNOWN_PATH.
    if (folder && fs::is_directory(*folder, ec)) {
      // Scratch files of an earlier run the browser killed outright.
      for (const fs::path& left : ScratchFile::RemoveLeftovers(*folder)) {
        logger_->info("Arquivo temporário de uma execução interrompida removido: {}", Utf8FromPath(left));
      }
      try {
        archive.emplace(*folder);
      } catch (const std::exception&) {
        // Held back rather than raised: the download still runs, so its own failure can come
        // first.
        archive_error = std::current_exception();
      }
    }
    try {
      service.DownloadFileSagres(app_message_.command_id, [&](std::string_view bytes) {
        // Without a file the bytes have no use: the reply is an error either way.
        if (!archive) return;
        try {
          archive->Write(bytes);
        } catch (const std::exception& e) {
          // The separate type lets the catch below tell a failed write from a failed download,
          // which goes on to the outer catch.
          throw ArchiveWriteError(e.what());
        }
      });
    } catch (const ArchiveWriteError&) {
      archive_error = std::current_exception();
    }
    // Has to come before `*folder` is read, since a folder error means the optional is empty.
    if (folder_error) std::rethrow_exception(folder_error);
    ExtractToSagresFolder(*folder, archive ? &*archive : nullptr, archive_error);
  } catch (const std::exception& e) {
    SetError("ERROR_UNZIP_FILE", e.what());
  }
}

void DescompactarSagresValidador::ExtractToSagresFolder(const fs::path& folder, ScratchFile* archive,
                                                        const std::exception_ptr& archive_error) {
  try {
    std::error_code ec;
    // The folder is looked up again because it may have gone during the download.
    if ((archive != nullptr || archive_error) && fs::is_directory(folder, ec)) {
      // Also keeps a partly written archive from being unpacked. Past this line `archive` can't be
      // null, as the condition above needs one of the two.
      if (archive_error) std::rethrow_exception(archive_error);
      // Writing has to end before the zip code opens the same file by its path.
      archive->Close();
      ZipUtils::ExtractArchiveFileTo(archive->path().string(), folder.string());
      SetSuccess("SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso");
    } else {
      SetError("UNKNOWN_PATH", "Caminho não encontrado: " + folder.string());
    }
  } catch (const std::exception& e) {
    SetError("DESCOMPACTAR_ARQUIVO", "Erro ao descompactar arquivo: " + std::string(e.what()));
  }
}

}  // namespace orvo

#include "commands/descompactar_sagres_validador.h"

#include <climits>
#include <stdexcept>
#include <vector>

#include "commands/zip_utils.h"
#include "hrapi/sf_arquivo_service.h"
#include "hrapi/xdata_client.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "util/text_util.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// Signed decimal digits only, within 32 bits.
int ReadInteger(std::string_view text) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  const bool negative = i == 1 && text[0] == '-';
  long long value = 0;
  bool valid = i < text.size();
  for (; valid && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') valid = false;
    else value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) valid = false;
  }
  if (negative) value = -value;
  if (!valid || value < INT_MIN || value > INT_MAX) {
    throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value for Integer type");
  }
  return static_cast<int>(value);
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos || name == ".") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

[[noreturn]] void RefuseProtocolo(std::string_view protocolo, const std::string& why) {
  throw std::runtime_error("Protocolo inválido: \"" + std::string(protocolo) + "\" " + why);
}

}  // namespace

fs::path SagresRoot() {
  if (auto root = settings::Get(settings::kSagresRoot)) return fs::path(*root);
  return fs::path(WindowsDriveFolder());
}

fs::path SagresFolder(const fs::path& root, std::string_view protocolo) {
  const std::vector<std::string_view> p = Split(protocolo, '/');
  if (p.size() < 2) RefuseProtocolo(protocolo, "(esperado no formato código/ano-número)");
  const std::vector<std::string_view> q = Split(p[1], '-');
  if (q.size() < 2) RefuseProtocolo(protocolo, "(esperado no formato código/ano-número)");
  for (std::string_view piece : {p[0], q[0]}) {
    if (!IsPlainName(piece)) {
      RefuseProtocolo(protocolo, "(a parte \"" + std::string(piece) + "\" não pode ser usada como nome de pasta)");
    }
  }
  const int numero = ReadInteger(q[1]);
  return root / ("ValidadorSagres" + std::string(q[0])) / std::string(p[0]) / "importacao" / std::to_string(numero) /
         "folha";
}

void DescompactarSagresValidador::Process() {
  std::unique_ptr<XDataClient> client = CreateXDataClient();
  SfArquivoService service(*client);
  try {
    const std::string stream = service.DownloadFileSagres(app_message_.command_id);
    const std::string& protocolo = app_message_.protocolo.Value();
    ExtractToSagresFolder(stream, protocolo);
  } catch (const std::exception& e) {
    SetError("ERROR_UNZIP_FILE", e.what());
  }
}

void DescompactarSagresValidador::ExtractToSagresFolder(std::string_view stream, const std::string& protocolo) {
  const fs::path folder = SagresFolder(SagresRoot(), protocolo);
  try {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
      ZipUtils::ExtractFilesTo(stream, folder.string());
      SetSuccess("SUCCESS_DOWNLOAD_FILE", "Arquivo baixado com sucesso");
    } else {
      SetError("UNKNOWN_PATH", "Caminho não encontrado: " + folder.string());
    }
  } catch (const std::exception& e) {
    SetError("DESCOMPACTAR_ARQUIVO", "Erro ao descompactar arquivo: " + std::string(e.what()));
  }
}

}  // namespace orvo

#include "webservices/doc_engine.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"

namespace orvo {

void DocEngine::CarregarParamsServicos(bool somente_se_necessario) {
  if (somente_se_necessario && params_carregados_) return;
  // Text from SetParams or an earlier read is kept, so a forced load parses the same text again.
  if (params_.empty()) params_ = LerParams(Parametros().ini_servicos);
  ini_params_.Carregar(params_);
  params_carregados_ = true;
}

void DocEngine::LerServicoChaveDeParams(std::string_view secao, std::string_view servico, std::string& url,
                                        double& versao) {
  CarregarParamsServicos(true);
  LerServicoChave(ini_params_, secao, servico, url, versao);
}

void DocEngine::LerServicoDeParams(LayOut layout, double& versao, std::string& url) {
  const ParametrosWebServices p = Parametros();
  LerServicoChaveDeParams(p.producao_restrita ? "eSocial_H" : "eSocial_P", NomeLayOut(layout), url, versao);
  // Set last, because the lookup above takes the version to ask for from the same variable.
  versao = p.versao_df;
}

void DocEngine::Gravar(const std::string& nome_arquivo, std::string_view conteudo_xml, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path nome = PathFromUtf8(nome_arquivo);
  if (nome.filename().empty()) GerarException("Nome de arquivo não informado");
  fs::path pasta = nome.parent_path();
  if (pasta.empty()) pasta = PathFromUtf8(path);
  if (pasta.empty()) pasta = PathFromUtf8(Parametros().path_salvar);

  const std::string conteudo = GarantirXmlUTF8(ReplaceAll(conteudo_xml, "<-><->", ""));
  std::error_code ec;
  if (!pasta.empty()) fs::create_directories(pasta, ec);
  if (!ec) {
    // Cleared so that no stale value is reported; a failed write that leaves it at zero is
    // reported as EIO.
    errno = 0;
    if (!WriteWholeFile(pasta / nome.filename(), conteudo)) {
      ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
  }
  if (ec) {
    const std::runtime_error motivo(ec.message());
    GerarException("Erro ao salvar.", &motivo);
  }
}

std::string DocEngine::PrefixoLivre(const std::string& prefixo) {
  const int vez = ++prefixos_[prefixo];
  return vez == 1 ? prefixo : prefixo + "-" + std::to_string(vez);
}

// What the services log carries texts of eSocial's answers, of any size.
void DocEngine::FazerLog(const std::string& msg) { Logger()->info(LogExcerpt(msg)); }

void DocEngine::GerarException(const std::string& msg, const std::exception* e) {
  std::string texto = msg;
  if (e != nullptr) texto += "\r\n" + std::string(e->what());
  Logger()->error("ERRO: " + LogExcerpt(texto));
  throw EngineException(texto);
}

}  // namespace orvo

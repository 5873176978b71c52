// The eSocial endpoint table: INI text (sections per environment, one key per
// service, optionally versioned as SERVICO_10.20) carried inside the
// executable and replaced whole by an override file when one exists, and the
// keyed lookup the web-service calls run on it.
//
// An IniServicos owns a copy of the text it was loaded from. Not thread-safe;
// each engine holds its own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo {

// The service a web-service object calls; its name is the table key.
enum class LayOut { LayEnvioLoteEventos, LayConsultaLoteEventos, LayConsultaIdentEventos, LayDownloadEventos };

// NomeLayOut gives the table key of a service ("EnviarLoteEventos", ...).
std::string_view NomeLayOut(LayOut layout);

// TabelaServicosEmbutida returns the table shipped inside the executable
// (made at build time from resources/eSocialServicos.ini, CR LF line ends).
std::string_view TabelaServicosEmbutida();

// LerParams returns the table text: the bytes of the file at `ini_servicos`
// when the path is not empty and a file exists there, else the shipped table.
// The file replaces the shipped table completely. A file that exists but
// cannot be read raises EngineException "Erro ao ler arquivo: " + path.
std::string LerParams(const std::string& ini_servicos);

// An INI text in memory: lines are trimmed, blank lines and lines starting
// with ";" are skipped, "[name]" opens a section, and every other line is a
// key, "=" and a value (both trimmed). Sections and keys match without regard
// to ASCII letter case; the first of equal names wins. Lines before the first
// section are ignored.
class IniServicos {
 public:
  // Carregar replaces the content with the sections of `texto`.
  void Carregar(std::string_view texto);

  bool SecaoExiste(std::string_view secao) const;
  // Chaves returns the keys and values of a section in file order (empty when
  // the section is absent).
  const std::vector<std::pair<std::string, std::string>>& Chaves(std::string_view secao) const;
  // Valor returns the value of a key, or an empty text when the section or
  // the key is absent.
  std::string Valor(std::string_view secao, std::string_view chave) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> secoes_;
};

// LerServicoChave runs the keyed lookup of service `servico` in section
// `secao`, asking for version `versao` (>= 0). The key
// upper-case(servico) + "_" + versao with two decimals is taken when versao > 0
// and it has a value; otherwise the highest versioned key not above versao
// (the first of equal versions); otherwise the plain key `servico`. `versao`
// becomes the version found (0 for the plain key) and `url` the key's value
// (empty when the key is absent). An absent section leaves both untouched.
void LerServicoChave(const IniServicos& ini, std::string_view secao, std::string_view servico, std::string& url,
                     double& versao);

// FormatarVersao writes a version with two decimals and a point ("10.20").
std::string FormatarVersao(double versao);

}  // namespace orvo

// The endpoint table: the copy shipped inside the executable, the override
// file that replaces it whole, and the keyed lookup with versioned keys.
#include "webservices/tabela_servicos.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "webservices/engine_de_teste.h"

namespace orvo {
namespace {

// The restricted environment serves every service from one host, while production spreads them
// over three. The paths are the same in both, so an expected URL is a host plus a path.
constexpr char kRestrita[] = "https://webservices.producaorestrita.esocial.gov.br";
constexpr char kEnvio[] = "https://webservices.envio.esocial.gov.br";
constexpr char kConsulta[] = "https://webservices.consulta.esocial.gov.br";
constexpr char kDownload[] = "https://webservices.download.esocial.gov.br";
constexpr char kPathEnviar[] = "/servicos/empregador/enviarloteeventos/WsEnviarLoteEventos.svc";
constexpr char kPathConsultar[] = "/servicos/empregador/consultarloteeventos/WsConsultarLoteEventos.svc";
constexpr char kPathIdent[] = "/servicos/empregador/dwlcirurgico/WsConsultarIdentificadoresEventos.svc";
constexpr char kPathDownload[] = "/servicos/empregador/dwlcirurgico/WsSolicitarDownloadEventos.svc";

TEST(TabelaServicosTest, ShippedTableIsTheResourceFileWithCrLfLines) {
  const std::string arquivo = testing::ReadFile(testing::SourceDir() + "/resources/eSocialServicos.ini");
  // Without this stop, a file that could not be read might compare equal to an empty embedded
  // table.
  ASSERT_FALSE(arquivo.empty());
  const std::string_view embutida = TabelaServicosEmbutida();
  EXPECT_EQ(embutida, arquivo);
  EXPECT_EQ(embutida.substr(0, embutida.find("\r\n")), ";;;;;;;;;;;;;; ENDERECOS DO eSocial ;;;;;;;;;;;;;;;;");
  // Every line feed must follow a carriage return. Testing i > 0 first keeps i - 1 from wrapping
  // around on a line feed at the very start.
  for (std::size_t i = 0; i < embutida.size(); ++i) {
    if (embutida[i] == '\n') {
      ASSERT_TRUE(i > 0 && embutida[i - 1] == '\r') << "bare line feed at " << i;
    }
  }
  EXPECT_NE(embutida.find("\r\n\r\n[eSocial_P]"), std::string_view::npos);
}

TEST(TabelaServicosTest, EachEnvironmentResolvesItsHosts) {
  struct Case {
    bool producao_restrita;
    LayOut layout;
    std::string url;
  };
  // In production the identifier query goes to the download host, not to the consulta host,
  // although its service name suggests a query.
  const Case kCases[] = {
      {false, LayOut::LayEnvioLoteEventos, std::string(kEnvio) + kPathEnviar},
      {false, LayOut::LayConsultaLoteEventos, std::string(kConsulta) + kPathConsultar},
      {false, LayOut::LayConsultaIdentEventos, std::string(kDownload) + kPathIdent},
      {false, LayOut::LayDownloadEventos, std::string(kDownload) + kPathDownload},
      {true, LayOut::LayEnvioLoteEventos, std::string(kRestrita) + kPathEnviar},
      {true, LayOut::LayConsultaLoteEventos, std::string(kRestrita) + kPathConsultar},
      {true, LayOut::LayConsultaIdentEventos, std::string(kRestrita) + kPathIdent},
      {true, LayOut::LayDownloadEventos, std::string(kRestrita) + kPathDownload},
  };
  testing::TempDir dir;
  testing::EngineDeTeste engine;
  // An override path where no file exists: the shipped table is used.
  engine.parametros.ini_servicos = (dir.path() / "eSocialServicos.ini").string();
  engine.parametros.versao_df = 10.2;
  // One engine serves all rows, and switching producao_restrita between calls must take effect on
  // the next lookup.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(NomeLayOut(c.layout)) + (c.producao_restrita ? " H" : " P"));
    engine.parametros.producao_restrita = c.producao_restrita;
    // Starts at 0 so that the 10.2 checked below can only have been written by the call, which
    // reports the configured versao_df. FormatarVersao then pads it to two decimals, "10.20".
    double versao = 0;
    std::string url;
    engine.LerServicoDeParams(c.layout, versao, url);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(versao, 10.2);
    EXPECT_EQ(FormatarVersao(versao), "10.20");
  }
}

TEST(TabelaServicosTest, OverrideFileReplacesTheShippedTableWhole) {
  testing::TempDir dir;
  // Holds one section with one key, so any other service or environment that still resolved would
  // have to come from the shipped table.
  const auto ini =
      dir.Write("eSocialServicos.ini", "[eSocial_H]\r\nEnviarLoteEventos=https://127.0.0.1:4443/enviar\r\n");
  testing::EngineDeTeste engine;
  engine.parametros.ini_servicos = ini.string();
  double versao = 0;
  std::string url;
  engine.parametros.producao_restrita = true;
  engine.LerServicoDeParams(LayOut::LayEnvioLoteEventos, versao, url);
  EXPECT_EQ(url, "https://127.0.0.1:4443/enviar");
  // Drops the URL of the first lookup, so that the empty result expected next does not depend on
  // whether a failed lookup clears the variable or leaves it as it was.
  url.clear();
  engine.LerServicoDeParams(LayOut::LayConsultaLoteEventos, versao, url);
  EXPECT_EQ(url, "") << "a key missing from the override file is not taken from the shipped table";
  engine.parametros.producao_restrita = false;
  engine.LerServicoDeParams(LayOut::LayEnvioLoteEventos, versao, url);
  EXPECT_EQ(url, "") << "a section missing from the override file is not taken from the shipped table";
}

TEST(TabelaServicosTest, KeyedLookup) {
  // Each oddity here backs a case below. Two keys for version 10.00 differ only in case, and the
  // first one wins; the suffix X is not a number, so that key is never chosen; the last entry has
  // blanks around the equals sign and after the value.
  const std::string texto =
      ";comentario\r\n"
      "[eSocial_P]\r\n"
      "ENVIARLOTEEVENTOS_9.00=https://h/v9\r\n"
      "EnviarLoteEventos=https://h/plain\r\n"
      "ENVIARLOTEEVENTOS_10.00=https://h/v10\r\n"
      "enviarloteeventos_10.00=https://h/v10-second\r\n"
      "ENVIARLOTEEVENTOS_X=https://h/not-a-number\r\n"
      "\r\n"
      "[outra]\r\n"
      "consultarloteeventos = https://h/lower \r\n";
  IniServicos ini;
  ini.Carregar(texto);
  struct Case {
    const char* name;
    std::string secao;
    std::string servico;
    // The version asked for goes in through the same variable that returns the version of the key
    // found, hence one field for each direction.
    double pedida;
    std::string url;
    double versao;
  };
  // Among the versioned keys the highest one not above the request is taken. A request for 9.5
  // passes over 10.00 and takes 9.00, returning 9.0. A request for 8.0 finds both too high, falls
  // back to the plain key and returns 0.
  const Case kCases[] = {
      {"version 0 takes the plain key", "eSocial_P", "EnviarLoteEventos", 0, "https://h/plain", 0},
      {"10.2 takes the highest key not above it", "eSocial_P", "EnviarLoteEventos", 10.2, "https://h/v10", 10.0},
      {"exact key", "eSocial_P", "EnviarLoteEventos", 9.0, "https://h/v9", 9.0},
      {"between versions", "eSocial_P", "EnviarLoteEventos", 9.5, "https://h/v9", 9.0},
      {"below every version takes the plain key", "eSocial_P", "EnviarLoteEventos", 8.0, "https://h/plain", 0},
      {"section and key in another case", "ESOCIAL_P", "enviarloteeventos", 0, "https://h/plain", 0},
      {"lower-case key, blanks trimmed", "Outra", "ConsultarLoteEventos", 0, "https://h/lower", 0},
      {"absent key", "eSocial_P", "DownloadEventos", 0, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A value that is not empty shows that an absent key overwrites the URL with an empty string.
    std::string url = "antes";
    double versao = c.pedida;
    LerServicoChave(ini, c.secao, c.servico, url, versao);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(versao, c.versao);
  }

  // An absent section behaves differently from an absent key: neither the URL nor the version is
  // touched, so a caller has to set both beforehand to recognise this outcome.
  std::string url = "antes";
  double versao = 3;
  LerServicoChave(ini, "eSocial_H", "EnviarLoteEventos", url, versao);
  EXPECT_EQ(url, "antes") << "an absent section leaves the URL alone";
  EXPECT_EQ(versao, 3);
}

}  // namespace
}  // namespace orvo

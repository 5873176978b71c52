// Fuzz target: the settings file. Each input is written to a file in a
// private temporary folder that ORVO_SETTINGS names, the settings are
// reloaded, and every key the program knows is read the way the program
// reads it (text, whole number in its range, list, the HR address and the
// two transports' options); the text keys are also read as Booleans, the
// one getter no key uses yet.
//
// A bad file or value raises SettingsError; any other exception ends the
// run. The environment variables of the keys are cleared at start-up, so
// every value comes from the file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "hrapi/hr_settings.h"
#include "platform/settings.h"
#include "registration/browser_manifest.h"
#include "webservices/http_transport_settings.h"

namespace {

constexpr const char* kTextos[] = {
    "ORVO_DATA_DIR",        "ORVO_LOG_DIR",     "ORVO_DOCS_DIR",    "ORVO_DOCUMENTS_DIR",
    "ORVO_HR_URL",          "ORVO_CA_FILE",     "ORVO_PROXY",       "ORVO_STATE_DIR",
    "ORVO_SAGRES_ROOT",     "ORVO_NSS_DB",      "ORVO_NSS_SOFTOKN", "ORVO_PKCS12_DIR",
    "ORVO_PICKER",          "ORVO_CERT_SERIAL", "ORVO_ASKPASS",     "ORVO_HR_MAX_ANSWER_BYTES",
    "ORVO_UNZIP_MAX_BYTES",
};
constexpr const char* kListas[] = {"ORVO_PKCS11_MODULES", "ORVO_EXTENSION_IDS"};
struct Inteiro {
  const char* chave;
  long long padrao, minimo, maximo;
};
constexpr Inteiro kInteiros[] = {
    {"ORVO_HTTP_CONNECT_TIMEOUT", 30, 1, 600},
    {"ORVO_HTTP_STALL_TIMEOUT", 120, 1, 3600},
    {"ORVO_HTTP_CALL_TIMEOUT", 1800, 1, 86400},
    {"ORVO_ESOCIAL_TIMEOUT_MS", 5000, 1, 600000},
    {"ORVO_ESOCIAL_CALL_TIMEOUT_MS", 120000, 1, 3600000},
    {"ORVO_ESOCIAL_MAX_ANSWER_BYTES", 67108864, 1, 4611686018427387904LL},
};

std::unique_ptr<orvo::fuzz::TempFolder> g_pasta;
std::string g_arquivo;

// Read runs one lookup; only SettingsError may come out of it.
template <class F>
void Read(F&& lookup) {
  try {
    lookup();
  } catch (const orvo::SettingsError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  g_pasta = std::make_unique<orvo::fuzz::TempFolder>("orvo-settings-fuzz");
  g_arquivo = (g_pasta->path() / "native.app.orvo.json").string();
  for (const char* chave : kTextos) unsetenv(chave);
  for (const char* chave : kListas) unsetenv(chave);
  for (const Inteiro& i : kInteiros) unsetenv(i.chave);
  setenv("ORVO_SETTINGS", g_arquivo.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_arquivo, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    orvo::fuzz::Check(static_cast<bool>(out), "cannot write the settings file");
  }
  orvo::settings::Reload();

  for (const char* chave : kTextos) {
    Read([&] { orvo::settings::Get(chave); });
    Read([&] { orvo::settings::GetBool(chave, false); });
  }
  for (const char* chave : kListas) Read([&] { orvo::settings::GetList(chave); });
  for (const Inteiro& i : kInteiros) {
    Read([&] {
      const long long valor = orvo::settings::GetInt(i.chave, i.padrao, i.minimo, i.maximo);
      orvo::fuzz::Check(valor >= i.minimo && valor <= i.maximo, "GetInt gave a value out of its range");
    });
  }
  Read([] { orvo::SplitExtensionIds(orvo::settings::GetList(orvo::settings::kExtensionIds)); });
  Read([] { orvo::HrBaseUrlFromSettings(); });
  Read([] { orvo::HttpOptionsFromSettings(); });
  Read([] { orvo::HttpTransportOptionsFromSettings(); });
  return 0;
}

#include "hrapi/sf_arquivo_service.h"

#include "hrapi/xdata_json_writer.h"

namespace orvo {

std::string SfArquivoService::DownloadFileSagres(const std::string& arquivo_id) {
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("ArquivoId");
  writer.Value(arquivo_id);
  writer.EndObject();
  return client_.Post(kContract, "DownloadFileSagres", writer.text(), XDataResultKind::kStream).value_or("");
}

}  // namespace orvo

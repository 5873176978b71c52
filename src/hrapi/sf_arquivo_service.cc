/*
 * Both overloads send the same one-member JSON body to the same operation and differ in whether
 * the answer is gathered into a string or passed on to a sink.
 */
#include "hrapi/sf_arquivo_service.h"

#include "hrapi/xdata_json_writer.h"

namespace orvo {

namespace {

std::string DownloadParameters(const std::string& arquivo_id) {
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("ArquivoId");
  writer.Value(arquivo_id);
  writer.EndObject();
  return writer.text();
}

}  // namespace

std::string SfArquivoService::DownloadFileSagres(const std::string& arquivo_id) {
  // A kStream call yields a string even for 204, so value_or only unwraps the optional.
  return client_.Post(kContract, "DownloadFileSagres", DownloadParameters(arquivo_id), XDataResultKind::kStream)
      .value_or("");
}

void SfArquivoService::DownloadFileSagres(const std::string& arquivo_id, const BodySink& sink) {
  client_.Download(kContract, "DownloadFileSagres", DownloadParameters(arquivo_id), sink);
}

}  // namespace orvo

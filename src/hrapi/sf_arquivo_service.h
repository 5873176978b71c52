// Proxy of the HR back-end's file service through an XDataClient (which must
// outlive it).
#pragma once

#include <string>
#include <string_view>

#include "hrapi/xdata_client.h"

namespace orvo {

class SfArquivoService {
 public:
  static constexpr std::string_view kContract = "SfArquivoService";

  explicit SfArquivoService(XDataClient& client) : client_(client) {}

  // DownloadFileSagres returns the file's bytes unchanged (empty for a 204
  // answer); the bytes are the caller's. The whole file is held in memory,
  // within the client's answer limit.
  std::string DownloadFileSagres(const std::string& arquivo_id);

  // DownloadFileSagres hands the file's bytes to sink as they arrive (none
  // for a 204 answer), holding none of them; raises as the client's Download.
  void DownloadFileSagres(const std::string& arquivo_id, const BodySink& sink);

 private:
  XDataClient& client_;
};

}  // namespace orvo

// Runs "openssl s_server -www" (which answers a GET with a page describing
// the session) for a test, on a free port of 127.0.0.1 with the given server
// certificate and key, limited by extra s_server flags. The process is ended
// when the object dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::testing {

// FreePort returns a port of 127.0.0.1 on which nothing listens.
int FreePort();

class OpenSslServer {
 public:
  // Starts the server and waits until it accepts; throws std::runtime_error
  // with its output when it does not.
  OpenSslServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                const std::vector<std::string>& flags = {});
  ~OpenSslServer();
  OpenSslServer(const OpenSslServer&) = delete;
  OpenSslServer& operator=(const OpenSslServer&) = delete;

  // url is https://127.0.0.1:<port>/.
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_;
  pid_t pid_ = -1;
  int output_fd_ = -1;  // the server's output, read up to its readiness
};

}  // namespace orvo::testing

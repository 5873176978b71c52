/*
 * Picks a port, forks an openssl child that listens on it, and holds the constructor until the
 * child's output shows it is accepting. One pipe carries that output, serving both as the ready
 * signal and as the text of the error.
 */
#include "support/openssl_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace orvo::testing {

// FreePort returns a port of 127.0.0.1 on which nothing listens.
int FreePort() {
  // The port in addr stays 0, which makes the system choose a free one at bind; getsockname then
  // tells which.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

OpenSslServer::OpenSslServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                             const std::vector<std::string>& flags)
    : port_(FreePort()) {
  std::vector<std::string> args = {"openssl", "s_server",    "-www", "-accept",   std::to_string(port_),
                                   "-cert",   cert.string(), "-key", key.string()};
  args.insert(args.end(), flags.begin(), flags.end());
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("openssl", argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // With the parent's write end still open, read would never report end of file if the child died,
  // and the loop below would hang.
  close(out[1]);
  // Ready once it says ACCEPT.
  std::string seen;
  char buffer[256];
  // The search covers all text so far because the word may arrive split, as "ACC" and then "EPT".
  for (ssize_t n; seen.find("ACCEPT") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (seen.find("ACCEPT") == std::string::npos) {
    close(out[0]);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("s_server did not start: " + seen);
  }
  // Kept open: the server writes a line per connection, and a closed pipe
  // would end it.
  output_fd_ = out[0];
}

OpenSslServer::~OpenSslServer() {
  // The pipe closes only after waitpid has collected the child, so the server can still write
  // while it shuts down.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  close(output_fd_);
}

}  // namespace orvo::testing

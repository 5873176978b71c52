// Entry point: a support subcommand when the first argument names one,
// otherwise the native-messaging host on standard input and output.
#include <signal.h>
#include <unistd.h>

#include "host/native_messaging_host.h"
#include "host/support_cli.h"

int main(int argc, char** argv) {
  if (auto status = orvo::RunSupportCli(argc, argv)) return *status;
  // A browser that has gone away must not kill the process mid-command.
  signal(SIGPIPE, SIG_IGN);
  return orvo::RunHost(STDIN_FILENO, STDOUT_FILENO);
}

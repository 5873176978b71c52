// Entry point: a support subcommand when the first argument names one,
// otherwise the native-messaging host on standard input and output.
#include "host/native_messaging_host.h"
#include "host/support_cli.h"
#include "platform/file_access.h"

int main(int argc, char** argv) {
  // Event files, batch documents, answers, the journal, the cache and the
  // log hold payroll data.
  orvo::RestrictNewFilesToOwner();
  if (auto status = orvo::RunSupportCli(argc, argv)) return *status;
  return orvo::RunHost();
}

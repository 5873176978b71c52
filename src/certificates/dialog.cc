#include "certificates/dialog.h"

#include "util/engine_exception.h"

namespace orvo {

ProcessResult RunDialog(const std::vector<std::string>& argv, const std::string& what) {
  ProcessResult r;
  try {
    r = RunProcess(argv);
  } catch (const ProcessError& e) {
    throw EngineException("Não foi possível exibir " + what + ": " + e.what());
  }
  // GTK programs without a display end with status 1, the cancel status.
  if (r.exit_code == 1 && r.err.find("cannot open display") != std::string::npos) {
    throw EngineException("Não foi possível exibir " + what + ": sem acesso à tela (DISPLAY)");
  }
  return r;
}

std::string EntryDialogText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_' || c == '\\') out += c;
    out += c;
  }
  return out;
}

}  // namespace orvo

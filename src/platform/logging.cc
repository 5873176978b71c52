#include "platform/logging.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/settings.h"

namespace orvo {
namespace {

constexpr char kLoggerName[] = "native.app.orvo";
constexpr long long kDefaultLogMaxBytes = 5LL * 1024 * 1024;
constexpr long long kDefaultLogFiles = 4;

// Formats a message as spdlog's default pattern does, its text escaped.
class EscapingFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string escaped = EscapeLogText(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(escaped.data(), escaped.size());
    inner_.format(copy, dest);
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<EscapingFormatter>(); }

 private:
  spdlog::pattern_formatter inner_;
};

// StderrLogger keeps warnings and errors on standard error.
std::shared_ptr<spdlog::logger> StderrLogger() {
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_formatter(std::make_unique<EscapingFormatter>());
  logger->set_level(spdlog::level::warn);
  return logger;
}

// The log file, rotated by size with spdlog's file names, appended to (by
// every run at once, when several run). A run rotates at most max_files
// times, so the file it would drop never holds its own lines.
class RunRotatingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RunRotatingSink(spdlog::filename_t path, std::size_t max_bytes, std::size_t max_files)
      : path_(std::move(path)), max_bytes_(max_bytes), max_files_(max_files) {
    file_.open(path_, false);
    // What earlier runs wrote goes first, none of this run's lines yet.
    if (file_.size() >= max_bytes_) Rotate();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // The file's own size: other runs may have written to it too.
    const std::size_t size = file_.size();
    if (size > 0 && size + line.size() > max_bytes_ && rotations_ < max_files_) {
      Rotate();
      ++rotations_;
    }
    file_.write(line);
  }

  void flush_() override { file_.flush(); }

 private:
  void Rotate() {
    file_.close();
    for (std::size_t age = max_files_; age > 0; --age) {
      const std::filesystem::path from(spdlog::sinks::rotating_file_sink_mt::calc_filename(path_, age - 1));
      const std::filesystem::path to(spdlog::sinks::rotating_file_sink_mt::calc_filename(path_, age));
      std::error_code ec;
      if (!std::filesystem::exists(from, ec)) continue;
      std::filesystem::rename(from, to, ec);  // replaces the oldest
    }
    // Renamed away, or (no older file kept) emptied.
    file_.open(path_, true);
  }

  const spdlog::filename_t path_;
  const std::size_t max_bytes_;
  const std::size_t max_files_;
  std::size_t rotations_ = 0;
  spdlog::details::file_helper file_;
};

}  // namespace

std::string LogFileName(std::size_t age) {
  // spdlog's rotated names: the number before the extension.
  if (age == 0) return kLogFileName;
  const std::string name = kLogFileName;
  const std::size_t dot = name.rfind('.');
  return name.substr(0, dot) + "." + std::to_string(age) + name.substr(dot);
}

void InitLogging() {
  std::shared_ptr<spdlog::logger> logger;
  std::string failure;
  std::string bad_setting;
  long long max_bytes = kDefaultLogMaxBytes;
  long long max_files = kDefaultLogFiles;
  try {
    max_bytes = settings::GetInt(settings::kLogMaxBytes, kDefaultLogMaxBytes, 4096, 1LL << 40);
    max_files = settings::GetInt(settings::kLogFiles, kDefaultLogFiles, 1, 100);
  } catch (const SettingsError& e) {
    bad_setting = e.what();
  }
  const std::string folder = LogFolder();
  if (folder.empty()) {
    failure = "nenhuma pasta gravável";
  } else {
    try {
      std::error_code ec;
      std::filesystem::create_directories(PathFromUtf8(folder), ec);
      // The sink takes the system's own form of the name (wide on Windows).
      const std::filesystem::path path = PathFromUtf8(folder) / kLogFileName;
      auto sink = std::make_shared<RunRotatingSink>(path.native(), static_cast<std::size_t>(max_bytes),
                                                    static_cast<std::size_t>(max_files));
      logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
      logger->set_formatter(std::make_unique<EscapingFormatter>());
      logger->flush_on(spdlog::level::info);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!logger) {
    logger = StderrLogger();
    std::string tried;
    for (const std::string& dir : LogFolderCandidates()) tried += (tried.empty() ? "" : ", ") + dir;
    logger->warn("Log {} não pôde ser gravado ({}); pastas tentadas: {}", kLogFileName, failure, tried);
  }
  if (!bad_setting.empty()) logger->warn("{}; o log usa os tamanhos padrão", bad_setting);
  spdlog::set_default_logger(std::move(logger));
}

void InitSupportLogging() { spdlog::set_default_logger(StderrLogger()); }

std::shared_ptr<spdlog::logger> Logger() { return spdlog::default_logger(); }

std::string LogExcerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the first byte of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "[…] (" + std::to_string(text.size()) + " bytes)";
}

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    char code[8];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The C1 controls, NEL among them.
      std::snprintf(code, sizeof code, "\\u%04x", next);
      out += code;
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // The line and paragraph separators.
      std::snprintf(code, sizeof code, "\\u%04x", 0x2000 + third - 0x80);
      out += code;
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace orvo

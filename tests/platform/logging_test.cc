// The log file rotates by size, keeps the files it is told to, and never
// drops a line of the run that writes it.
#include "platform/logging.h"

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "platform/settings.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;

// One run of the program: the logger set up from the settings, count lines
// numbered from first written, the logger let go.
void RunProgram(int first, int count) {
  settings::Reload();
  InitLogging();
  for (int i = first; i < first + count; ++i) Logger()->info("linha {:05d} {}", i, std::string(100, 'x'));
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("fim"));
}

// The numbers of the lines in every log file, and the files there.
struct Logs {
  std::set<int> lines;
  std::set<std::string> files;
  std::uintmax_t largest = 0;
};

Logs Read(const fs::path& folder) {
  Logs out;
  const std::regex line(R"(linha (\d{5}) )");
  for (const auto& e : fs::directory_iterator(folder)) {
    out.files.insert(e.path().filename().string());
    out.largest = std::max(out.largest, fs::file_size(e.path()));
    const std::string text = ReadFile(e.path());
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
      EXPECT_TRUE(out.lines.insert(std::stoi((*it)[1])).second) << "line twice: " << (*it)[1];
    }
  }
  return out;
}

std::set<int> Range(int first, int count) {
  std::set<int> out;
  for (int i = first; i < first + count; ++i) out.insert(i);
  return out;
}

TEST(LoggingTest, RotatesBySizeKeepingTheCountAndEveryLineOfTheRun) {
  TempDir dir;
  ScopedEnv env{{"ORVO_LOG_DIR", dir.path().string()},
                {settings::kLogMaxBytes, "4096"},
                {settings::kLogFiles, "2"},
                {"ORVO_SETTINGS", (dir.path() / "nenhum.json").string()}};
  const std::set<std::string> all = {LogFileName(0), LogFileName(1), LogFileName(2)};
  EXPECT_EQ(all, (std::set<std::string>{"native.app.orvo.log", "native.app.orvo.1.log", "native.app.orvo.2.log"}));

  // About 150 bytes a line: a short run stays in one file.
  RunProgram(0, 10);
  Logs logs = Read(dir.path());
  EXPECT_EQ(logs.files, std::set<std::string>{LogFileName(0)});
  EXPECT_EQ(logs.lines, Range(0, 10));

  // A run of 40 KiB: two rotations, then its file grows rather than drop
  // the first file of the run.
  RunProgram(10, 270);
  logs = Read(dir.path());
  EXPECT_EQ(logs.files, all);
  EXPECT_EQ(logs.lines, Range(0, 280));
  EXPECT_GT(logs.largest, 4096u * 5);

  // The next run rotates first; what goes is older runs' lines, and the
  // files stay within the size from then on.
  RunProgram(1000, 60);
  logs = Read(dir.path());
  EXPECT_EQ(logs.files, all);
  EXPECT_TRUE(logs.lines.count(1000) && logs.lines.count(1059));
  EXPECT_FALSE(logs.lines.count(0)) << "the oldest file was kept";
  RunProgram(2000, 60);
  logs = Read(dir.path());
  EXPECT_EQ(logs.files, all);
  for (const std::string& name : all) EXPECT_LE(fs::file_size(dir.path() / name), 4096u) << name;
  EXPECT_TRUE(logs.lines.count(2000) && logs.lines.count(2059));
}

TEST(LoggingTest, AnInvalidSizeKeepsTheDefaultsAndSaysSo) {
  for (const auto& [key, value] : {std::pair{settings::kLogMaxBytes, "10"}, std::pair{settings::kLogFiles, "muitos"}}) {
    SCOPED_TRACE(key);
    TempDir dir;
    ScopedEnv env{
        {"ORVO_LOG_DIR", dir.path().string()}, {key, value}, {"ORVO_SETTINGS", (dir.path() / "nenhum.json").string()}};
    RunProgram(0, 200);  // 30 KB, far below the default size
    EXPECT_EQ(Read(dir.path()).files, std::set<std::string>{LogFileName(0)});
    const std::string text = ReadFile(dir.path() / LogFileName(0));
    EXPECT_NE(text.find(std::string("Valor inválido para a configuração ") + key), std::string::npos) << text;
    EXPECT_NE(text.find("o log usa os tamanhos padrão"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvo

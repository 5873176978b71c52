#include "commands/zip_utils.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/zip_test_archive.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::MakeZip;
using testing::ReadFile;
using testing::TempDir;
using testing::ZipEntry;

// Files below root as "relative/path=content" (folders as "relative/").
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_symlink()) out.push_back(rel + "->" + fs::read_symlink(e.path()).string());
    else if (e.is_directory()) out.push_back(rel + "/");
    else out.push_back(rel + "=" + ReadFile(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ZipUtilsTest, ExtractsNestedFoldersAndReplacesFiles) {
  TempDir target;
  target.Write("a.txt", "antigo");
  target.Write("outro.txt", "fica");
  const std::string zip = MakeZip({{"a.txt", "novo"},
                                   {"sub/b.txt", "bê"},
                                   {"sub/mais/c.txt", "cê"},
                                   {"vazia/", "", ZipEntry::kFolder},
                                   {"win\\d.txt", "barra invertida"}});
  ZipUtils::ExtractFilesTo(std::string_view(zip), target.str());
  EXPECT_EQ(Tree(target.path()),
            (std::vector<std::string>{"a.txt=novo", "outro.txt=fica", "sub/", "sub/b.txt=bê", "sub/mais/",
                                      "sub/mais/c.txt=cê", "vazia/", "win/", "win/d.txt=barra invertida"}));
}

TEST(ZipUtilsTest, ExtractsOnlyTheNamedEntries) {
  const std::string zip = MakeZip({{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}});
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> tree;
  };
  const Case kCases[] = {
      {"stored names with their path", {"sub/b.txt", "c.txt"}, {"c.txt=c", "sub/", "sub/b.txt=b"}},
      {"names compare case-sensitively", {"A.TXT", "b.txt"}, {}},
      {"no filter takes everything", {}, {"a.txt=a", "c.txt=c", "sub/", "sub/b.txt=b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    ZipUtils::ExtractFilesTo(std::string_view(zip), target.str(), c.files);
    EXPECT_EQ(Tree(target.path()), c.tree);
  }
}

TEST(ZipUtilsTest, StreamFormReadsFromTheStart) {
  TempDir target;
  std::istringstream stream(MakeZip({{"a.txt", "a"}}));
  stream.seekg(10);
  ZipUtils::ExtractFilesTo(&stream, target.str());
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=a"});
  ZipUtils::ExtractFilesTo(static_cast<std::istream*>(nullptr), target.str());  // no stream: nothing happens
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=a"});
}

TEST(ZipUtilsTest, ArchiveWithoutEntriesExtractsNothing) {
  TempDir target;
  ZipUtils::ExtractFilesTo(std::string_view(MakeZip({})), target.str());
  EXPECT_TRUE(Tree(target.path()).empty());
}

TEST(ZipUtilsTest, EmptyOrDamagedArchivesFail) {
  const std::string good = MakeZip({{"a.txt", std::string(4000, 'a') + "fim"}});
  std::string corrupted = good;
  corrupted[40] = static_cast<char>(corrupted[40] ^ 0x55);  // inside the compressed data
  struct Case {
    const char* name;
    std::string bytes;
    std::string error_prefix;
  };
  const Case kCases[] = {
      {"empty stream", "", "Arquivo zip inválido: o conteúdo está vazio"},
      {"not a zip", "isto não é um zip", "Arquivo zip inválido: "},
      {"truncated", good.substr(0, good.size() / 2), "Arquivo zip inválido: "},
      {"damaged data", corrupted, "Arquivo zip danificado na entrada a.txt: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    const std::string error = ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(c.bytes), target.str()); });
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
  }
}

TEST(ZipUtilsTest, EntriesThatWouldLeaveTheFolderRefuseTheWholeArchive) {
  struct Case {
    ZipEntry entry;
    const char* reason;
  };
  const Case kCases[] = {
      {{"../fora.txt", "x"}, "contém \"..\""},
      {{"sub/../../fora.txt", "x"}, "contém \"..\""},
      {{"..\\fora.txt", "x"}, "contém \"..\""},
      {{"sub\\..\\..\\fora.txt", "x"}, "contém \"..\""},
      {{"sub/..", "x"}, "contém \"..\""},
      {{"/tmp/fora.txt", "x"}, "tem um caminho absoluto"},
      {{"\\fora.txt", "x"}, "tem um caminho absoluto"},
      {{"C:/fora.txt", "x"}, "tem uma letra de unidade"},
      {{"c:fora.txt", "x"}, "tem uma letra de unidade"},
      {{"link", "/etc", ZipEntry::kSymlink}, "é um link simbólico"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry.name);
    TempDir outer;
    const fs::path target = outer.path() / "a" / "b";
    fs::create_directories(target);
    // A harmless entry first: it must not be written either.
    const std::string zip = MakeZip({{"antes.txt", "1"}, c.entry, {"depois.txt", "2"}});
    const std::string error = ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(zip), target.string()); });
    EXPECT_EQ(error, "Arquivo zip recusado: a entrada \"" + c.entry.name + "\" " + c.reason +
                         " e seria gravada fora da pasta de destino");
    EXPECT_EQ(Tree(outer.path()), (std::vector<std::string>{"a/", "a/b/"}));
  }
}

TEST(ZipUtilsTest, LinkPlantedInTheFolderIsReplacedNotFollowed) {
  TempDir outside;
  outside.Write("segredo.txt", "original");
  TempDir target;
  fs::create_symlink(outside.path() / "segredo.txt", target.path() / "a.txt");
  ZipUtils::ExtractFilesTo(std::string_view(MakeZip({{"a.txt", "do zip"}})), target.str());
  EXPECT_EQ(ReadFile(outside.path() / "segredo.txt"), "original");
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=do zip"});
}

TEST(ZipUtilsTest, TemporaryFoldersAreNewEmptyAndGuidNamed) {
  TempDir temp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", temp.str().c_str(), 1);
  const std::string first = ZipUtils::CreateTempPath();
  const std::string second = ZipUtils::CreateTempPath();
  const std::string extracted = ZipUtils::GetPathExtractedFiles(std::string_view(MakeZip({{"sub/x.txt", "x"}})));
  std::istringstream stream(MakeZip({{"y.txt", "y"}, {"z.txt", "z"}}));
  const std::string filtered = ZipUtils::GetPathExtractedFiles(&stream, {"z.txt"});
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");

  const std::regex guid_folder(std::regex_replace(temp.str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               "/[0-9A-F]{32}/");
  for (const std::string& folder : {first, second, extracted, filtered}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(std::regex_match(folder, guid_folder));
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_NE(first, second);
  EXPECT_TRUE(Tree(first).empty());
  EXPECT_EQ(Tree(extracted), (std::vector<std::string>{"sub/", "sub/x.txt=x"}));
  EXPECT_EQ(Tree(filtered), std::vector<std::string>{"z.txt=z"});
}

TEST(ZipUtilsTest, CreateZipFileWritesOneDeflateEntryAndReplacesTheArchive) {
  TempDir dir;
  const std::string path = (dir.path() / "report.xml").string();
  const std::string content(5000, 'r');
  ZipUtils::CreateZipFile(path, content);
  int method = -1;
  EXPECT_EQ(testing::ZipNames(path + ".zip"), std::vector<std::string>{"report.xml"});
  EXPECT_EQ(testing::ZipRead(path + ".zip", "report.xml", &method), content);
  EXPECT_EQ(method, ZIP_CM_DEFLATE);

  ZipUtils::CreateZipFile(path, "segunda");
  EXPECT_EQ(testing::ZipNames(path + ".zip"), std::vector<std::string>{"report.xml"});
  EXPECT_EQ(testing::ZipRead(path + ".zip", "report.xml"), "segunda");
}

TEST(ZipUtilsTest, CreateZipFileAddsEntriesAndMakesTheFolder) {
  TempDir dir;
  const std::string zip_path = (dir.path() / "y" / "z" / "a.zip").string();
  ZipUtils::CreateZipFile(zip_path, "um", "um.xml");
  ZipUtils::CreateZipFile(zip_path, "dois", "pasta/dois.xml");
  ZipUtils::CreateZipFile(zip_path, "um de novo", "um.xml");
  EXPECT_EQ(testing::ZipNames(zip_path), (std::vector<std::string>{"um.xml", "pasta/dois.xml"}));
  EXPECT_EQ(testing::ZipRead(zip_path, "um.xml"), "um de novo");
  EXPECT_EQ(testing::ZipRead(zip_path, "pasta/dois.xml"), "dois");
}

TEST(ZipUtilsTest, ConcurrentCreateZipFileCallsLoseNoEntry) {
  TempDir dir;
  const std::string zip_path = (dir.path() / "lote.zip").string();
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      errors[t] = ErrorOf([&] {
        for (int i = 0; i < kEach; ++i) {
          const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i) + ".xml";
          ZipUtils::CreateZipFile(zip_path, std::string(2000, static_cast<char>('a' + t)), name);
        }
      });
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(testing::ZipNames(zip_path).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(ZipUtilsTest, DeleteDirectoryRemovesTheFolderButNotWhatLinksPointTo) {
  TempDir outside;
  outside.Write("fica.txt", "x");
  TempDir dir;
  const fs::path doomed = dir.path() / "apagar";
  fs::create_directories(doomed / "sub");
  dir.Write("apagar/sub/a.txt", "a");
  fs::create_directory_symlink(outside.path(), doomed / "link");
  ZipUtils::DeleteDirectory(doomed.string());
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_EQ(ReadFile(outside.path() / "fica.txt"), "x");
  ZipUtils::DeleteDirectory((dir.path() / "nao-existe").string());  // no error
}

}  // namespace
}  // namespace orvo

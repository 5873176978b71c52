#include "commands/zip_utils.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/zip_test_archive.h"
#include "platform/file_system_limits.h"
#include "platform/path_text.h"
#include "platform/scratch_file.h"
#include "platform/settings.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::MakeZip;
using testing::PatchEntry;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::Tree;
using testing::ZipEntry;

// The target is not emptied first: a.txt is overwritten, and outro.txt, which the archive does not
// know, stays. The entry "win\d.txt" shows that a backslash separates folders on every system.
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

// The filter is compared with the full stored name, so "b.txt" does not select "sub/b.txt". Names
// that match nothing are no error, and an empty list means no filter.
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
  // Leaves the stream in the middle. Reading on from byte 10 would miss the first local header, so
  // the extraction has to go back to the start by itself.
  stream.seekg(10);
  ZipUtils::ExtractFilesTo(&stream, target.str());
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=a"});
  ZipUtils::ExtractFilesTo(static_cast<std::istream*>(nullptr), target.str());  // no stream: nothing happens
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=a"});
}

// An archive that holds only its end record is valid and unpacks to nothing, unlike the content of
// zero bytes that the next test expects to fail.
TEST(ZipUtilsTest, ArchiveWithoutEntriesExtractsNothing) {
  TempDir target;
  ZipUtils::ExtractFilesTo(std::string_view(MakeZip({})), target.str());
  EXPECT_TRUE(Tree(target.path()).empty());
}

TEST(ZipUtilsTest, EmptyOrDamagedArchivesFail) {
  const std::string good = MakeZip({{"a.txt", std::string(4000, 'a') + "fim"}});
  std::string corrupted = good;
  // The local header takes 30 bytes and the name "a.txt" 5 more, so without an extra field the
  // data starts at byte 35 and byte 40 lies within it. XOR with a value other than zero is certain
  // to change the byte.
  corrupted[40] = static_cast<char>(corrupted[40] ^ 0x55);  // inside the compressed data
  struct Case {
    const char* name;
    std::string bytes;
    std::string error_prefix;
  };
  // Cutting the archive in half loses the central directory at its end, so it already fails on
  // opening. The flipped byte leaves the headers intact and shows up only when the entry is
  // unpacked, which is why that message names the entry.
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
    // What follows the prefix comes from the library, so only the beginning is compared.
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    EXPECT_TRUE(Tree(target.path()).empty());  // not even the damaged entry's scratch file
  }
}

// Same outcomes as for bytes in memory, with the archive read from a path. An empty file gives the
// same message as empty bytes.
TEST(ZipUtilsTest, ArchiveFileFormReadsTheFileItself) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    std::vector<std::string> tree;
  };
  const Case kCases[] = {
      {"archive", MakeZip({{"a.txt", "a"}, {"sub/b.txt", "b"}}), "", {"a.txt=a", "sub/", "sub/b.txt=b"}},
      {"without entries", MakeZip({}), "", {}},
      {"empty file", "", "Arquivo zip inválido: o conteúdo está vazio", {}},
      {"not a zip", "isto não é um zip", "Arquivo zip inválido: Not a zip archive", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    // The archive lies in its own folder, outside the target, so it does not appear in the tree
    // compared below.
    const std::string zip_path = dir.Write("arquivo.zip", c.bytes).string();
    EXPECT_EQ(ErrorOf([&] { ZipUtils::ExtractArchiveFileTo(zip_path, target.str()); }), c.error);
    EXPECT_EQ(Tree(target.path()), c.tree);
  }
}

TEST(ZipUtilsTest, DeclaredSizesOverTheLimitOrTheFreeSpaceRefuseBeforeWriting) {
  const std::string honest = MakeZip({{"pasta/", "", ZipEntry::kFolder},
                                      {"pasta/a.txt", std::string(3000, 'z')},
                                      {"b.txt", std::string(3000, 'z')},
                                      {"c.txt", "c"}});
  // Entries that declare more than this disk has left: each claims 3.75 GiB.
  TempDir probe;
  const std::uintmax_t free_space = FreeSpace(probe.path()).value();
  std::vector<ZipEntry> many;
  const std::uintmax_t kClaim = 0xF0000000u;
  for (std::uintmax_t i = 0; i <= free_space / kClaim + 1; ++i) many.push_back({"f" + std::to_string(i), "x"});
  std::string beyond_disk = MakeZip(many);
  for (const ZipEntry& e : many) PatchEntry(beyond_disk, e.name, std::nullopt, static_cast<std::uint32_t>(kClaim));
  const std::string claimed = std::to_string(many.size() * kClaim);

  struct Case {
    const char* name;
    std::string limit;
    const std::string* zip;
    std::vector<std::string> files;
    std::string error;  // a prefix when it ends with "…"
  };
  const Case kCases[] = {
      {"over the limit",
       "6000",
       &honest,
       {},
       "Arquivo zip recusado: as entradas somam 6001 bytes descompactadas, mais que o limite de 6000 bytes "
       "(configuração ORVO_UNZIP_MAX_BYTES)"},
      {"at the limit", "6001", &honest, {}, ""},
      {"only the chosen entries count",
       "3000",
       &honest,
       {"b.txt", "c.txt"},
       "Arquivo zip recusado: as entradas somam 3001 bytes descompactadas, mais que o limite de 3000 bytes "
       "(configuração ORVO_UNZIP_MAX_BYTES)"},
      {"chosen entries within the limit", "3000", &honest, {"pasta/a.txt"}, ""},
      {"over the free space",
       "4611686018427387904",
       &beyond_disk,
       {},
       "Arquivo zip recusado: as entradas somam " + claimed + " bytes descompactadas, mais que os …"},
      {"bad limit",
       "muito",
       &honest,
       {},
       "Valor inválido para a configuração ORVO_UNZIP_MAX_BYTES: \"muito\" não é um número inteiro"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv limit({{settings::kUnzipMaxBytes, c.limit}});
    TempDir outer;
    const fs::path target = outer.path() / "destino";
    const std::string error =
        ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(*c.zip), target.string(), c.files); });
    if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "…") == 0) {
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << error;
      EXPECT_NE(error.find(" bytes livres no disco da pasta de destino"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    // A refused archive leaves nothing, not even the target folder.
    if (!c.error.empty()) {
      EXPECT_TRUE(Tree(outer.path()).empty());
    }
  }
  {
    SCOPED_TRACE("default limit");
    const ScopedEnv unset({{settings::kUnzipMaxBytes, std::nullopt}});
    TempDir target;
    ZipUtils::ExtractFilesTo(std::string_view(honest), target.str());
    EXPECT_EQ(Tree(target.path()).size(), 4u);
  }
}

// Neither defect can be seen from the headers alone. Both come out only while the entry is
// unpacked, after antes.txt has been written, so this failure cannot leave the folder untouched
// the way a refusal does.
TEST(ZipUtilsTest, EntryFailingItsCheckLeavesNothingUnderItsName) {
  const std::string big(100000, 'a');
  std::string lying = MakeZip({{"antes.txt", "1"}, {"a.txt", big}, {"depois.txt", "2"}});
  // The entry holds 100000 bytes and now declares 100. Unpacking has to stop at the declared size,
  // since the limit check relied on that number.
  PatchEntry(lying, "a.txt", std::nullopt, 100);
  std::string bad_crc = MakeZip({{"antes.txt", "1"}, {"a.txt", big}, {"depois.txt", "2"}});
  // The size stays true here; only the checksum no longer fits the content.
  PatchEntry(bad_crc, "a.txt", 0xDEADBEEF, std::nullopt);
  struct Case {
    const char* name;
    const std::string* zip;
    std::string error;
  };
  const Case kCases[] = {
      {"more bytes than declared", &lying,
       "Arquivo zip danificado na entrada a.txt: o conteúdo passa do tamanho declarado de 100 bytes"},
      {"CRC does not match", &bad_crc, "Arquivo zip danificado na entrada a.txt: CRC error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    // A file with the same last name in another folder must not be mistaken for the failing entry
    // when it is cleaned up.
    target.Write("sub/a.txt", "fica");
    EXPECT_EQ(ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(*c.zip), target.str()); }), c.error);
    // The entry before stays; the failing one leaves no file and no scratch.
    EXPECT_EQ(Tree(target.path()), (std::vector<std::string>{"antes.txt=1", "sub/", "sub/a.txt=fica"}));

    // A file it would have replaced keeps its content.
    TempDir replacing;
    // Shows that the old file may be replaced only once the new content has passed its check;
    // writing straight into a.txt would have destroyed it.
    replacing.Write("a.txt", "antigo");
    EXPECT_EQ(ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(*c.zip), replacing.str()); }), c.error);
    EXPECT_EQ(Tree(replacing.path()), (std::vector<std::string>{"a.txt=antigo", "antes.txt=1"}));
  }
}

// Lengths are built from the limits of the file system the test runs on, so the cases sit right at
// the boundary wherever they run.
TEST(ZipUtilsTest, NamesTheFileSystemCannotHoldAreRefusedBeforeWriting) {
  TempDir probe;
  const std::size_t name_max = MaxFileNameBytes(probe.path());
  const std::size_t path_max = MaxPathBytes(probe.path());
  // Each part of this path has only 200 letters, so it is the length of the whole path that gets
  // refused and not that of a part.
  std::string deep;
  while (deep.size() <= path_max) deep += std::string(200, 'd') + "/";
  deep += "f.txt";
  std::string accents;
  // With a limit of 255 bytes this makes 128 letters, well under 255 characters but 256 bytes, one
  // too many.
  for (std::size_t i = 0; i < name_max / 2 + 1; ++i) accents += "ç";  // two bytes each
  // The longest name written: the file system's limit, or less where a path
  // that long would pass the longest path first (on Windows, whose paths
  // are short). The targets' paths are as long as the probe's.
  const std::size_t longest = std::min(name_max, path_max - probe.path().native().size() - 1);
  struct Case {
    const char* name;
    std::string entry;
    std::string reason;  // empty: written
  };
  // Every part of a name is measured, folders included, and a backslash also ends a part. The one
  // case without a reason is written and read back.
  const Case kCases[] = {
      {"longest name", std::string(longest, 'n'), ""},
      {"name one byte over", std::string(name_max + 1, 'n'),
       "tem uma parte do nome com mais de " + std::to_string(name_max) +
           " bytes, o máximo do sistema de arquivos da pasta de destino"},
      {"folder part over", "sub/" + std::string(name_max + 1, 'p') + "/a.txt",
       "tem uma parte do nome com mais de " + std::to_string(name_max) +
           " bytes, o máximo do sistema de arquivos da pasta de destino"},
      {"bytes, not characters", accents,
       "tem uma parte do nome com mais de " + std::to_string(name_max) +
           " bytes, o máximo do sistema de arquivos da pasta de destino"},
      {"windows separator", "sub\\" + std::string(name_max + 1, 'w'),
       "tem uma parte do nome com mais de " + std::to_string(name_max) +
           " bytes, o máximo do sistema de arquivos da pasta de destino"},
      {"whole path over", deep,
       "daria um caminho com mais de " + std::to_string(path_max) +
           " bytes, o máximo do sistema de arquivos da pasta de destino"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    const std::string zip = MakeZip({{"antes.txt", "1"}, {c.entry, "x"}});
    const std::string error = ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(zip), target.str()); });
    if (c.reason.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadFile(target.path() / c.entry), "x");
    } else {
      EXPECT_EQ(error, "Arquivo zip recusado: a entrada \"" + c.entry + "\" " + c.reason);
      // antes.txt stands before the bad entry, so the empty tree shows that all names are checked
      // before the first write.
      EXPECT_TRUE(Tree(target.path()).empty());
    }
  }
}

// One bad entry is enough to refuse the archive, wherever it stands. The same names are refused on
// every system, although on Linux a backslash or "C:" is an ordinary part of a file name.
TEST(ZipUtilsTest, EntriesThatWouldLeaveTheFolderRefuseTheWholeArchive) {
  struct Case {
    ZipEntry entry;
    const char* reason;
  };
  // Any ".." is refused, even in "sub/..", which would not climb above the target. "c:fora.txt"
  // has no slash after the drive letter and is refused all the same. A symbolic link is refused as
  // an entry, before asking where it leads.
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
    // The target lies two levels down, so an entry that climbed out with ".." would land in "a",
    // inside outer, where the tree check finds it.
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

TEST(ZipUtilsTest, TemporaryFoldersAreNewEmptyAndGuidNamed) {
  // The variable naming the temporary folder: GetTempPathW's first choice on
  // Windows.
#ifdef _WIN32
  constexpr const char* kTempVariable = "TMP";
#else
  constexpr const char* kTempVariable = "TMPDIR";
#endif
  // A temporary folder named outside ASCII, as under a user folder "João".
  TempDir dir;
  const fs::path temp = dir.path() / PathFromUtf8("temporário");
  fs::create_directory(temp);
  std::string first, second, extracted, filtered;
  {
    const ScopedEnv env({{kTempVariable, Utf8FromPath(temp)}});
    first = ZipUtils::CreateTempPath();
    second = ZipUtils::CreateTempPath();
    extracted = ZipUtils::GetPathExtractedFiles(std::string_view(MakeZip({{"sub/x.txt", "x"}})));
    std::istringstream stream(MakeZip({{"y.txt", "y"}, {"z.txt", "z"}}));
    filtered = ZipUtils::GetPathExtractedFiles(&stream, {"z.txt"});
  }

  const std::string separator = fs::path::preferred_separator == '/' ? "/" : R"(\\)";
  const std::regex guid_folder(std::regex_replace(Utf8FromPath(temp), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               separator + "[0-9A-F]{32}" + separator);
  for (const std::string& folder : {first, second, extracted, filtered}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(std::regex_match(folder, guid_folder));
    EXPECT_TRUE(fs::is_directory(PathFromUtf8(folder)));
  }
  EXPECT_NE(first, second);
  EXPECT_TRUE(Tree(PathFromUtf8(first)).empty());
  EXPECT_EQ(Tree(PathFromUtf8(extracted)), (std::vector<std::string>{"sub/", "sub/x.txt=x"}));
  EXPECT_EQ(Tree(PathFromUtf8(filtered)), std::vector<std::string>{"z.txt=z"});
}

// Without an entry name, the archive is the given path plus ".zip" and its entry takes the last
// part of the path: report.xml ends up in report.xml.zip.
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
  // Still one entry after the second call, now with the new content: the name is not stored twice.
  EXPECT_EQ(testing::ZipNames(path + ".zip"), std::vector<std::string>{"report.xml"});
  EXPECT_EQ(testing::ZipRead(path + ".zip", "report.xml"), "segunda");
}

// With an entry name given, the path is the archive itself and no ".zip" is added. The missing
// folders y and z are made by the first call.
TEST(ZipUtilsTest, CreateZipFileAddsEntriesAndMakesTheFolder) {
  TempDir dir;
  const std::string zip_path = (dir.path() / "y" / "z" / "a.zip").string();
  ZipUtils::CreateZipFile(zip_path, "um", "um.xml");
  ZipUtils::CreateZipFile(zip_path, "dois", "pasta/dois.xml");
  ZipUtils::CreateZipFile(zip_path, "um de novo", "um.xml");
  // Writing um.xml again replaces its content and keeps its place ahead of pasta/dois.xml.
  EXPECT_EQ(testing::ZipNames(zip_path), (std::vector<std::string>{"um.xml", "pasta/dois.xml"}));
  EXPECT_EQ(testing::ZipRead(zip_path, "um.xml"), "um de novo");
  EXPECT_EQ(testing::ZipRead(zip_path, "pasta/dois.xml"), "dois");
}

// All threads add to the same archive file. A call that started from a state read before another
// call had finished would write that call's entry away, so the calls have to take turns.
TEST(ZipUtilsTest, ConcurrentCreateZipFileCallsLoseNoEntry) {
  TempDir dir;
  const std::string zip_path = (dir.path() / "lote.zip").string();
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes only its own element and needs no lock.
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, because the loop variable goes on changing while the threads
    // run.
    threads.emplace_back([&, t] {
      // An exception that left a thread's function would end the whole program; caught here, it
      // becomes a text to compare after the join.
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
  // 8 threads with 10 names each must give 80 entries; the names contain both numbers, so no two
  // calls share one.
  EXPECT_EQ(testing::ZipNames(zip_path).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(ZipUtilsTest, FolderAndEntryNamesOutsideAsciiKeepTheirLetters) {
  const std::string zip = MakeZip({{"configuração/açúcar.txt", "doce"}, {"pão.txt", "pão"}});
  TempDir dir;
  const fs::path zip_file = dir.path() / PathFromUtf8("lote ç.zip");
  TempDir::WriteTo(zip_file, zip);
  struct Case {
    const char* name;
    std::function<void(const std::string& target)> extract;
  };
  const Case kCases[] = {
      {"bytes", [&](const std::string& target) { ZipUtils::ExtractFilesTo(std::string_view(zip), target); }},
      {"archive file",
       [&](const std::string& target) { ZipUtils::ExtractArchiveFileTo(Utf8FromPath(zip_file), target); }},
      // As the Sagres command reads its download: from a scratch file still
      // held against other runs' clean-up.
      {"held scratch file",
       [&](const std::string& target) {
         ScratchFile archive(dir.path());
         archive.Write(zip);
         archive.Close();
         ZipUtils::ExtractArchiveFileTo(Utf8FromPath(archive.path()), target);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir outer;
    EXPECT_EQ(ErrorOf([&] { c.extract(Utf8FromPath(outer.path() / PathFromUtf8("Documentos do João"))); }), "");
    EXPECT_EQ(Tree(outer.path()), (std::vector<std::string>{"Documentos do João/", "Documentos do João/configuração/",
                                                            "Documentos do João/configuração/açúcar.txt=doce",
                                                            "Documentos do João/pão.txt=pão"}));
  }
}

// The writing counterpart of the test above: the first call creates the accented folder, the
// second takes its entry name from an accented path.
TEST(ZipUtilsTest, CreateZipFileKeepsFolderAndEntryNamesOutsideAscii) {
  TempDir dir;
  const fs::path folder = dir.path() / PathFromUtf8("relatórios do João");
  const std::string lote = Utf8FromPath(folder / PathFromUtf8("lote ç.zip"));
  ZipUtils::CreateZipFile(lote, "dois", "pasta/ação.xml");  // makes the folder
  const std::string relatorio = Utf8FromPath(folder / PathFromUtf8("relatório.xml"));
  ZipUtils::CreateZipFile(relatorio, "um");
  EXPECT_EQ(testing::ZipNames(lote), std::vector<std::string>{"pasta/ação.xml"});
  EXPECT_EQ(testing::ZipRead(lote, "pasta/ação.xml"), "dois");
  EXPECT_EQ(testing::ZipNames(relatorio + ".zip"), std::vector<std::string>{"relatório.xml"});
  EXPECT_EQ(testing::ZipRead(relatorio + ".zip", "relatório.xml"), "um");
  // Nothing else, such as a twin under a garbled name.
  std::vector<std::string> names;
  // Lists names only. Tree() would also put the binary content of the archives into the
  // comparison.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::u8string generic = fs::relative(e.path(), dir.path()).generic_u8string();
    names.emplace_back(generic.begin(), generic.end());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"relatórios do João", "relatórios do João/lote ç.zip",
                                             "relatórios do João/relatório.xml.zip"}));
}

// fica.txt lies beside the deleted folder and must survive, which shows that the deletion stays
// below the path it was given.
TEST(ZipUtilsTest, DeleteDirectoryRemovesTheFolderAndWhatItHolds) {
  TempDir dir;
  dir.Write("apagar/sub/a.txt", "a");
  dir.Write("apagar/b.txt", "b");
  dir.Write("fica.txt", "x");
  ZipUtils::DeleteDirectory((dir.path() / "apagar").string());
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"fica.txt=x"});
  // Deleting a folder that is not there does nothing, so callers may clean up without checking
  // first.
  ZipUtils::DeleteDirectory((dir.path() / "nao-existe").string());  // no error
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"fica.txt=x"});
}

}  // namespace
}  // namespace orvo

/*
 * Gives a test a folder of its own, with helpers that write and read whole files. The constructor
 * draws random names until it has created a new folder, and the destructor removes that folder
 * with its contents. Write puts files below it through WriteTo, which also takes paths elsewhere.
 * Contents pass as raw bytes, with no line-end translation.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orvo::testing {

// A new folder of a random name, made by this call alone (create_directory
// fails on a name that exists), on every system the tests run on.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 35);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "orvo-test-";
    for (int i = 0; i < 12; ++i) name += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(random)];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = base / name;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
      return;
    }
    // A name already taken by a folder leaves ec clear, and the loop draws another; a real error
    // would most likely recur, so it is raised at once.
    if (ec) throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " + ec.message());
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal in ec; an exception leaving a destructor would
  // end the test program.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(std::string_view relative, std::string_view content) const {
  // An absolute path would replace path_ in this join, so the argument has to be relative.
  std::filesystem::path p = path_ / relative;
  WriteTo(p, content);
  return p;
}

void TempDir::WriteTo(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orvo::testing

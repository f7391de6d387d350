#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "core/module_abi.h"
#include "tests/support/test_host.h"

namespace {

// name -> size of every defined dynamic symbol, as nm reads the file.
std::set<std::string> exportedSymbols(const std::string& path, std::string& thumbnailSize) {
  std::set<std::string> names;
  const std::string command = "nm -D -S --defined-only '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], size[64], type[8], name[256];
    const int fields = std::sscanf(line, "%63s %63s %7s %255s", address, size, type, name);
    if (fields == 4) {
      names.insert(name);
      if (std::string(name) == vexfx::abi::kThumbnailSymbol) thumbnailSize = size;
    } else if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) {
      names.insert(name);
    }
  }
  pclose(pipe);
  return names;
}

}  // namespace

TEST(ModuleSymbols, EveryModuleExportsExactlyTheEntryPointsAndTheThumbnail) {
  std::set<std::string> expected(std::begin(vexfx::abi::kEntryPointNames), std::end(vexfx::abi::kEntryPointNames));
  expected.insert(vexfx::abi::kThumbnailSymbol);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vexfx::test::moduleDirectory())) {
    if (entry.path().extension() != ".so") continue;
    std::string thumbnailSize;
    EXPECT_EQ(exportedSymbols(entry.path().string(), thumbnailSize), expected) << entry.path();
    EXPECT_EQ(std::stoul(thumbnailSize.empty() ? "0" : thumbnailSize, nullptr, 16), vexfx::abi::kThumbnailBytes)
        << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no module found in " << vexfx::test::moduleDirectory();
}

namespace {

std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

}  // namespace

// Every instance is a private copy of its module's file, loaded again and again into one process. What a
// copy must not carry for that to hold: thread-local storage (each copy would take static TLS until the
// loader runs out, and a thread_local with a destructor keeps the copy from ever unloading), a GNU unique
// symbol (one object shared by every copy, and the copy never unloaded), or a no-delete flag.
TEST(ModuleSymbols, NothingInAModuleStopsItsCopiesFromLoadingSideBySideAndUnloading) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vexfx::test::moduleDirectory())) {
    if (entry.path().extension() != ".so") continue;
    const std::string path = "'" + entry.path().string() + "'";
    const std::string headers = commandOutput("readelf -lW " + path);
    ASSERT_NE(headers.find("LOAD"), std::string::npos) << "readelf could not read " << path;
    EXPECT_EQ(headers.find(" TLS "), std::string::npos) << entry.path() << " has thread-local storage";
    EXPECT_EQ(commandOutput("readelf -sW --dyn-syms " + path).find("UNIQUE"), std::string::npos)
        << entry.path() << " has a GNU unique symbol";
    EXPECT_EQ(commandOutput("readelf -dW " + path).find("NODELETE"), std::string::npos) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

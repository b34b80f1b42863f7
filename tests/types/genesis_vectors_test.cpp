// The allocation files of the known networks: each reads as a GenesisAlloc and writes back to
// the same JSON (their keys and values are already in the writer's order and forms).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "types/genesis.h"

namespace ostrim::types {
namespace {

const std::filesystem::path kAllocs = std::filesystem::path(OSTRIM_SHARED_DATA) / "allocs";

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file without blanks, every top-level key in the "0x" form. The files hold no blanks
// inside strings.
std::string compactWithPrefixedKeys(std::string_view text) {
  std::string out;
  int depth = 0;
  bool inString = false;
  bool keyNext = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (c == '"') inString = false;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    out.push_back(c);
    if (c == '{') {
      ++depth;
      keyNext = depth == 1;
    } else if (c == '}') {
      --depth;
    } else if (c == ',') {
      keyNext = depth == 1;
    } else if (c == '"') {
      inString = true;
      if (keyNext && text.substr(i + 1, 2) != "0x") out += "0x";
      keyNext = false;
    }
  }
  return out;
}

TEST(GenesisVectorsTest, AllocationFilesRoundTrip) {
  if (!std::filesystem::exists(kAllocs)) GTEST_SKIP() << "no allocation files";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kAllocs)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = read(entry.path());
    GenesisAlloc alloc;
    Error err = alloc.UnmarshalJSON(text);
    ASSERT_FALSE(err) << err.message();

    const std::string want = compactWithPrefixedKeys(text);
    auto got = alloc.MarshalJSON();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    ++files;
  }
  EXPECT_GE(files, 9);
}

}  // namespace
}  // namespace ostrim::types

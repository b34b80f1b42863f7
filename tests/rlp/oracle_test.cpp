// Differential test against python3-rlp (Debian): random nested values of text, bytes, numbers
// and lists must encode to the same bytes as the reference encoder gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "rlp/rlp.h"
#include "test_util.h"

namespace ostrim::rlp {
namespace {

using testing::hex;

constexpr const char* kPython = "/usr/bin/python3";

bool havePythonRlp() {
  const std::string cmd = std::string(kPython) + " -c 'import rlp' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Builds a random value and, beside it, the Python expression for the same value.
Any randomValue(std::mt19937_64& rng, int depth, std::string& py) {
  const int kind = static_cast<int>(rng() % (depth > 3 ? 3 : 4));
  switch (kind) {
    case 0: {
      // Bytes of a length around the interesting boundaries 1, 55, 56 and beyond.
      static constexpr std::size_t kLens[] = {0, 1, 1, 2, 55, 56, 57, 255, 256, 1024};
      std::vector<std::uint8_t> b(kLens[rng() % std::size(kLens)]);
      for (auto& c : b) c = static_cast<std::uint8_t>(rng() % (rng() % 2 ? 0x80 : 0x100));
      py += "bytes.fromhex('" + hex(b) + "')";
      return Any(std::move(b));
    }
    case 1: {
      const std::uint64_t v = rng() >> (rng() % 64);
      py += std::to_string(v);
      return Any(v);
    }
    case 2: {
      std::string s(rng() % 70, 'a');
      for (auto& c : s) c = static_cast<char>('a' + rng() % 26);
      py += "b'" + s + "'";
      return Any(std::move(s));
    }
    default: {
      std::vector<Any> list;
      const std::size_t n = rng() % 8;
      py += "[";
      for (std::size_t i = 0; i < n; ++i) {
        list.push_back(randomValue(rng, depth + 1, py));
        py += ",";
      }
      py += "]";
      return Any(std::move(list));
    }
  }
}

TEST(OracleTest, EncodingsMatchPythonRlp) {
  if (!havePythonRlp()) GTEST_SKIP() << "python3-rlp not installed";
  std::mt19937_64 rng(20240611);
  std::ostringstream script;
  script << "import rlp\nvalues = [\n";
  std::vector<std::string> ours;
  for (int i = 0; i < 300; ++i) {
    std::string py;
    const Any v = randomValue(rng, 0, py);
    script << py << ",\n";
    auto b = EncodeToBytes(v);
    ASSERT_TRUE(b);
    ours.push_back(hex(*b));
    // What we encode, we read back to the same encoding.
    Any back;
    ASSERT_FALSE(DecodeBytes(*b, back));
    ASSERT_EQ(hex(EncodeToBytes(back).value()), ours.back());
  }
  script << "]\nfor v in values:\n    print(rlp.encode(v).hex())\n";

  char path[] = "/tmp/rlp_oracle_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << script.str();
  const std::string cmd = std::string(kPython) + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  std::remove(path);
  ASSERT_EQ(status, 0);

  std::istringstream lines(out);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(i, ours.size());
    EXPECT_EQ(ours[i], line) << "value " << i;
    ++i;
  }
  EXPECT_EQ(i, ours.size());
}

}  // namespace
}  // namespace ostrim::rlp

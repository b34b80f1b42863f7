/*
 * Checks the shape of the fixed request header and the texts of the downloader's error values. The
 * header's name and value are tested by length and character class only, so the test holds for
 * different build settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "downloader/downloader.h"

namespace ostrim::downloader {
namespace {

// The header comes from build settings; whatever they are, it must have the deployed form.
TEST(FixedRequestHeaders, OneHeaderOfTheConfiguredForm) {
  const Header& h = fixedRequestHeaders();
  ASSERT_EQ(h.size(), 1u);
  const auto& [name, values] = *h.begin();
  EXPECT_EQ(name.size(), 31u);
  // The parameter is unsigned because islower and isdigit are undefined for negative char values.
  EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c);
  }));
  ASSERT_EQ(values.size(), 1u);
  const std::string& v = values[0];
  ASSERT_EQ(v.size(), 60u);
  EXPECT_EQ(v[1], '%');
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    // Index 1 holds the percent sign checked above, which is neither a capital nor a digit.
    if (i != 1) {
      EXPECT_TRUE(std::isupper(c) || std::isdigit(c)) << "character " << i;
    }
  }
}

TEST(DownloaderErrors, FixedTexts) {
  EXPECT_EQ(ErrInvalidEtag().message(), "invalid etag");
  EXPECT_EQ(ErrNotFound().message(), "not found");
  EXPECT_EQ(skipDirSignal().message(), "skip this directory");
  EXPECT_FALSE(ErrNotFound() == ErrInvalidEtag());
}

}  // namespace
}  // namespace ostrim::downloader

/*
 * Tests error identity with Is, typed lookup with As, and the value-or-error Result. PathError
 * adds a custom link whose unwrap exposes its cause, so a chain of root, PathError and Errorf can
 * be searched from the outside in.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace ostrim {
namespace {

class PathError final : public ErrorImpl {
 public:
  PathError(std::string path, Error cause) : path_(std::move(path)), cause_(std::move(cause)) {}
  std::string message() const override { return path_ + ": " + cause_.message(); }
  // Lets Is go past this link to the cause; message() joins only the texts and gives no way to
  // reach it.
  std::vector<Error> unwrap() const override { return {cause_}; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Error cause_;
};

TEST(Error, NilAndIdentity) {
  const Error nil;
  EXPECT_FALSE(nil);
  EXPECT_EQ(nil.message(), "<nil>");
  const Error a = NewError("same text");
  const Error b = NewError("same text");
  EXPECT_TRUE(a);
  EXPECT_TRUE(Is(a, a));
  // Equal texts are not enough: each NewError call makes a distinct error.
  EXPECT_FALSE(Is(a, b)) << "sentinels are compared by identity, not by text";
  EXPECT_TRUE(Is(nil, Error()));
  EXPECT_FALSE(Is(nil, a));
}

TEST(Error, AsWalksTheChain) {
  const Error root = NewError("not found");
  const Error typed = MakeError<PathError>("/x", root);
  const Error outer = Errorf("open: %w", typed);
  const PathError* pe = As<PathError>(outer);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->path(), "/x");
  EXPECT_TRUE(Is(outer, root));
  EXPECT_EQ(outer.message(), "open: /x: not found");
  EXPECT_EQ(As<PathError>(root), nullptr);
}

TEST(Error, ResultCarriesEitherSide) {
  Result<int> ok = 3;
  Result<int> bad = std::unexpected(NewError("bad"));
  EXPECT_FALSE(ErrorOf(ok));
  EXPECT_EQ(ErrorOf(bad).message(), "bad");
}

}  // namespace
}  // namespace ostrim

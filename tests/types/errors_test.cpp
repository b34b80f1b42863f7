/*
 * Pins which errors the transaction parse error matches under Is: itself, the RLP parse error and
 * the RLP base error, but not the decode error.
 */
#include "types/errors.h"

#include <gtest/gtest.h>

#include "rlp/errors.h"
#include "types/constants.h"

namespace ostrim::types {
namespace {

TEST(ErrorsTest, TransactionParseIsAnRlpParseError) {
  init();
  EXPECT_EQ(ErrTransactionParse().message(), "rlp parse transaction");
  EXPECT_EQ(&ErrTransactionParse(), &ErrTransactionParse());
  EXPECT_TRUE(Is(ErrTransactionParse(), ErrTransactionParse()));
  EXPECT_TRUE(Is(ErrTransactionParse(), rlp::ErrRlpParse()));
  EXPECT_TRUE(Is(ErrTransactionParse(), rlp::ErrRlpBase()));
  EXPECT_FALSE(Is(ErrTransactionParse(), rlp::ErrRlpDecode()));
  // The relation runs one way: the broader error does not match the narrower one.
  EXPECT_FALSE(Is(rlp::ErrRlpParse(), ErrTransactionParse()));
}

}  // namespace
}  // namespace ostrim::types

/*
 * Pins down the texts and identities that the rest of the VM relies on: opcode names, the push and
 * jump predicates, and the fixed error values. The opcode tests sample bytes on both sides of the
 * gaps in the opcode space and then count the whole byte range. The error tests check that an
 * error is recognised by which value it is and not by its text, and that an invalid opcode error
 * still carries its byte.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "core/vm/errors.h"
#include "core/vm/opcodes.h"

namespace ostrim::vm {
namespace {

TEST(OpCode, Mnemonics) {
  struct Case {
    std::uint8_t byte;
    const char* text;
  };
  // The bytes sit at the edges of defined ranges, such as 0x0b and 0x0c or 0xa4 and 0xa5. An
  // undefined byte is printed in hex without padding, so 0x0c reads 0xc.
  const Case cases[] = {
      {0x00, "STOP"},       {0x0b, "SIGNEXTEND"}, {0x0c, "opcode 0xc not defined"},
      {0x1d, "SAR"},        {0x1e, "opcode 0x1e not defined"}, {0x20, "KECCAK256"},
      {0x21, "opcode 0x21 not defined"}, {0x3f, "EXTCODEHASH"}, {0x44, "DIFFICULTY"},
      {0x4a, "BLOBBASEFEE"}, {0x4b, "opcode 0x4b not defined"}, {0x5f, "PUSH0"},
      {0x60, "PUSH1"},      {0x7f, "PUSH32"},     {0x80, "DUP1"},  {0x8f, "DUP16"},
      {0x90, "SWAP1"},      {0x9f, "SWAP16"},     {0xa0, "LOG0"},  {0xa4, "LOG4"},
      {0xa5, "opcode 0xa5 not defined"}, {0xef, "opcode 0xef not defined"}, {0xf0, "CREATE"},
      {0xf5, "CREATE2"},    {0xf6, "opcode 0xf6 not defined"}, {0xfa, "STATICCALL"},
      {0xfb, "opcode 0xfb not defined"}, {0xfd, "REVERT"}, {0xfe, "INVALID"},
      {0xff, "SELFDESTRUCT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(static_cast<OpCode>(c.byte)), c.text) << int(c.byte);
  }
  EXPECT_EQ(MnemonicCount(), 149u);
  int undefined = 0;
  // Adds one for each byte with no name. The 149 named and 107 unnamed bytes make up all 256, so
  // adding an opcode must move both numbers.
  for (int b = 0; b < 256; ++b) undefined += Mnemonic(static_cast<OpCode>(b)).empty();
  EXPECT_EQ(undefined, 107);
  // Generic formatting has to give the same name as String, not the number behind the enum.
  EXPECT_EQ(Sprintf("%v", OpCode::MCOPY), "MCOPY");
}

TEST(OpCode, Predicates) {
  // PUSH0 has no immediate, so it doesn't count as a push here. DUP1 at 0x80 is the first byte
  // after PUSH32 at 0x7f and checks the upper edge.
  EXPECT_FALSE(IsPush(OpCode::PUSH0));
  EXPECT_FALSE(IsPush(OpCode::DUP1));
  EXPECT_TRUE(IsPush(OpCode::PUSH1));
  EXPECT_TRUE(IsPush(OpCode::PUSH32));
  EXPECT_TRUE(IsStaticJump(OpCode::JUMP));
  // JUMPI may fall through, so it is not a static jump.
  EXPECT_FALSE(IsStaticJump(OpCode::JUMPI));
}

TEST(VmErrors, TextsAndIdentity) {
  struct Case {
    // A reference, so the table compares the shared values themselves.
    const Error& err;
    const char* text;
  };
  const Case cases[] = {
      {ErrOutOfGas(), "out of gas"},
      {ErrCodeStorageOutOfGas(), "contract creation code storage out of gas"},
      {ErrMaxCallDepthExceeded(), "max call depth exceeded"},
      {ErrInsufficientBalance(), "insufficient balance for transfer"},
      {ErrContractAddressCollision(), "contract address collision"},
      {ErrExecutionReverted(), "execution reverted"},
      {ErrMaxCodeSizeExceeded(), "max code size exceeded"},
      {ErrInvalidJumpDestination(), "invalid jump destination"},
      {ErrWriteProtection(), "write protection"},
      {ErrReturnDataOutOfBounds(), "return data out of bounds"},
      {ErrGasUint64Overflow(), "gas uint64 overflow"},
      {ErrInvalidCode(), "invalid code"},
      {ErrNonceUint64Overflow(), "nonce uint64 overflow"},
      {errStopToken(), "stop token"},
      {errBadPairingSize(), "bad elliptic curve pairing size"},
      {errBlake2FInputLength(), "invalid input length"},
      {errBlake2FFinalFlag(), "invalid final flag"},
      {errBLSInputLength(), "invalid input length"},
      {errBLSFieldElementTopBytes(), "invalid field element top bytes"},
      {errBLSG1Subgroup(), "g1 point is not on correct subgroup"},
      {errBLSG2Subgroup(), "g2 point is not on correct subgroup"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].err.message(), cases[i].text);
    // Made once: every call hands out the same value, and no two names share one.
    for (std::size_t j = 0; j < std::size(cases); ++j) {
      // Two entries have the same text, "invalid input length", and must still differ; comparing
      // messages would make them equal.
      EXPECT_EQ(cases[i].err == cases[j].err, i == j) << cases[i].text << " / " << cases[j].text;
    }
  }
  // Callers may keep a pointer to the error, as the interpreter's handlers do when they return
  // one, so repeated calls must give the same object.
  EXPECT_EQ(&ErrOutOfGas(), &ErrOutOfGas());
  // A new error with the same words is not the VM's own error.
  EXPECT_FALSE(Is(NewError("out of gas"), ErrOutOfGas()));
}

TEST(VmErrors, InvalidOpCode) {
  EXPECT_EQ(InvalidOpCodeError(OpCode::INVALID).message(), "invalid opcode: INVALID");
  EXPECT_EQ(InvalidOpCodeError(static_cast<OpCode>(0x0c)).message(),
            "invalid opcode: opcode 0xc not defined");
  EXPECT_EQ(InvalidOpCodeError(static_cast<OpCode>(0x21)).message(),
            "invalid opcode: opcode 0x21 not defined");
  // The error can be taken back to its concrete type, which gives the byte without parsing the
  // message.
  const auto* typed = As<ErrInvalidOpCode>(InvalidOpCodeError(static_cast<OpCode>(0xef)));
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->opcode, static_cast<OpCode>(0xef));
  // The errors are kept per opcode, so a handler can return the address of one without it
  // dangling.
  EXPECT_EQ(&InvalidOpCodeError(OpCode::INVALID), &InvalidOpCodeError(OpCode::INVALID));
}

}  // namespace
}  // namespace ostrim::vm

// Every instruction through the interpreter loop: code, the stack and memory it leaves, its error.

#include <gtest/gtest.h>

#include "core/vm/errors.h"
#include "core/vm/instructions.h"
#include "core_rig.h"

namespace ostrim::vm::testing {
namespace {

// This is 2^256 - 1 when read as unsigned and -1 when read as signed. Its first 64 characters are
// "0x" and 62 digits, so appending "f6" gives a full 32-byte word worth -10.
const std::string kMax = "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
// The smallest signed word, -2^255. As an unsigned number it is 2^255, which is why EXP expects it
// too.
const std::string kMinInt = "0x8000000000000000000000000000000000000000000000000000000000000000";

// One program and the state it must leave. The stack is compared for failing programs as well, so
// a case also fixes which operands the failing instruction had already taken. A null err means the
// run must succeed.
struct Case {
  const char* name;
  std::string code;
  std::vector<std::string> stack;  // bottom first
  const Error* err = nullptr;
  std::string memory = "";  // expected memory contents, hex without 0x ("" = not checked)
  bool readOnly = false;
  std::string input = "";  // call data, hex without 0x
  Fork fork = Fork::Prague;
};

// Reads two digits at a time, so "aabbcc" becomes 3 bytes; a single digit left at the end is
// dropped. The bound is written as i + 1 < size because size() - 1 would wrap around for an empty
// string. A 0x prefix is not skipped.
std::vector<std::uint8_t> unhex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes the high half of each byte first, in lower case and without a prefix. Expected memory
// strings have to be written the same way, since the two are compared as text.
std::string hexOf(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (const std::uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Runs each case on a rig of its own, so storage, memory and logs start afresh, then compares the
// error, the stack and, where given, the memory that the rig's tracer holds after the run.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.fork);
    // The gas is the same for every case, and one depends on it: GAS expects 0xf423e, which is
    // 1000000 less the 2 that GAS itself costs.
    const RunResult r = rig.Run(Asm(c.code), 1000000, c.readOnly, unhex(c.input));
    if (c.err == nullptr) {
      EXPECT_FALSE(r.err) << r.err.message();
    } else {
      EXPECT_EQ(r.err, *c.err) << r.err.message();
    }
    std::vector<Int> want;
    // Going through W lets a case write a word short, as "0xa", and still compare as a number.
    for (const std::string& s : c.stack) want.push_back(W(s));
    EXPECT_EQ(rig.tracer.stack, want);
    if (!c.memory.empty()) {
      EXPECT_EQ(hexOf(rig.tracer.memory), c.memory);
    }
  }
}

// Immediate bytes missing at the end of the code read as zero on the right: 0x6112 is PUSH2 with
// only 0x12 present and pushes 0x1200, not 0x12.
TEST(Instructions, PushDupSwap) {
  // SWAP16 exchanges the top word with the one 16 below it, so it needs 17. With 16 it fails and
  // leaves them untouched; with 17 the 0x10 on top and the 0x11 at the bottom change places. An
  // opcode the fork does not define also fails before touching the stack.
  runCases({
      {"PUSH2 with one byte left is right-padded", "0x6112", {"0x1200"}},
      {"PUSH1 as the last byte pushes 0", "0x60", {"0x0"}},
      {"PUSH32 with two bytes left", "0x7f0102",
       {"0x0102000000000000000000000000000000000000000000000000000000000000"}},
      {"PUSH32 full", "PUSH32 " + kMinInt, {kMinInt}},
      {"PUSH0", "PUSH0", {"0x0"}},
      {"PUSH0 before Shanghai is undefined", "PUSH0", {}, &InvalidOpCodeError(OpCode::PUSH0), "",
       false, "", Fork::London},
      {"DUP1", "PUSH1 0x0a PUSH1 0x0b DUP1", {"0xa", "0xb", "0xb"}},
      {"DUP2", "PUSH1 0x0a PUSH1 0x0b DUP2", {"0xa", "0xb", "0xa"}},
      {"SWAP1", "PUSH1 0x0a PUSH1 0x0b SWAP1", {"0xb", "0xa"}},
      {"SWAP16 needs 17 words",
       "PUSH1 0x01 PUSH1 0x02 PUSH1 0x03 PUSH1 0x04 PUSH1 0x05 PUSH1 0x06 PUSH1 0x07 PUSH1 0x08 "
       "PUSH1 0x09 PUSH1 0x0a PUSH1 0x0b PUSH1 0x0c PUSH1 0x0d PUSH1 0x0e PUSH1 0x0f PUSH1 0x10 "
       "SWAP16",
       {"0x1", "0x2", "0x3", "0x4", "0x5", "0x6", "0x7", "0x8", "0x9", "0xa", "0xb", "0xc", "0xd",
        "0xe", "0xf", "0x10"},
       &ErrStackUnderflow()},
      {"SWAP16 with 17 words",
       "PUSH1 0x11 PUSH1 0x01 PUSH1 0x02 PUSH1 0x03 PUSH1 0x04 PUSH1 0x05 PUSH1 0x06 PUSH1 0x07 "
       "PUSH1 0x08 PUSH1 0x09 PUSH1 0x0a PUSH1 0x0b PUSH1 0x0c PUSH1 0x0d PUSH1 0x0e PUSH1 0x0f "
       "PUSH1 0x10 SWAP16",
       {"0x10", "0x1", "0x2", "0x3", "0x4", "0x5", "0x6", "0x7", "0x8", "0x9", "0xa", "0xb", "0xc",
        "0xd", "0xe", "0xf", "0x11"}},
  });
}

// The last push is the first operand: PUSH1 0x03 PUSH1 0x0a SUB is 10 - 3 = 7, and PUSH1 0x05
// PUSH1 0x03 EXP is 3^5.
TEST(Instructions, Arithmetic) {
  // Several operands are picked so that a shortcut gives another answer. ADDMOD of 2^256 - 1 and 2
  // by 3 is 2, but a wrapped sum of 1 would give 1. The MULMOD product would wrap to 1 as well and
  // leave 1 instead of 0x13b. SIGNEXTEND with index 2^64 has a low 64-bit word of 0, so reading
  // only that word would extend byte 0. Signed division rounds towards zero: -10 / 3 is -3 with
  // remainder -1.
  runCases({
      {"ADD wraps", "PUSH1 0x02 PUSH32 " + kMax + " ADD", {"0x1"}},
      {"SUB", "PUSH1 0x03 PUSH1 0x0a SUB", {"0x7"}},
      {"SUB wraps", "PUSH1 0x01 PUSH1 0x00 SUB", {kMax}},
      {"MUL", "PUSH1 0x03 PUSH1 0x07 MUL", {"0x15"}},
      {"DIV", "PUSH1 0x03 PUSH1 0x0a DIV", {"0x3"}},
      {"DIV by 0", "PUSH1 0x00 PUSH1 0x0a DIV", {"0x0"}},
      {"SDIV by 0", "PUSH1 0x00 PUSH1 0x0a SDIV", {"0x0"}},
      {"MOD by 0", "PUSH1 0x00 PUSH1 0x0a MOD", {"0x0"}},
      {"SMOD by 0", "PUSH1 0x00 PUSH1 0x0a SMOD", {"0x0"}},
      {"SDIV -2^255 by -1", "PUSH32 " + kMax + " PUSH32 " + kMinInt + " SDIV", {kMinInt}},
      {"SDIV -10 by 3", "PUSH1 0x03 PUSH32 " + kMax.substr(0, 64) + "f6 SDIV",
       {"0xfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd"}},
      {"SMOD takes the dividend's sign", "PUSH1 0x03 PUSH32 " + kMax.substr(0, 64) + "f6 SMOD",
       {kMax}},
      {"ADDMOD on the exact sum", "PUSH1 0x03 PUSH1 0x02 PUSH32 " + kMax + " ADDMOD", {"0x2"}},
      {"ADDMOD modulus 0", "PUSH1 0x00 PUSH1 0x02 PUSH1 0x05 ADDMOD", {"0x0"}},
      {"MULMOD on the exact product", "PUSH2 0x3039 PUSH32 " + kMax + " PUSH32 " + kMax + " MULMOD",
       {"0x13b"}},
      {"MULMOD modulus 0", "PUSH1 0x00 PUSH1 0x02 PUSH1 0x05 MULMOD", {"0x0"}},
      {"EXP 0^0 is 1", "PUSH1 0x00 PUSH1 0x00 EXP", {"0x1"}},
      {"EXP 0^5 is 0", "PUSH1 0x05 PUSH1 0x00 EXP", {"0x0"}},
      {"EXP 2^255", "PUSH1 0xff PUSH1 0x02 EXP", {kMinInt}},
      {"EXP 2^256 wraps to 0", "PUSH2 0x0100 PUSH1 0x02 EXP", {"0x0"}},
      {"EXP (2^128)^2 wraps to 0", "PUSH1 0x02 PUSH17 0x0100000000000000000000000000000000 EXP",
       {"0x0"}},
      {"EXP 3^5", "PUSH1 0x05 PUSH1 0x03 EXP", {"0xf3"}},
      {"SIGNEXTEND byte 0 of 0x80", "PUSH1 0x80 PUSH1 0x00 SIGNEXTEND",
       {"0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff80"}},
      {"SIGNEXTEND byte 0 of 0x7f", "PUSH2 0xff7f PUSH1 0x00 SIGNEXTEND", {"0x7f"}},
      {"SIGNEXTEND index 31 leaves x", "PUSH1 0x80 PUSH1 0x1f SIGNEXTEND", {"0x80"}},
      {"SIGNEXTEND index 2^64 leaves x", "PUSH1 0x80 PUSH9 0x010000000000000000 SIGNEXTEND",
       {"0x80"}},
  });
}

TEST(Instructions, ComparisonAndBits) {
  // Byte i holds i + 1, so the result of BYTE tells which position was read: index 0 gives 0x1 and
  // index 31 gives 0x20.
  const std::string bytes = "0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
  // For shifts the amount is on top and the value below it. Amounts of 256 and more must not be
  // reduced: SHL and SHR then give 0, and SAR gives 0 or all ones by the sign. The amounts and
  // indexes of 2^64 catch code that looks only at the low 64 bits, where they would read as 0.
  runCases({
      {"LT", "PUSH1 0x02 PUSH1 0x01 LT", {"0x1"}},
      {"GT", "PUSH1 0x02 PUSH1 0x01 GT", {"0x0"}},
      {"SLT -1 < 1", "PUSH1 0x01 PUSH32 " + kMax + " SLT", {"0x1"}},
      {"SGT -1 > 1", "PUSH1 0x01 PUSH32 " + kMax + " SGT", {"0x0"}},
      {"EQ", "PUSH1 0x05 PUSH1 0x05 EQ", {"0x1"}},
      {"ISZERO", "PUSH1 0x00 ISZERO PUSH1 0x07 ISZERO", {"0x1", "0x0"}},
      {"AND OR XOR", "PUSH1 0x0c PUSH1 0x0a AND PUSH1 0x0c PUSH1 0x0a OR PUSH1 0x0c PUSH1 0x0a XOR",
       {"0x8", "0xe", "0x6"}},
      {"NOT", "PUSH1 0x00 NOT", {kMax}},
      {"BYTE 0 is the most significant", "PUSH32 " + bytes + " PUSH1 0x00 BYTE", {"0x1"}},
      {"BYTE 31 is the least significant", "PUSH32 " + bytes + " PUSH1 0x1f BYTE", {"0x20"}},
      {"BYTE 32 is 0", "PUSH32 " + bytes + " PUSH1 0x20 BYTE", {"0x0"}},
      {"BYTE with a high limb is 0", "PUSH32 " + bytes + " PUSH9 0x010000000000000000 BYTE",
       {"0x0"}},
      {"SHL 1 by 4", "PUSH1 0x01 PUSH1 0x04 SHL", {"0x10"}},
      {"SHL by 256 is 0", "PUSH1 0x01 PUSH2 0x0100 SHL", {"0x0"}},
      {"SHR by 256 is 0", "PUSH32 " + kMax + " PUSH2 0x0100 SHR", {"0x0"}},
      {"SHR by 4", "PUSH1 0xf0 PUSH1 0x04 SHR", {"0xf"}},
      {"SAR negative by 256 is all ones", "PUSH32 " + kMinInt + " PUSH2 0x0100 SAR", {kMax}},
      {"SAR negative by 2^64 is all ones", "PUSH32 " + kMinInt + " PUSH9 0x010000000000000000 SAR",
       {kMax}},
      {"SAR positive by 256 is 0", "PUSH1 0x7f PUSH2 0x0100 SAR", {"0x0"}},
      {"SAR -1 by 255", "PUSH32 " + kMax + " PUSH1 0xff SAR", {kMax}},
      {"SHL before Constantinople is undefined", "PUSH1 0x01 PUSH1 0x01 SHL", {"0x1", "0x1"},
       &InvalidOpCodeError(OpCode::SHL), "", false, "", Fork::Byzantium},
  });
}

// A zero length must not grow memory, otherwise an offset of 2^256 - 1 could not be paid for.
// Hashing nothing twice has to give the same digest twice, so no hasher state may leak from one
// instruction to the next. Hashing 32 bytes of untouched memory does grow it, to one word of
// zeros.
TEST(Instructions, Keccak) {
  runCases({
      {"KECCAK256 of nothing, any offset", "PUSH1 0x00 PUSH32 " + kMax + " KECCAK256",
       {"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"}},
      {"KECCAK256 twice is independent",
       "PUSH1 0x00 PUSH1 0x00 KECCAK256 PUSH1 0x00 PUSH1 0x00 KECCAK256",
       {"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",
        "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"}},
      {"KECCAK256 of 32 zero bytes grows memory", "PUSH1 0x20 PUSH1 0x00 KECCAK256",
       {"0x290decd9548b62a8d60345a988386fc84ba6bc95484008f6362f93160ef3e563"},
       nullptr, std::string(64, '0')},
  });
}

TEST(Instructions, Environment) {
  // The rig's contract address as a word; ADDRESS must push it without padding on the right.
  const std::string self = "0xc0de";
  // Copies past the end are filled with zeros. The CODECOPY program is 7 bytes long, so offset 6
  // yields its last byte, 0x39, and then zeros. The copy from 2^200 first stores 0xff, so that it
  // shows the zeros really being written. RETURNDATACOPY is the exception: reading out of bounds
  // is an error, even for 0 bytes at offset 2^64. At block 300 BLOCKHASH serves 44 to 299, so 0x2b
  // and 0x12c give 0, and 2^64 + 44 must not be taken for 44.
  runCases({
      {"ADDRESS CALLER ORIGIN CALLVALUE", "ADDRESS CALLER ORIGIN CALLVALUE",
       {self, "0xca11e4", "0x419", "0x5"}},
      {"BALANCE SELFBALANCE", "ADDRESS BALANCE SELFBALANCE", {"0x3e8", "0x3e8"}},
      {"CALLDATASIZE", "CALLDATASIZE", {"0x3"}, nullptr, "", false, "aabbcc"},
      {"CALLDATALOAD pads past the end", "PUSH1 0x02 CALLDATALOAD",
       {"0xcc00000000000000000000000000000000000000000000000000000000000000"}, nullptr, "", false,
       "aabbcc"},
      {"CALLDATALOAD at 2^64 is 0", "PUSH9 0x010000000000000000 CALLDATALOAD", {"0x0"}, nullptr,
       "", false, "aabbcc"},
      {"CALLDATACOPY zero-fills past the end", "PUSH1 0x04 PUSH1 0x01 PUSH1 0x00 CALLDATACOPY",
       {}, nullptr, "bbcc0000" + std::string(56, '0'), false, "aabbcc"},
      {"CALLDATACOPY from 2^200 writes zeros",
       "PUSH1 0xff PUSH1 0x00 MSTORE8 PUSH1 0x20 PUSH26 0x0100000000000000000000000000000000000000"
       "0000000000 PUSH1 0x00 CALLDATACOPY",
       {}, nullptr, std::string(64, '0'), false, "aabbcc"},
      {"CODESIZE", "CODESIZE PUSH1 0x00", {"0x3", "0x0"}},
      {"CODECOPY past the end", "PUSH1 0x04 PUSH1 0x06 PUSH1 0x00 CODECOPY",
       {}, nullptr, "39000000" + std::string(56, '0')},
      {"GASPRICE", "GASPRICE", {"0xa"}},
      {"EXTCODESIZE of self and of nobody", "ADDRESS EXTCODESIZE PUSH1 0x99 EXTCODESIZE",
       {"0x5", "0x0"}},
      {"EXTCODECOPY past the end", "PUSH1 0x03 PUSH1 0x06 PUSH1 0x00 ADDRESS EXTCODECOPY",
       {}, nullptr, "303c00" + std::string(58, '0')},
      {"EXTCODECOPY from 2^64", "PUSH1 0x02 PUSH9 0x010000000000000000 PUSH1 0x00 ADDRESS EXTCODECOPY",
       {}, nullptr, std::string(64, '0')},
      {"EXTCODEHASH of an empty account is 0", "PUSH1 0x99 EXTCODEHASH", {"0x0"}},
      {"RETURNDATASIZE before any call", "RETURNDATASIZE", {"0x0"}},
      {"RETURNDATACOPY of nothing at 0", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 RETURNDATACOPY", {}},
      {"RETURNDATACOPY past the end", "PUSH1 0x01 PUSH1 0x00 PUSH1 0x00 RETURNDATACOPY", {},
       &ErrReturnDataOutOfBounds()},
      {"RETURNDATACOPY offset 2^64", "PUSH1 0x00 PUSH9 0x010000000000000000 PUSH1 0x00 RETURNDATACOPY",
       {}, &ErrReturnDataOutOfBounds()},
      {"BLOCKHASH window at block 300",
       "PUSH1 0x2b BLOCKHASH PUSH1 0x2c BLOCKHASH PUSH2 0x012b BLOCKHASH PUSH2 0x012c BLOCKHASH "
       "PUSH9 0x01000000000000002c BLOCKHASH",
       {"0x0", "0xbb0000000000000000000000000000000000000000000000000000000000002c",
        "0xbb0000000000000000000000000000000000000000000000000000000000012b", "0x0", "0x0"}},
      {"COINBASE TIMESTAMP NUMBER GASLIMIT CHAINID BASEFEE",
       "COINBASE TIMESTAMP NUMBER GASLIMIT CHAINID BASEFEE",
       {"0xc014ba5e", "0x6553f100", "0x12c", "0x1c9c380", "0x1", "0x7"}},
      {"DIFFICULTY before the merge", "DIFFICULTY", {"0x20000"}},
      {"BLOBHASH out of range", "PUSH1 0x00 BLOBHASH PUSH9 0x010000000000000000 BLOBHASH",
       {"0x0", "0x0"}},
      {"BLOBBASEFEE with no chain parameters", "BLOBBASEFEE", {"0x1"}},
      {"BLOBBASEFEE before Cancun is undefined", "BLOBBASEFEE", {},
       &InvalidOpCodeError(OpCode::BLOBBASEFEE), "", false, "", Fork::Napoli},
  });
}

// The jump cases depend on exact byte offsets, so inserting an instruction means counting again:
// in PUSH1 0x04 JUMP INVALID JUMPDEST PC the JUMPDEST is byte 4 and PC pushes 5.
TEST(Instructions, MemoryStorageControl) {
  // MSTORE8 at 0x21 touches byte 33, and memory grows in whole words, so MSIZE is 64. The
  // overlapping MCOPY cases need a copy that behaves as if through a buffer: going front to back
  // from 0 to 1 would repeat the first byte all along. In the JUMP into PUSH data, byte 4 is 0x5b
  // but belongs to a PUSH1, so it is no destination. A JUMPI that is not taken never checks its
  // destination.
  runCases({
      {"MSTORE MLOAD", "PUSH1 0x2a PUSH1 0x00 MSTORE PUSH1 0x00 MLOAD", {"0x2a"}},
      {"MSTORE8 keeps the low byte", "PUSH2 0x1234 PUSH1 0x00 MSTORE8", {}, nullptr,
       "34" + std::string(62, '0')},
      {"MSIZE before and after", "MSIZE PUSH1 0x00 PUSH1 0x21 MSTORE8 MSIZE", {"0x0", "0x40"}},
      {"MCOPY forward overlap",
       "PUSH32 0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20 PUSH1 0x00 MSTORE "
       "PUSH1 0x20 PUSH1 0x00 PUSH1 0x01 MCOPY",
       {}, nullptr, "010102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20" +
                        std::string(62, '0')},
      {"MCOPY backward overlap",
       "PUSH32 0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20 PUSH1 0x00 MSTORE "
       "PUSH1 0x1f PUSH1 0x01 PUSH1 0x00 MCOPY",
       {}, nullptr, "02030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2020"},
      {"MCOPY of 0 bytes at a huge offset", "PUSH1 0x00 PUSH32 " + kMax + " PUSH32 " + kMax + " MCOPY",
       {}, nullptr, ""},
      {"SSTORE SLOAD", "PUSH1 0x07 PUSH1 0x01 SSTORE PUSH1 0x01 SLOAD", {"0x7"}},
      {"TSTORE TLOAD", "PUSH1 0x07 PUSH1 0x01 TSTORE PUSH1 0x01 TLOAD PUSH1 0x02 TLOAD",
       {"0x7", "0x0"}},
      {"JUMP to a JUMPDEST", "PUSH1 0x04 JUMP INVALID JUMPDEST PC", {"0x5"}},
      {"JUMP into PUSH data", "PUSH1 0x04 JUMP PUSH1 0x5b", {}, &ErrInvalidJumpDestination()},
      {"JUMP past the code", "PUSH1 0x10 JUMP", {}, &ErrInvalidJumpDestination()},
      {"JUMP to 2^64", "PUSH9 0x010000000000000000 JUMP", {}, &ErrInvalidJumpDestination()},
      {"JUMPI with a zero condition ignores the destination", "PUSH1 0x00 PUSH1 0x63 JUMPI PC",
       {"0x5"}},
      {"JUMPI taken", "PUSH1 0x01 PUSH1 0x06 JUMPI INVALID JUMPDEST PC", {"0x7"}},
      {"JUMPI to a non-JUMPDEST", "PUSH1 0x01 PUSH1 0x05 JUMPI STOP", {},
       &ErrInvalidJumpDestination()},
      {"PC first is 0", "PC", {"0x0"}},
      {"GAS after its own cost", "GAS", {"0xf423e"}},
      {"POP", "PUSH1 0x01 PUSH1 0x02 POP", {"0x1"}},
      {"INVALID", "INVALID", {}, &InvalidOpCodeError(OpCode::INVALID)},
      {"undefined 0x0c", "0x0c", {}, &InvalidOpCodeError(static_cast<OpCode>(0x0c))},
      {"STOP ends without output", "PUSH1 0x01 STOP PUSH1 0x02", {"0x1"}},
  });
}

// Where the refusal comes differs by instruction, and the stacks record it: the storage, log,
// create and SELFDESTRUCT cases still hold their operands, while CALL has already taken all seven.
// CALL is refused only for a non-zero value; without one it goes ahead and pushes 1.
TEST(Instructions, StaticFrameRefusesWrites) {
  const Error* wp = &ErrWriteProtection();
  runCases({
      {"SSTORE keeps its operands", "PUSH1 0x01 PUSH1 0x02 SSTORE", {"0x1", "0x2"}, wp, "", true},
      {"TSTORE keeps its operands", "PUSH1 0x01 PUSH1 0x02 TSTORE", {"0x1", "0x2"}, wp, "", true},
      {"LOG0", "PUSH1 0x00 PUSH1 0x00 LOG0", {"0x0", "0x0"}, wp, "", true},
      {"LOG2", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 LOG2", {"0x0", "0x0", "0x0", "0x0"}, wp,
       "", true},
      {"CREATE", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 CREATE", {"0x0", "0x0", "0x0"}, wp, "", true},
      {"CREATE2", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 CREATE2",
       {"0x0", "0x0", "0x0", "0x0"}, wp, "", true},
      {"SELFDESTRUCT", "PUSH1 0x99 SELFDESTRUCT", {"0x99"}, wp, "", true},
      {"CALL with value", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x01 PUSH1 0x99 GAS CALL",
       {}, wp, "", true},
      {"CALL without value", "PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x00 PUSH1 0x99 GAS CALL",
       {"0x1"}, nullptr, "", true},
      {"reads stay allowed", "PUSH1 0x01 SLOAD PUSH1 0x01 TLOAD", {"0x0", "0x0"}, nullptr, "", true},
  });
}

// The four runs share one rig, so each must set its result without anything left from the run
// before.
TEST(Instructions, ReturnAndRevertOutputs) {
  Rig rig;
  // MSTORE writes a 32-byte word with its low bytes last, so 0xbeef lies at bytes 30 and 31, which
  // is why the offset is 0x1e and the size 2.
  RunResult r = rig.Run(Asm("PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x02 PUSH1 0x1e RETURN"));
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.output, (std::vector<std::uint8_t>{0xbe, 0xef}));
  r = rig.Run(Asm("PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x02 PUSH1 0x1e REVERT"));
  // A revert is reported as an error, yet unlike other failures it hands its output back to the
  // caller.
  EXPECT_EQ(r.err, ErrExecutionReverted());
  EXPECT_EQ(r.output, (std::vector<std::uint8_t>{0xbe, 0xef}));
  // The size is 0, so the huge offset must neither grow memory nor be priced.
  r = rig.Run(Asm("PUSH1 0x00 PUSH32 " + kMax + " RETURN"));
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.output.empty());
  // An out-of-gas frame returns nothing and keeps no gas.
  r = rig.Run(Asm("PUSH1 0x01 PUSH1 0x00 MSTORE"), 5);
  // The first PUSH1 takes 3 of the 5 gas and the second cannot be paid, so the MSTORE is never
  // reached.
  EXPECT_EQ(r.err, ErrOutOfGas());
  EXPECT_TRUE(r.output.empty());
}

// Covers what the stack and memory cases cannot see: the records that LOG instructions leave in
// the state, in the order they ran.
TEST(Instructions, LogRecords) {
  Rig rig;
  // LOG2 takes the offset, the size and then the topics from the top down, so 0x0a, pushed after
  // 0x0b, becomes the first topic. The closing MSTORE overwrites the bytes that were logged.
  const RunResult r = rig.Run(Asm(
      "PUSH2 0xbeef PUSH1 0x00 MSTORE PUSH1 0x0b PUSH1 0x0a PUSH1 0x02 PUSH1 0x1e LOG2 "
      "PUSH1 0x00 PUSH1 0x00 LOG0 PUSH1 0x77 PUSH1 0x00 MSTORE"));
  ASSERT_FALSE(r.err) << r.err.message();
  const auto& logs = rig.state.Logs();
  // Asserted, not just expected, because the lines below index both records.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].Address, kSelf);
  EXPECT_EQ(logs[0].BlockNumber, 300u);
  ASSERT_EQ(logs[0].Topics.size(), 2u);
  EXPECT_EQ(hashToWord(logs[0].Topics[0]), Int(0x0a));
  EXPECT_EQ(hashToWord(logs[0].Topics[1]), Int(0x0b));
  // The data is the state's own copy: the later MSTORE does not reach it.
  EXPECT_EQ(logs[0].Data, (std::vector<std::uint8_t>{0xbe, 0xef}));
  EXPECT_TRUE(logs[1].Topics.empty());
  EXPECT_TRUE(logs[1].Data.empty());
}

// Naming itself as beneficiary burns the balance before Cancun. From Cancun on, EIP-6780 deletes
// only accounts created in the same transaction, so this older one keeps both its place and its
// balance.
TEST(Instructions, SelfdestructToItself) {
  {
    Rig rig(Fork::Shanghai);
    const RunResult r = rig.Run(Asm("ADDRESS SELFDESTRUCT"));
    ASSERT_FALSE(r.err) << r.err.message();
    // Removal takes effect at the end of the transaction, so the account is looked up only after
    // this call.
    rig.state.FinalizeTx(true);
    const Account* a = rig.state.Find(kSelf);
    // Either outcome is accepted, a missing account or one with nothing left; what matters is that
    // the 1000 are gone.
    EXPECT_TRUE(a == nullptr || a->balance.IsZero());
  }
  {
    Rig rig(Fork::Cancun);
    const RunResult r = rig.Run(Asm("ADDRESS SELFDESTRUCT"));
    ASSERT_FALSE(r.err) << r.err.message();
    rig.state.FinalizeTx(true);
    const Account* a = rig.state.Find(kSelf);
    // Has to hold before the balance is read through the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->balance, Int(1000));
  }
  {
    // The EIP-6780 form to another account moves the balance and keeps the account.
    Rig rig(Fork::Cancun);
    ASSERT_FALSE(rig.Run(Asm("PUSH1 0x99 SELFDESTRUCT")).err);
    EXPECT_EQ(rig.state.GetBalance(Addr(0x99)), Int(1000));
    EXPECT_TRUE(rig.state.GetBalance(kSelf).IsZero());
  }
}

// Each block changes one field of the block, transaction or chain settings before Run and checks
// the instruction that reads it.
TEST(Instructions, DifficultyAndBlobFee) {
  {
    Rig rig;
    common::Hash rnd;
    rnd[31] = 0x42;
    // Once this is set, DIFFICULTY pushes it in place of the block's difficulty. The last byte of
    // the hash is the lowest of the word, so the result is 0x42.
    rig.block.PrevRanDao = rnd;
    ASSERT_FALSE(rig.Run(Asm("DIFFICULTY")).err);
    EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int(0x42)}));
  }
  {
    Rig rig;
    // 2^256 is the first value that no longer fits a word, so the instruction must fail and not
    // push a wrapped 0.
    rig.block.Difficulty = math::BigInt(1).Lsh(256);
    const RunResult r = rig.Run(Asm("DIFFICULTY"));
    EXPECT_EQ(r.err.message(), "interpreter.evm.Context.Difficulty higher than 2^256-1");
  }
  {
    Rig rig;
    // With this flag GASLIMIT pushes the largest word, whatever limit the block carries.
    rig.block.MaxGasLimit = true;
    ASSERT_FALSE(rig.Run(Asm("GASLIMIT")).err);
    EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int::Max()}));
  }
  {
    Rig rig;
    // The blob fee grows as an exponential of the excess over the update fraction. This excess
    // equals the EIP-4844 fraction, so the lowest price of 1 is multiplied by e, about 2.718, and
    // rounded down to 2.
    rig.block.ExcessBlobGas = 3338477;
    ASSERT_FALSE(rig.Run(Asm("BLOBBASEFEE")).err);
    EXPECT_EQ(rig.tracer.stack, (std::vector<Int>{Int(2)}));
  }
  {
    // An overflow in the fee computation fails the instruction with its message.
    chain::Config config;
    config.MinBlobGasPrice = 1;
    // A fraction of 1 makes the exponent the excess itself, 2^63, which drives the series past 256
    // bits.
    config.BlobGasPriceUpdateFraction = 1;
    Rig rig;
    // The rig holds only a pointer, so config is declared before it and outlives it.
    rig.chainConfig = &config;
    rig.block.ExcessBlobGas = std::uint64_t{1} << 63;
    const RunResult r = rig.Run(Asm("BLOBBASEFEE"));
    // rfind with position 0 matches only at the start, so this compares the beginning of the
    // message and leaves the operands after it open.
    EXPECT_EQ(r.err.message().rfind("FakeExponential: overflow in MulDivOverflow(", 0), 0u)
        << r.err.message();
  }
  {
    Rig rig;
    // Two hashes make index 1 the last valid one and index 2 the first beyond the end, which gives
    // 0 and no error. The marked byte is the hash's first, so it becomes the highest byte of the
    // word.
    rig.tx.BlobHashes = {common::Hash(), common::Hash()};
    rig.tx.BlobHashes[1][0] = 0x01;
    ASSERT_FALSE(rig.Run(Asm("PUSH1 0x01 BLOBHASH PUSH1 0x02 BLOBHASH")).err);
    EXPECT_EQ(rig.tracer.stack,
              (std::vector<Int>{W("0x0100000000000000000000000000000000000000000000000000000000000000"),
                                Int()}));
  }
}

}  // namespace
}  // namespace ostrim::vm::testing

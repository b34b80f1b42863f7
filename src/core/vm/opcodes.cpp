/*
 * Turns instruction bytes into text through one table of 256 names, filled once and only read
 * afterwards. Lookups index it directly by byte, and a byte without a name yields an empty view,
 * which String replaces with a message holding the hex value. Formatting builds on String, except
 * for verbs that ask for a number.
 */
#include "core/vm/opcodes.h"

#include <array>

#include "base/format.h"

namespace ostrim::vm {

namespace {

// Each run of names must follow the order of the OpCode values, since a name's slot comes only
// from its place in the list. The views point at string literals, so they stay valid for the whole
// process.
struct Mnemonics {
  std::array<std::string_view, 256> names{};
  std::size_t count = 0;

  // Counts writes, not filled slots, so runs must not overlap or count would come out too high.
  void put(std::uint8_t first, std::initializer_list<std::string_view> list) {
    for (const std::string_view name : list) {
      names[first++] = name;
      ++count;
    }
  }

  Mnemonics() {
    put(0x00, {"STOP", "ADD", "MUL", "SUB", "DIV", "SDIV", "MOD", "SMOD", "ADDMOD", "MULMOD", "EXP",
               "SIGNEXTEND"});
    put(0x10, {"LT", "GT", "SLT", "SGT", "EQ", "ISZERO", "AND", "OR", "XOR", "NOT", "BYTE", "SHL",
               "SHR", "SAR"});
    put(0x20, {"KECCAK256"});
    put(0x30, {"ADDRESS", "BALANCE", "ORIGIN", "CALLER", "CALLVALUE", "CALLDATALOAD",
               "CALLDATASIZE", "CALLDATACOPY", "CODESIZE", "CODECOPY", "GASPRICE", "EXTCODESIZE",
               "EXTCODECOPY", "RETURNDATASIZE", "RETURNDATACOPY", "EXTCODEHASH"});
    put(0x40, {"BLOCKHASH", "COINBASE", "TIMESTAMP", "NUMBER", "DIFFICULTY", "GASLIMIT", "CHAINID",
               "SELFBALANCE", "BASEFEE", "BLOBHASH", "BLOBBASEFEE"});
    // Sixteen names fill this row exactly, which puts PUSH0 at 0x5f, right before PUSH1.
    put(0x50, {"POP", "MLOAD", "MSTORE", "MSTORE8", "SLOAD", "SSTORE", "JUMP", "JUMPI", "PC",
               "MSIZE", "GAS", "JUMPDEST", "TLOAD", "TSTORE", "MCOPY", "PUSH0"});
    put(0x60, {"PUSH1",  "PUSH2",  "PUSH3",  "PUSH4",  "PUSH5",  "PUSH6",  "PUSH7",  "PUSH8",
               "PUSH9",  "PUSH10", "PUSH11", "PUSH12", "PUSH13", "PUSH14", "PUSH15", "PUSH16",
               "PUSH17", "PUSH18", "PUSH19", "PUSH20", "PUSH21", "PUSH22", "PUSH23", "PUSH24",
               "PUSH25", "PUSH26", "PUSH27", "PUSH28", "PUSH29", "PUSH30", "PUSH31", "PUSH32"});
    put(0x80, {"DUP1", "DUP2", "DUP3", "DUP4", "DUP5", "DUP6", "DUP7", "DUP8", "DUP9", "DUP10",
               "DUP11", "DUP12", "DUP13", "DUP14", "DUP15", "DUP16"});
    put(0x90, {"SWAP1", "SWAP2", "SWAP3", "SWAP4", "SWAP5", "SWAP6", "SWAP7", "SWAP8", "SWAP9",
               "SWAP10", "SWAP11", "SWAP12", "SWAP13", "SWAP14", "SWAP15", "SWAP16"});
    put(0xa0, {"LOG0", "LOG1", "LOG2", "LOG3", "LOG4"});
    put(0xf0, {"CREATE", "CALL", "CALLCODE", "RETURN", "DELEGATECALL", "CREATE2"});
    put(0xfa, {"STATICCALL"});
    // The last name lands on 0xff; first then wraps to 0, but the list has ended and nothing more
    // is written.
    put(0xfd, {"REVERT", "INVALID", "SELFDESTRUCT"});
  }
};

// Made on first use, which the instruction tables' construction may be.
const Mnemonics& mnemonics() {
  // A function-local static is ready whenever it is first asked for, even during another file's
  // static initialization.
  static const Mnemonics m;
  return m;
}

}  // namespace

std::string_view Mnemonic(OpCode op) { return mnemonics().names[static_cast<std::uint8_t>(op)]; }

std::size_t MnemonicCount() { return mnemonics().count; }

std::string String(OpCode op) {
  const std::string_view name = Mnemonic(op);
  // An unnamed byte such as 0x0c falls through to the message and reads "opcode 0xc not defined".
  if (!name.empty()) return std::string(name);
  return Sprintf("opcode 0x%x not defined", static_cast<unsigned>(op));
}

void goFormat(FmtState& s, OpCode op) {
  // 'x' is not among the numeric verbs, so it too is given the name rather than the byte.
  switch (s.verb()) {
    case 'd': case 'c': case 'b': case 'o': case 'O':
      s.formatUint(static_cast<std::uint8_t>(op));
      break;
    default:
      s.formatString(String(op));
  }
}

}  // namespace ostrim::vm

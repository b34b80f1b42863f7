// vmtest PATH...: runs the legacy single-frame VM tests of the files and folders given. Each test
// calls its contract once with calls and creations not executed (NoRecursion) and no value moved,
// then compares the output, the gas left, the logs hash, the storage of the post accounts and the
// creations the code made; a test without "gas" must end in an error.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/vm/evm.h"
#include "block_context.h"
#include "forks.h"
#include "json_values.h"
#include "memory_state.h"
#include "recording_tracer.h"
#include "state_root.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace ostrim;
using namespace ostrim::vm::testing;

// The first Homestead block of the Ethereum main network: block 1149999 still runs under Frontier
// rules, block 1150000 under Homestead.
constexpr std::uint64_t kHomesteadBlock = 1150000;

// A missing key and a value that is not a string both give an empty string. runOne relies on this
// when it takes an empty "destination" as the mark of a creation.
std::string str(const json& j, const char* key) {
  const auto it = j.find(key);
  return it == j.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

// Writes two lower-case digits per byte, high nibble first: {0x0a, 0xff} gives 0x0aff, and no
// bytes give 0x. Creation data is compared as text with the string in the test file, so the digit
// case matters.
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (const std::uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The reason the test fails, or empty.
std::string runOne(const json& t) {
  // Indexing a const json requires the key to exist; main checks for env, exec and pre before it
  // calls this function.
  const json& env = t["env"];
  const json& exec = t["exec"];
  const auto number = ParseU64(str(env, "currentNumber"));
  const auto coinbase = ParseAddress(str(env, "currentCoinbase"));
  const auto blockGasLimit = ParseU64(str(env, "currentGasLimit"));
  const auto timestamp = ParseU64(str(env, "currentTimestamp"));
  const auto difficulty = ParseBig(str(env, "currentDifficulty"));
  const auto address = ParseAddress(str(exec, "address"));
  const auto origin = ParseAddress(str(exec, "origin"));
  const auto caller = ParseAddress(str(exec, "caller"));
  const auto value = ParseU256(str(exec, "value"));
  const auto data = ParseHexBytes(str(exec, "data"));
  const auto gasPrice = ParseU256(str(exec, "gasPrice"));
  const auto gas = ParseU64(str(exec, "gas"));
  // The optionals are dereferenced without further checks below, so a new field parsed above has
  // to be added to this condition too.
  if (!number || !coinbase || !blockGasLimit || !timestamp || !difficulty || !address ||
      !origin || !caller || !value || !data || !gasPrice || !gas) {
    return "malformed env or exec";
  }
  MemoryState state;
  if (const Error err = LoadAccounts(t["pre"], state)) return err.message();

  const auto fork = ForkByName(*number >= kHomesteadBlock ? "Homestead" : "Frontier");
  evmtypes::BlockContext block;
  // CanTransfer agrees to any amount and Transfer does nothing, so the caller's balance cannot
  // stop the call and the pre balances stay as loaded.
  block.CanTransfer = [](evmtypes::IntraBlockState&, const common::Address&, const u256::Int&) {
    return true;
  };
  block.Transfer = [](evmtypes::IntraBlockState&, const common::Address&, const common::Address&,
                      const u256::Int&, bool) {};
  block.GetHash = TestBlockHash;
  block.Coinbase = *coinbase;
  block.GasLimit = *blockGasLimit;
  block.BlockNumber = *number;
  block.Time = *timestamp;
  block.Difficulty = *difficulty;
  evmtypes::TxContext txc;
  txc.Origin = *origin;
  txc.GasPrice = *gasPrice;

  // The tracer sees the creations the code makes; it slows every instruction, so it is on only
  // where the test lists creations.
  bool expectsCreations = false;
  // Entries with a destination are calls, which are not compared; one entry without a destination
  // is enough to switch tracing on.
  if (t.contains("callcreates")) {
    for (const json& c : t["callcreates"]) expectsCreations |= str(c, "destination").empty();
  }
  RecordingTracer tracer;
  vm::Config cfg;
  cfg.NoRecursion = true;
  cfg.Debug = expectsCreations;
  cfg.Tracer = &tracer;
  auto evm = vm::EVM::New(block, txc, state, nullptr, fork->rules, cfg);
  if (!evm) return evm.error().message();
  const vm::CallResult r =
      (*evm)->Call(vm::AccountRef(*caller), *address, *data, *gas, *value, false);

  // Without "gas" the run must fail and also use up its gas, so an error that leaves 5 gas is
  // reported as "error left gas 5".
  if (!t.contains("gas")) {
    if (!r.err) return "succeeded, expected an error";
    if (r.gasLeft != 0) return "error left gas " + std::to_string(r.gasLeft);
    return "";
  }
  std::string what;
  // Collects mismatches instead of stopping at the first, joined by semicolons, as in "gas 5 want
  // 7; out 0x want 0x01". An empty result at the end means that the test passed.
  const auto differ = [&](const std::string& field, const std::string& have, const std::string& want) {
    if (have == want) return;
    if (!what.empty()) what += "; ";
    what += field + " " + have + " want " + want;
  };
  // An unreadable "gas" turns into the largest 64-bit number, which shows up as a mismatch, where
  // a fallback of 0 could match a run that used all its gas.
  differ("gas", std::to_string(r.gasLeft), std::to_string(ParseU64(str(t, "gas")).value_or(~0ull)));
  // Parsing the wanted output and printing it again gives both sides the same lower-case form.
  differ("out", hex(r.output), hex(ParseHexBytes(str(t, "out")).value_or(Bytes{})));
  differ("logs", LogsHash(state.Logs()).Hex(), str(t, "logs"));
  for (const auto& [key, acc] : t["post"].items()) {
    const auto addr = ParseAddress(key);
    if (!addr) return "bad post address " + key;
    // An account that the state does not hold is compared as one with empty storage, so it matches
    // a post entry that lists no nonzero slots.
    const Account* have = state.Find(*addr);
    std::map<common::Hash, u256::Int> haveStorage;
    if (have != nullptr) {
      for (const auto& [k, v] : have->storage) {
        // Zero slots are dropped on both sides, so a slot cleared to 0 equals one that was never
        // written.
        if (!v.IsZero()) haveStorage[k] = v;
      }
    }
    std::map<common::Hash, u256::Int> wantStorage;
    for (const auto& [k, v] : acc["storage"].items()) {
      const auto slot = ParseWord(k);
      const auto val = ParseU256(v.get<std::string>());
      if (!slot || !val) return "bad post storage";
      if (!val->IsZero()) wantStorage[*slot] = *val;
    }
    // The two fixed texts are never equal, so differ is sure to add its entry: "storage of", the
    // address, "want post".
    if (haveStorage != wantStorage) differ("storage of", key, "post");
  }
  // Creations are visible to the tracer even when they do not run; calls are not. A test that
  // lists none is run untraced, and then a creation it makes shows as a missing "callcreates".
  std::vector<std::string> haveCreates, wantCreates;
  // Each creation becomes one string of data, decimal gas and hex value. The vectors are compared
  // whole, so the order of the creations counts as well.
  for (const TraceEvent& e : tracer.events) {
    if (e.hook == "CaptureEnter" && e.create) {
      haveCreates.push_back(hex(e.input) + "/" + std::to_string(e.gas) + "/" +
                            (e.value ? e.value->Hex() : "0x0"));
    }
  }
  if (t.contains("callcreates")) {
    for (const json& c : t["callcreates"]) {
      if (!str(c, "destination").empty()) continue;
      // Built in the same form as the strings above; a change to one side has to be made to the
      // other.
      wantCreates.push_back(str(c, "data") + "/" +
                            std::to_string(ParseU64(str(c, "gasLimit")).value_or(0)) + "/" +
                            ParseU256(str(c, "value")).value_or(u256::Int()).Hex());
    }
  }
  if (haveCreates != wantCreates) {
    // With unequal counts this reports both numbers. With equal counts differ sees the same text
    // twice and adds nothing, so the next line reports the mismatch in the arguments with fixed
    // words.
    differ("creations", std::to_string(haveCreates.size()), std::to_string(wantCreates.size()));
    if (haveCreates.size() == wantCreates.size()) differ("creation", "args", "callcreates");
  }
  return what;
}

}  // namespace

// Exits with 2 on wrong usage, 1 if anything failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: vmtest PATH...\n", stderr);
    return 2;
  }
  StartEvm();
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    // A path that does not exist is no directory either, so it is queued as a file. It then fails
    // to open, the empty text does not parse, and it counts as one failure.
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& e : fs::recursive_directory_iterator(argv[i], ec)) {
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  // Directory iteration has no set order; sorting makes the report the same from run to run.
  std::sort(files.begin(), files.end());
  std::size_t passed = 0, failed = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buf;
    if (in.is_open()) buf << in.rdbuf();
    // The false turns exceptions off, so bad JSON comes back as a discarded value that the next
    // check catches.
    const json tests = json::parse(buf.str(), nullptr, false);
    if (tests.is_discarded() || !tests.is_object()) {
      ++failed;
      std::printf("FAIL %s: not a test file\n", file.c_str());
      continue;
    }
    for (const auto& [name, t] : tests.items()) {
      std::string what;
      if (!t.is_object() || !t.contains("exec") || !t.contains("env") || !t.contains("pre")) {
        what = "not a VM test";
      } else {
        // A value of the wrong JSON type, such as a storage value that is not a string, throws
        // inside runOne; caught here, it fails that one test and the rest still run.
        try {
          what = runOne(t);
        } catch (const json::exception& e) {
          what = std::string("malformed test: ") + e.what();
        }
      }
      if (what.empty()) {
        ++passed;
      } else {
        ++failed;
        std::printf("FAIL %s: %s (%s)\n", name.c_str(), what.c_str(), file.c_str());
      }
    }
  }
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

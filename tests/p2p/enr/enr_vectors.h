/*
 * Reads the record vectors from a JSON file and turns their hex fields into bytes for the tests. A
 * test calls loadVectors, skips itself if the result is empty, and otherwise passes the document
 * to recordVectors. The path comes from a build-time macro.
 */
#pragma once
// The public node-record vectors (EIP-778 example, discovery v5 test node), read from the shared
// data folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ostrim::p2p::enr::testing {

using Bytes = std::vector<std::uint8_t>;

// Takes an optional "0x" and then pairs of hex digits in either case, so "0x7f" gives the single
// byte 127. The input must be well-formed hex of even length, as nothing here reports other
// characters.
inline Bytes fromHex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return out;
}

inline const std::filesystem::path& vectorFile() {
  static const std::filesystem::path p =
      std::filesystem::path(OSTRIM_SHARED_DATA) / "vectors" / "enr" / "enr.json";
  return p;
}

// The whole file, or none when it is absent.
inline std::optional<nlohmann::json> loadVectors() {
  std::ifstream in(vectorFile());
  // Only an absent or unopenable file gives an empty result; one that is present but not valid
  // JSON throws from the parser.
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in);
}

struct RecordVector {
  std::string name;
  Bytes rlp;
  Bytes signature;
  std::uint64_t seq = 0;
  // The contents come without their RLP headers. The map orders keys by bytes, as a record does.
  std::map<std::string, Bytes> pairs;  // key -> value content
  Bytes contentRLP;
  // Kept as text, unlike the byte fields, since the tests parse it with ParseID.
  std::string nodeID;
  Bytes publicKeyUncompressed;
};

inline std::vector<RecordVector> recordVectors(const nlohmann::json& all) {
  std::vector<RecordVector> out;
  // Only these two entries are read. at() throws if one of them or a field is missing, so an
  // incomplete file fails the test rather than shrinking it.
  for (const char* name : {"eip778_example", "discv5_node_a_record"}) {
    const auto& j = all.at(name);
    RecordVector v;
    v.name = name;
    v.rlp = fromHex(j.at("rlp").get<std::string>());
    v.signature = fromHex(j.at("signature").get<std::string>());
    v.seq = j.at("seq").get<std::uint64_t>();
    for (const auto& [k, val] : j.at("pairs_hex").items())
      v.pairs[k] = fromHex(val.get<std::string>());
    v.contentRLP = fromHex(j.at("content_rlp").get<std::string>());
    v.nodeID = j.at("node_id").get<std::string>();
    v.publicKeyUncompressed = fromHex(j.at("public_key_uncompressed").get<std::string>());
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace ostrim::p2p::enr::testing

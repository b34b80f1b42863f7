/*
 * Exercises the fixed-size byte types, addresses, hashes and the BytesN family, through their
 * shared operations: lenient and strict hex reading, checksum text, JSON, format verbs, ordering,
 * database scanning and random generation. Two rules recur: lenient readers do not fail and align
 * bytes to the right, while strict readers return an error and leave the target unchanged.
 * Machine-readable output such as MarshalText and JSON is lower case; display output of an address
 * uses the mixed-case checksum.
 */
#include <gtest/gtest.h>

#include <compare>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_decode.h"
#include "base/json_marshal.h"
#include "common/address.h"
#include "common/bytes_types.h"
#include "common/hash.h"
#include "common/hexutility/errors.h"
#include "common/unprefixed_address.h"

namespace ostrim::common {
namespace {

using hexutility::ErrHexMissingPrefix;
using hexutility::ErrHexOddLength;
using hexutility::ErrHexSyntax;

// The same address in two spellings; the tests rely on both decoding to equal bytes.
const char kLower[] = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
const char kChecksum[] = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

// Reads through the strict path. A bad text is reported but does not stop the caller, which goes
// on with the value returned here.
Address addr(std::string_view text) {
  Address a;
  EXPECT_FALSE(a.UnmarshalText(text)) << text;
  return a;
}

TEST(HexToAddress, LenientDecoding) {
  EXPECT_EQ(HexToAddress(""), Address());
  EXPECT_EQ(HexToAddress("0x"), Address());
  // Nothing before the first bad digit could be decoded, so the result is zero and not an error.
  EXPECT_EQ(HexToAddress("zz12"), Address());
  Address one;
  one[19] = 1;
  EXPECT_EQ(HexToAddress("0x1"), one);
  Address twelve;
  twelve[19] = 0x12;
  // Digits after the bad pair are dropped, and the one decoded byte lands at the right end.
  EXPECT_EQ(HexToAddress("0x12zz34"), twelve);
  // 42 digits: the last 20 bytes remain.
  EXPECT_EQ(HexToAddress("ff" + std::string(kLower + 2)), addr(kLower));
  Hash h;
  h[31] = 0xab;
  // The upper-case prefix 0X is accepted too.
  EXPECT_EQ(HexToHash("0XAB"), h);
  EXPECT_EQ(HexToHash("0x"), Hash());
}

TEST(AddressChecksum, Eip55Vectors) {
  const std::string path = std::string(OSTRIM_SHARED_DATA) + "/vectors/misc/eip55.json";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path;
  const nlohmann::json doc = nlohmann::json::parse(in);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(doc["valid"].empty());
  for (const auto& v : doc["valid"]) {
    const std::string lower = v["lowercase"], checksummed = v["checksummed"];
    const Address a = HexToAddress(lower);
    EXPECT_EQ(a.Hex(), checksummed);
    EXPECT_EQ(a.String(), checksummed);
    EXPECT_EQ(a.MarshalText(), lower);
    // %v and %s give the checksum form, while %x gives plain lower-case digits without the prefix.
    EXPECT_EQ(Sprintf("%v|%s|%x", a, a, a), checksummed + "|" + checksummed + "|" + lower.substr(2));
  }
  // Readers never check the case.
  for (const auto& v : doc["invalid_derived"]) EXPECT_FALSE(Address().UnmarshalText(v.get<std::string>()));
}

// The checksum is carried only by the case of the letters a to f, so an address made of digits
// alone has a single spelling.
TEST(AddressChecksum, AllDigitAddressIsUnchanged) {
  const std::string digits = "0x1234567890123456789012345678901234567890";
  EXPECT_EQ(addr(digits).Hex(), digits);
}

TEST(FixedText, UnmarshalTextErrors) {
  // Starts from a value other than zero, so a partial write or a clear on error would be noticed.
  Address a = addr(kLower);
  struct Case {
    std::string in;
    // Set when the error must equal a shared one; otherwise the message is compared with text.
    const Error* err;
    std::string text;
  } cases[] = {
      {"", nullptr, "hex string has length 0, want 40 for Address"},
      {"0x" + std::string(39, '1'), &ErrHexOddLength(), ""},
      {std::string(40, '1'), &ErrHexMissingPrefix(), ""},
      {"0x" + std::string(38, '1'), nullptr, "hex string has length 38, want 40 for Address"},
      {"0x" + std::string(39, '1') + "g", &ErrHexSyntax(), ""},
  };
  // The inputs also fix the order of the checks: 39 digits are reported as odd, not as a wrong
  // length, and 40 digits without a prefix as a missing prefix. The empty string is an exception
  // and is reported as length 0.
  for (const Case& c : cases) {
    const Error err = a.UnmarshalText(c.in);
    if (c.err) EXPECT_EQ(err, *c.err) << c.in << ": " << err.message();
    else EXPECT_EQ(err.message(), c.text) << c.in;
    EXPECT_EQ(a, addr(kLower)) << "changed on error: " << c.in;
  }
  EXPECT_EQ(addr("0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED"), addr(kLower));
  EXPECT_EQ(addr("0X5aaeb6053F3E94C9b9A09f33669435E7Ef1BeAed"), addr(kLower));

  Bytes96 sig;
  // Lengths in the messages count hex digits, not bytes: 96 bytes need 192 digits.
  EXPECT_EQ(sig.UnmarshalText("0x00").message(), "hex string has length 2, want 192 for BLSSignature");
  EXPECT_EQ(Bytes48().UnmarshalText("0x00").message(), "hex string has length 2, want 96 for Bytes48");
}

TEST(FixedJson, Errors) {
  Hash h;
  h[0] = 1;
  const Hash before = h;
  const Error num = h.UnmarshalJSON("12");
  // As gives null when the error is of another type, so this must hold before the fields are read.
  ASSERT_NE(As<JsonUnmarshalTypeError>(num), nullptr);
  EXPECT_EQ(As<JsonUnmarshalTypeError>(num)->value, "non-string");
  EXPECT_EQ(As<JsonUnmarshalTypeError>(num)->type, "common.Hash");
  const Error len = h.UnmarshalJSON("\"0x" + std::string(62, '0') + "\"");
  // A string of the wrong length is a plain error; the type error is kept for JSON values that are
  // not strings.
  EXPECT_EQ(As<JsonUnmarshalTypeError>(len), nullptr);
  EXPECT_EQ(len.message(), "hex string has length 62, want 64 for common.Hash");
  EXPECT_EQ(Bytes96().UnmarshalJSON("\"0x00\"").message(),
            "hex string has length 2, want 192 for common.Bytes96");
  EXPECT_EQ(h, before);
}

TEST(FixedJson, ThroughTheJsonLayer) {
  // The order in jsonFields is also the order of the keys written, which the comparison of the
  // whole text below depends on.
  struct Rec {
    Address from;
    Hash root;
    std::map<Address, Bytes4> forks;
    static constexpr auto jsonFields() {
      return JsonFields(JsonField("from", &Rec::from), JsonField("root", &Rec::root),
                        JsonField("forks", &Rec::forks));
    }
  } rec;
  // 63 zeros and a final 1 make the 64 digits of the root, so only byte 31 is set.
  const std::string json = std::string(R"({"from":")") + kLower +
                           R"(","root":"0x)" + std::string(63, '0') + R"(1","forks":{")" +
                           kLower + R"(":"0x01020304"}})";
  ASSERT_FALSE(JsonUnmarshal(json, rec));
  EXPECT_EQ(rec.from, addr(kLower));
  EXPECT_EQ(rec.root[31], 1);
  EXPECT_EQ(rec.forks.at(addr(kLower))[3], 4);
  EXPECT_EQ(*JsonMarshal(rec), json);  // lower case, never the checksum form

  // The JSON layer adds the struct and field name to the error made by the hash itself.
  EXPECT_EQ(JsonUnmarshal(R"({"root":5})", rec).message(),
            "json: cannot unmarshal non-string into Go struct field Rec.root of type common.Hash");
  // null is refused like a number; it does not leave the field as it was.
  EXPECT_EQ(JsonUnmarshal(R"({"root":null})", rec).message(),
            "json: cannot unmarshal non-string into Go struct field Rec.root of type common.Hash");
}

TEST(FixedFormat, Verbs) {
  const Address a = addr(kLower);
  const std::string digits = std::string(kLower + 2);
  std::string upper = digits;
  // toupper needs a value in the range of unsigned char; a negative char would be undefined
  // behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Sprintf("%x", a), digits);
  EXPECT_EQ(Sprintf("%#x", a), kLower);
  EXPECT_EQ(Sprintf("%X", a), upper);
  EXPECT_EQ(Sprintf("%#X", a), "0X" + upper);
  EXPECT_EQ(Sprintf("%q", a), std::string("\"") + kChecksum + "\"");
  // An unsupported verb gives an error text holding the type label and the digits instead of
  // failing.
  EXPECT_EQ(Sprintf("%o", a), "%!o(address=" + digits + ")");
  // %+v and %#v still reach the hook as 'v'; '#' matters only to 'x' and 'X'.
  EXPECT_EQ(Sprintf("%+v|%#v|%#s|%#q", a, a, a, a),
            std::string(kChecksum) + "|" + kChecksum + "|" + kChecksum + "|\"" + kChecksum + "\"");
  EXPECT_EQ(Sprintf("%#v", Hash()), "0x" + std::string(64, '0'));
  EXPECT_EQ(Sprintf("%50v|%-3x", a, Bytes4()), std::string(kChecksum) + "|00000000");  // no padding

  Bytes4 b;
  b.SetBytes(std::vector<std::uint8_t>{0, 1, 2, 255});
  // %d prints the bytes as a list of decimal numbers.
  EXPECT_EQ(Sprintf("%d", b), "[0 1 2 255]");
  EXPECT_EQ(Sprintf("%v %s", b, b), "0x000102ff 0x000102ff");
  EXPECT_EQ(Sprintf("%t", b), "%!t(hash=000102ff)");
  EXPECT_EQ(Sprintf("%t", Hash()), "%!t(hash=" + std::string(64, '0') + ")");
}

TEST(FixedText, TerminalString) {
  // Long values show the first and last three bytes around an ellipsis. The literal is split
  // because a hex escape takes in all hex digits that follow, so the zeros would otherwise become
  // part of \xa6.
  EXPECT_EQ(Hash().TerminalString(), "000000\xe2\x80\xa6" "000000");
  Bytes4 b;
  b.SetBytes(std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef});
  // Four bytes are short enough to be shown whole.
  EXPECT_EQ(b.TerminalString(), "deadbeef");
  Bytes64 big;
  big[0] = 0xab;
  big[63] = 0xcd;
  EXPECT_EQ(big.TerminalString(), "ab0000\xe2\x80\xa6" "0000cd");
}

// Byte-wise order from the first byte, the same under every standard library and at compile time;
// address-keyed maps rely on it.
static_assert(Address(std::array<std::uint8_t, 20>{1}) > Address(std::array<std::uint8_t, 20>{0, 2}));
// Being a static_assert, this fails the build if the comparison stops being usable in constant
// expressions.
static_assert((Hash() <=> Hash()) == std::strong_ordering::equal);

TEST(FixedBytesOps, Ordering) {
  struct Case {
    std::string a, b;
    std::strong_ordering want;
  };
  // 0x80 against 0x7f would come out reversed if bytes were compared as signed. In the last pair
  // the first bytes are 0x00 and 0x10, so comparing from the last byte would reverse the result.
  const Case cases[] = {
      {"0x00", "0x00", std::strong_ordering::equal},
      {"0x01", "0x02", std::strong_ordering::less},
      {"0x0100", "0x00ff", std::strong_ordering::greater},
      {"0x80" + std::string(38, '0'), "0x7f" + std::string(38, 'f'), std::strong_ordering::greater},
      {"0x" + std::string(39, '0') + "1", "0x1" + std::string(39, '0'), std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToAddress(c.a) <=> HexToAddress(c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(UnprefixedAddress(HexToAddress(c.a)) <=> UnprefixedAddress(HexToAddress(c.b)), c.want)
        << c.a << " " << c.b;
    // The hash has 12 more leading zero bytes on both sides, which leaves the order the same.
    EXPECT_EQ(HexToHash(c.a) <=> HexToHash(c.b), c.want) << c.a << " " << c.b;
  }
  std::map<Address, int> byAddress{{HexToAddress("0x02"), 2}, {HexToAddress("0x01"), 1}};
  EXPECT_EQ(byAddress.begin()->second, 1);
}

TEST(FixedBytesOps, SetBytesAndConversions) {
  std::vector<std::uint8_t> b21(21);
  // The bytes run from 0 to 20. An address keeps the last 20, so the leading 0 is dropped and the
  // values 1 to 20 remain.
  for (std::size_t i = 0; i < b21.size(); ++i) b21[i] = static_cast<std::uint8_t>(i);
  Address a;
  a.SetBytes(b21);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[19], 20);

  Address ff;
  for (auto& x : ff) x = 0xff;
  // Short input overwrites only the tail. The bytes before it keep their old value and are not
  // cleared, so a reused target still shows them.
  ff.SetBytes(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(ff[17], 0xff);
  EXPECT_EQ(ff[18], 1);
  EXPECT_EQ(ff[19], 2);

  // Widening puts the 20 address bytes at the end, behind 12 zero bytes.
  const Hash h = addr(kLower).Hash();
  EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.begin() + 12), std::vector<std::uint8_t>(12, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(h.begin() + 12, h.end()), addr(kLower).Bytes());

  Hash all;
  for (auto& x : all) x = 0xff;
  // 32 bytes of 0xff are 2^256 - 1.
  EXPECT_EQ(all.Big(), math::BigInt(1).Lsh(256) - math::BigInt(1));
  EXPECT_TRUE(Hash().Big().IsZero());
  EXPECT_EQ(addr(kLower).Value(), addr(kLower).Bytes());
}

TEST(FixedBytesOps, Scan) {
  Address a = addr(kLower);
  // A byte vector of exactly the right length is the one form accepted here; other types are
  // refused by name, even a string.
  EXPECT_EQ(a.Scan(std::vector<std::uint8_t>(19)).message(),
            "can't scan []byte of len 19 into Address, want 20");
  EXPECT_EQ(a.Scan(std::string("x")).message(), "can't scan string into Address");
  EXPECT_EQ(a.Scan(nullptr).message(), "can't scan <nil> into Address");
  EXPECT_EQ(a.Scan(std::int64_t{1}).message(), "can't scan int64 into Address");
  EXPECT_EQ(a, addr(kLower));
  ASSERT_FALSE(a.Scan(std::vector<std::uint8_t>(20, 7)));
  EXPECT_EQ(a[0], 7);
  Hash h;
  EXPECT_EQ(h.Scan(std::vector<std::uint8_t>(33)).message(),
            "can't scan []byte of len 33 into Hash, want 32");
  EXPECT_EQ(h.Scan(1.5).message(), "can't scan float64 into Hash");
}

TEST(FixedBytesOps, GenerateKeepsALeadingRun) {
  // A fixed seed makes the generator give the same sequence in each run.
  std::mt19937 rng(7);
  Bytes48 base;
  for (auto& x : base) x = 0xaa;
  bool sawChange = false;
  for (int i = 0; i < 200; ++i) {
    const Bytes48 g = base.Generate(rng, 0);
    EXPECT_EQ(g[0], 0xaa);  // byte 0 always kept (m >= 0)
    // Stays at 48 if all bytes kept their value, which is allowed in a single round.
    std::size_t firstFresh = 48;
    for (std::size_t j = 0; j < 48; ++j) {
      if (g[j] != 0xaa) {
        firstFresh = j;
        break;
      }
    }
    sawChange |= firstFresh < 48;
  }
  // Without this check a Generate that returned its base unchanged would pass.
  EXPECT_TRUE(sawChange);
}

TEST(FixedBytesOps, HashableAndOrdered) {
  // The repeated address has to hash and compare equal for the set to hold two entries.
  std::unordered_set<Address> set{addr(kLower), Address(), addr(kLower)};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_LT(Address(), addr(kLower));
}

TEST(UnprefixedAddressText, WithAndWithoutPrefix) {
  const std::string digits = std::string(kLower + 2);
  UnprefixedAddress u;
  // Both spellings are read, with and without 0x, but the text written has no prefix and is lower
  // case.
  ASSERT_FALSE(u.UnmarshalText(digits));
  EXPECT_EQ(u.address(), addr(kLower));
  EXPECT_EQ(u.MarshalText(), digits);
  ASSERT_FALSE(u.UnmarshalText(kChecksum));
  EXPECT_EQ(u.MarshalText(), digits);
  EXPECT_EQ(u.UnmarshalText("0x").message(), "hex string has length 0, want 40 for UnprefixedAddress");
  std::map<UnprefixedAddress, int> alloc;
  // The type also works as a JSON object key, where the key has no prefix.
  ASSERT_FALSE(JsonUnmarshal("{\"" + digits + "\":1}", alloc));
  EXPECT_EQ(alloc.begin()->first, u);
}

}  // namespace
}  // namespace ostrim::common

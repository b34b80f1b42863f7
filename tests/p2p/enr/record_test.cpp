/*
 * Tests the node record: setting and loading pairs, key order, signing, and decoding with its size
 * limit. A record is filled with Set and SetSeq, signed with SetSig and only then encoded; a later
 * change drops the signature again. A scheme that accepts one fixed signature stands in for real
 * keys. The helpers build RLP by hand, so that expected bytes and malformed input do not come from
 * the record's own encoder.
 */
#include "p2p/enr/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "p2p/enr/entry.h"
#include "rlp/rlp.h"

namespace ostrim::p2p::enr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Accepts exactly the signature {1, 2, 3}, so that records can be signed without keys.
class FixedSigScheme final : public IdentityScheme {
 public:
  // No test here asks for a node address, so an empty one is enough.
  std::vector<std::uint8_t> NodeAddr(const Record&) const override { return {}; }
  Error Verify(const Record&, std::span<const std::uint8_t> sig) const override {
    return Bytes(sig.begin(), sig.end()) == kSig ? Error() : ErrInvalidSig();
  }
  static inline const Bytes kSig{1, 2, 3};
};

// SetSig takes the scheme by address, so the tests share this one constant instance.
const FixedSigScheme kScheme;

// Encodes the items as one RLP list. A failure is reported to the running test and gives an empty
// result, so the caller goes on.
Bytes encode(const std::vector<rlp::Any>& items) {
  auto b = rlp::EncodeToBytes(items);
  EXPECT_TRUE(b.has_value());
  return b.value_or(Bytes{});
}

// A raw value goes into the list byte for byte, without a header of its own. This is how the tests
// insert malformed items and nest whole records.
rlp::RawValue raw(const Bytes& b) { return rlp::RawValue(b); }

Result<Record> decode(const Bytes& input) {
  Record r;
  if (Error err = rlp::DecodeBytes(input, r)) return std::unexpected(err);
  return r;
}

// Needs a signed record: for an unsigned one the expectation fails and the result is empty.
Bytes encodeRecord(const Record& r) {
  Bytes out;
  rlp::VectorWriter w(out);
  EXPECT_FALSE(r.EncodeRLP(w));
  return out;
}

std::vector<std::string> keysOf(const Record& r) {
  std::vector<std::string> keys;
  for (const pair& p : r.pairs()) keys.push_back(p.k);
  return keys;
}

// Signing comes last because Set and SetSeq both remove a signature. The scheme is passed in
// directly, so the name "test" need not be registered anywhere.
Record signedRecord(std::uint64_t seq) {
  Record r;
  r.Set(ID("test"));
  r.SetSeq(seq);
  EXPECT_FALSE(r.SetSig(&kScheme, FixedSigScheme::kSig));
  return r;
}

TEST(RecordTest, SetAndLoadTypedEntries) {
  Record r;
  std::uint16_t udp = 30303;
  std::string ip = "\x7f\x00\x00\x01";
  r.Set(WithEntry("udp", udp));
  r.Set(WithEntry("ip", ip));
  r.Set(ID("v4"));

  EXPECT_EQ(r.IdentityScheme(), "v4");
  std::uint16_t gotUDP = 0;
  ASSERT_FALSE(r.Load(WithEntry("udp", gotUDP)));
  EXPECT_EQ(gotUDP, 30303);
  std::string gotIP;
  ASSERT_FALSE(r.Load(WithEntry("ip", gotIP)));
  EXPECT_EQ(gotIP, ip);
  // Values are kept as their whole encoding.
  EXPECT_EQ(r.pairs()[2].v, raw({0x82, 0x76, 0x5f}));
}

TEST(RecordTest, KeysStayInByteOrder) {
  // The lists are inserted in an order that is not the sorted one. They also cover a key that is a
  // prefix of another, where "a" comes before "ab", and upper case, which sorts before lower case.
  const std::vector<std::vector<std::string>> cases = {
      {"udp", "tcp", "secp256k1", "ip", "id"},
      {"ab", "a"},
      {"a", "Z", "B"},
      {"\xff", "z", "\x01"},  // bytes compare unsigned
  };
  for (const auto& keys : cases) {
    Record r;
    for (const std::string& k : keys) {
      std::uint64_t v = 1;
      r.Set(WithEntry(k, v));
    }
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // Where char is signed, 0xff would count as -1 and sort before 0x01. As an unsigned
            // byte it is 255 and comes last.
            return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y);
          });
    });
    EXPECT_EQ(keysOf(r), want);
  }
  Record r;
  for (const char* k : {"udp", "id", "tcp", "ip", "secp256k1"}) {
    std::uint64_t v = 0;
    r.Set(WithEntry(std::string(k), v));
  }
  EXPECT_EQ(keysOf(r), (std::vector<std::string>{"id", "ip", "secp256k1", "tcp", "udp"}));
}

TEST(RecordTest, SetReplacesAnExistingKey) {
  Record r;
  std::uint64_t a = 1;
  std::uint64_t b = 2;
  r.Set(WithEntry("a", a));
  r.Set(WithEntry("b", b));
  // The new value has a longer encoding than the old one, three bytes against one, so the stored
  // value must be replaced whole. The pair count stays at two.
  std::uint64_t replaced = 0x1234;
  r.Set(WithEntry("a", replaced));
  ASSERT_EQ(r.pairs().size(), 2u);
  std::uint64_t got = 0;
  ASSERT_FALSE(r.Load(WithEntry("a", got)));
  EXPECT_EQ(got, 0x1234u);
}

TEST(RecordTest, CopiesAreIndependent) {
  Record r;
  r.Set(ID("v4"));
  Record copy = r;
  // Replacing a value in the original must not reach the copy through shared storage.
  r.Set(ID("other"));
  EXPECT_EQ(copy.IdentityScheme(), "v4");
  EXPECT_EQ(r.IdentityScheme(), "other");
}

TEST(RecordTest, LoadErrorsAreKeyErrors) {
  Record r;
  std::string text = "not a number";
  r.Set(WithEntry("udp", text));

  std::uint64_t tcp = 0;
  // Both kinds of failure arrive as a KeyError that names the key. IsNotFound tells an absent key
  // from one whose value has the wrong form, so callers can treat a pair as optional.
  const Error missing = r.Load(WithEntry("tcp", tcp));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.message(), "missing ENR key \"tcp\"");
  EXPECT_TRUE(IsNotFound(missing));
  ASSERT_NE(As<KeyError>(missing), nullptr);
  EXPECT_EQ(As<KeyError>(missing)->Err, ErrNotFound());

  std::uint64_t udp = 7;
  const Error bad = r.Load(WithEntry("udp", udp));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(IsNotFound(bad));
  // The stored text is 12 bytes long and a uint64 holds at most 8, so it fails on length before
  // its content matters.
  EXPECT_EQ(bad.message(), "ENR key \"udp\": rlp: input string too long for uint64");

  // Keys are quoted with Go's escapes.
  const Error odd = r.Load(WithEntry(std::string("a\"b\n"), tcp));
  EXPECT_EQ(odd.message(), "missing ENR key \"a\\\"b\\n\"");
}

// Writes two items where one is expected.
class TwoItems final : public Entry {
 public:
  std::string ENRKey() const override { return "k"; }
  Error EncodeRLP(rlp::Writer& w) const override {
    // A byte below 0x80 is a complete RLP item by itself, so these two bytes are two items stored
    // under one key.
    const Bytes b{0x01, 0x02};
    return w.Write(b).second;
  }
  // Reads just one item, which leaves 0x02 unread in the stored value.
  Error DecodeRLP(rlp::Stream& s) override { return ErrorOf(s.Uint()); }
};

TEST(RecordTest, LoadRejectsTrailingBytes) {
  Record r;
  r.Set(TwoItems());
  TwoItems e;
  // The entry's own decoder succeeds here; Load itself must notice that part of the value was left
  // over.
  const Error err = r.Load(e);
  ASSERT_NE(As<KeyError>(err), nullptr);
  EXPECT_EQ(As<KeyError>(err)->Err, rlp::ErrTrailingInput());
  EXPECT_EQ(err.message(), "ENR key \"k\": rlp: input contains more than one value");
}

TEST(RecordTest, IdentitySchemeIsEmptyWhenMissingOrMalformed) {
  Record r;
  EXPECT_EQ(r.IdentityScheme(), "");
  // A list cannot be read as a string. The accessor has no error to return, so a malformed "id"
  // looks the same as a missing one.
  std::vector<std::uint64_t> list{1, 2};
  r.Set(WithEntry("id", list));
  EXPECT_EQ(r.IdentityScheme(), "");
}

TEST(RecordTest, SetOnSignedRecordRaisesSeqOnce) {
  Record r = signedRecord(5);
  ASSERT_TRUE(r.Signature().has_value());
  std::uint64_t v = 1;
  // The first change to a signed record raises 5 to 6 and drops the signature. The next change
  // finds the record unsigned and leaves 6 alone, so a batch of edits costs one sequence number.
  r.Set(WithEntry("x", v));
  EXPECT_EQ(r.Seq(), 6u);
  EXPECT_FALSE(r.Signature().has_value());
  r.Set(WithEntry("y", v));
  EXPECT_EQ(r.Seq(), 6u);

  Bytes out;
  rlp::VectorWriter w(out);
  EXPECT_EQ(r.EncodeRLP(w), ErrEncodeUnsigned());
  // The refusal comes before the first write, so the caller's buffer holds no partial record.
  EXPECT_TRUE(out.empty());
}

TEST(RecordTest, SetSeqMakesUnsigned) {
  Record r = signedRecord(1);
  // The given number is taken as it is, with no extra step upward for the dropped signature.
  r.SetSeq(9);
  EXPECT_EQ(r.Seq(), 9u);
  EXPECT_FALSE(r.Signature().has_value());
  EXPECT_EQ(rlp::EncodeToBytes(r).error(), ErrEncodeUnsigned());
}

TEST(RecordTest, SetSigWithNeitherSchemeNorSignatureUnsigns) {
  Record r = signedRecord(3);
  // Passing neither value is the way to remove a signature. Unlike Set, it leaves the sequence
  // number unchanged.
  EXPECT_FALSE(r.SetSig(nullptr, std::nullopt));
  EXPECT_EQ(r.Seq(), 3u);
  EXPECT_FALSE(r.Signature().has_value());
}

TEST(RecordTest, SetSigRejectedKeepsRecord) {
  Record r = signedRecord(3);
  const Bytes before = encodeRecord(r);
  // The new signature is checked before anything is stored, so the earlier one stays valid.
  EXPECT_EQ(r.SetSig(&kScheme, Bytes{9, 9}), ErrInvalidSig());
  EXPECT_EQ(encodeRecord(r), before);
  EXPECT_EQ(r.Signature(), FixedSigScheme::kSig);
}

TEST(RecordTest, SignedRecordRoundTrips) {
  Record r;
  r.Set(ID("test"));
  std::uint16_t udp = 30303;
  r.Set(WithEntry("udp", udp));
  r.SetSeq(42);
  ASSERT_FALSE(r.SetSig(&kScheme, FixedSigScheme::kSig));
  const Bytes enc = encodeRecord(r);
  // The layout is signature, sequence number, then each key followed by its value, all in one flat
  // list.
  EXPECT_EQ(enc, encode({rlp::Any(FixedSigScheme::kSig), rlp::Any(std::uint64_t{42}),
                         rlp::Any(std::string("id")), rlp::Any(std::string("test")),
                         rlp::Any(std::string("udp")), rlp::Any(udp)}));
  auto back = decode(enc);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Seq(), 42u);
  EXPECT_EQ(back->pairs(), r.pairs());
  EXPECT_EQ(encodeRecord(*back), enc);
  // Decoding keeps the signature without judging it, so it is verified here as a separate step.
  EXPECT_FALSE(back->VerifySignature(kScheme));
}

TEST(RecordDeathTest, ContradictorySetSigEndsProcess) {
  Record r;
  // The statement runs in a child process, so the record in this process is untouched. A scheme
  // without a signature, or the reverse, is a caller's mistake and ends the process instead of
  // returning an error.
  EXPECT_EXIT((void)r.SetSig(nullptr, Bytes{1}), testing::ExitedWithCode(2),
              "enr: invalid call to SetSig with non-nil signature but nil scheme");
  EXPECT_EXIT((void)r.SetSig(&kScheme, std::nullopt), testing::ExitedWithCode(2),
              "enr: invalid call to SetSig with nil signature but non-nil scheme");
}

class Unencodable final : public Entry {
 public:
  std::string ENRKey() const override { return "bad"; }
  // Set returns nothing, so it cannot hand this error to its caller; the process ends with a
  // message that names the key.
  Error EncodeRLP(rlp::Writer&) const override { return NewError("boom"); }
  Error DecodeRLP(rlp::Stream&) override { return Error(); }
};

TEST(RecordDeathTest, UnencodableEntryEndsProcess) {
  Record r;
  EXPECT_EXIT(r.Set(Unencodable()), testing::ExitedWithCode(2), "enr: can't encode bad: boom");
}

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  std::string name;
  Bytes input;
  // Fixed errors are compared as error values. Those that also name the target type are compared
  // by their text.
  Error want;        // identity, when set
  std::string text;  // message, when want is not set
};

TEST(RecordDecodeTest, MalformedRecords) {
  const rlp::Any sig(Bytes{1, 2});
  const rlp::Any seq(std::uint64_t{1});
  // 0x80 is the empty string, a valid value, so the fault in each case lies elsewhere.
  const rlp::Any v(raw({0x80}));
  // Several cases fail by their lengths. An empty list has no signature and ends too early, 0x89
  // announces a nine-byte number where eight is the most, and 0xC5 announces five bytes when two
  // follow. The two order errors are distinct: a repeated key is reported as a duplicate, not as
  // unsorted.
  const std::vector<DecodeCase> cases = {
      {"unsorted",
       encode({sig, seq, rlp::Any(std::string("udp")), v, rlp::Any(std::string("id")), v}),
       ErrNotSorted(), ""},
      {"duplicate",
       encode({sig, seq, rlp::Any(std::string("id")), v, rlp::Any(std::string("id")), v}),
       ErrDuplicateKey(), ""},
      {"incomplete", encode({sig, seq, rlp::Any(std::string("id"))}), ErrIncompletePair(), ""},
      {"not a list", {0x83, 'a', 'b', 'c'}, rlp::ErrNotList(), ""},
      {"single byte", {0x05}, rlp::ErrNotList(), ""},
      {"empty list", {0xC0}, rlp::ErrEndOfList(), ""},
      {"no seq", encode({sig}), rlp::ErrEndOfList(), ""},
      {"list signature", encode({rlp::Any(std::vector<rlp::Any>{}), seq}), Error(),
       "rlp: expected input string or byte for []uint8"},
      {"seq too long", encode({sig, rlp::Any(raw({0x89, 1, 2, 3, 4, 5, 6, 7, 8, 9}))}), Error(),
       "rlp: input string too long for uint64"},
      {"seq with leading zero", encode({sig, rlp::Any(raw({0x82, 0x00, 0x01}))}), Error(),
       "rlp: non-canonical integer (leading zero bytes) for uint64"},
      {"list key", encode({sig, seq, rlp::Any(std::vector<rlp::Any>{}), v}), Error(),
       "rlp: expected input string or byte for string"},
      {"truncated", {0xC5, 0x80, 0x01}, rlp::ErrValueExceedsInput(), ""},
      {"empty input", {}, rlp::ErrEOF(), ""},
  };
  for (const DecodeCase& c : cases) {
    // Starting from a signed record with a number of its own makes a partial write visible: a
    // changed signature, number or pair would alter the encoding.
    Record r = signedRecord(77);
    const Bytes before = encodeRecord(r);
    rlp::Stream s(c.input);
    const Error err = r.DecodeRLP(s);
    ASSERT_TRUE(err) << c.name;
    if (c.want) {
      EXPECT_EQ(err, c.want) << c.name << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.text) << c.name;
    }
    // A failed decode leaves the record as it was.
    EXPECT_EQ(encodeRecord(r), before) << c.name;
    EXPECT_EQ(r.Seq(), 77u) << c.name;
  }
}

TEST(RecordDecodeTest, RecordWithoutPairs) {
  // A signature and a sequence number are enough; the list of pairs may be empty.
  const Bytes input = encode({rlp::Any(Bytes{1, 2}), rlp::Any(std::uint64_t{3})});
  auto r = decode(input);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->pairs().empty());
  EXPECT_EQ(r->Seq(), 3u);
  EXPECT_EQ(r->Signature(), (Bytes{1, 2}));
  EXPECT_EQ(encodeRecord(*r), input);
}

TEST(RecordDecodeTest, EmptySignatureStillCountsAsSigned) {
  const Bytes input = encode({rlp::Any(Bytes{}), rlp::Any(std::uint64_t{0})});
  auto r = decode(input);
  ASSERT_TRUE(r.has_value());
  // A signature that is present but empty differs from none. If the two were merged, the record
  // would decode but then be refused as unsigned when encoded again.
  ASSERT_TRUE(r->Signature().has_value());
  EXPECT_TRUE(r->Signature()->empty());
  EXPECT_EQ(encodeRecord(*r), input);
}

// A record [sig, seq, "k", value] whose encoding is exactly total bytes.
Bytes recordOfSize(std::size_t total, const Bytes& sig) {
  // Lengthens the value one byte at a time until the total fits. Headers grow in jumps, so a total
  // can be unreachable: going from 55 to 56 value bytes adds a second header byte and the size
  // rises by two at least. That case is reported as a failure.
  for (std::size_t n = 0; n <= total; ++n) {
    Bytes enc = encode({rlp::Any(sig), rlp::Any(std::uint64_t{1}), rlp::Any(std::string("k")),
                        rlp::Any(Bytes(n, 0xAA))});
    if (enc.size() == total) return enc;
  }
  ADD_FAILURE() << "no record of " << total << " bytes";
  return {};
}

TEST(RecordDecodeTest, SizeLimitIsOnTheWholeItem) {
  const Bytes at = recordOfSize(MaxRecordSize, Bytes{1, 2, 3});
  // The limit counts the list header too: three header bytes and 297 bytes of body make exactly
  // 300.
  ASSERT_EQ(at.size(), 300u);
  auto ok = decode(at);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(encodeRecord(*ok), at);

  const Bytes over = recordOfSize(MaxRecordSize + 1, Bytes{1, 2, 3});
  ASSERT_EQ(over.size(), 301u);
  EXPECT_EQ(decode(over).error(), ErrTooBig());
  EXPECT_EQ(ErrTooBig().message(), "record bigger than 300 bytes");

  // The limit is checked before the body: an oversized record that is also malformed inside
  // reports its size.
  Bytes bad = over;
  // Index 3 is the first byte after the three-byte list header. It held the signature's header,
  // 0x83, and now announces an empty list, which would raise a different error if the body were
  // read first.
  bad[1 + 2] = 0xC0;  // somewhere inside the body
  EXPECT_EQ(decode(bad).error(), ErrTooBig());
}

// A reader that serves a record header, then endless bytes, and counts what was taken.
class EndlessReader final : public rlp::Reader {
 public:
  explicit EndlessReader(Bytes head) : head_(std::move(head)) {}
  // Fills the buffer completely and never reports an end or an error. A decoder that tried to read
  // the announced body would not be stopped by the input, only by its own limit.
  std::pair<std::size_t, Error> Read(std::span<std::uint8_t> buf) override {
    for (std::size_t i = 0; i < buf.size(); ++i) {
      buf[i] = taken < head_.size() ? head_[taken] : 0x80;
      ++taken;
    }
    return {buf.size(), Error()};
  }
  std::size_t taken = 0;

 private:
  Bytes head_;
};

TEST(RecordDecodeTest, HugeAnnouncedRecordIsRefusedBeforeItsBody) {
  // The 0xFB header has four length bytes, 0xFF has eight, and 0xB9 has two, where 0x012D is 301.
  // The last is a string, so the size must be judged before the kind, or the error would be that
  // it is not a list.
  const std::vector<Bytes> heads = {
      {0xFB, 0x7F, 0xFF, 0xFF, 0xFF},                          // a list of about 2 GiB
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 2^64 - 1: header + size wraps
      {0xB9, 0x01, 0x2D},                                      // a 301-byte string
  };
  for (const Bytes& head : heads) {
    EndlessReader reader(head);
    rlp::Stream s(reader, 0);
    Record r;
    // Adding 9 header bytes to 2^64 - 1 wraps to 8, which would pass a limit of 300. The size must
    // therefore be compared in a way that cannot overflow.
    EXPECT_EQ(r.DecodeRLP(s), ErrTooBig());
    // Only what a buffered header read takes, not the announced size.
    EXPECT_LE(reader.taken, 4096u);
  }
}

TEST(RecordDecodeTest, RecordInsideAList) {
  Record a = signedRecord(1);
  Record b = signedRecord(2);
  const Bytes list = encode({rlp::Any(encodeRecord(a)), rlp::Any(encodeRecord(b))});
  // Byte strings wrap the records above; build the list of raw records instead.
  const Bytes rawList = encode({rlp::Any(raw(encodeRecord(a))), rlp::Any(raw(encodeRecord(b)))});
  // Each element is decoded as a record of its own, with its own signature and number, and the
  // whole list encodes back to the same bytes.
  std::vector<Record> got;
  ASSERT_FALSE(rlp::DecodeBytes(rawList, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Seq(), 2u);
  EXPECT_EQ(rlp::EncodeToBytes(got).value(), rawList);
  std::vector<Record> wrong;
  // Here each element is a string that contains a record, and a string is not unpacked in search
  // of the list inside.
  EXPECT_EQ(rlp::DecodeBytes(list, wrong).message(), "rlp: expected List");
}

TEST(RecordTest, SetSigSizeLimit) {
  // [sig, seq, "k", value] signed through SetSig: 300 bytes are allowed, 301 are not.
  for (const std::size_t total : {MaxRecordSize, MaxRecordSize + 1}) {
    const Bytes enc = recordOfSize(total, FixedSigScheme::kSig);
    ASSERT_EQ(enc.size(), total);
    rlp::Stream s(enc);
    // The stream is read strictly in order: enter the list, then pass the signature, the number
    // and the key to reach the value. Rebuilding the record from that value gives a signed size
    // known in advance.
    ASSERT_TRUE(s.List().has_value());
    ASSERT_TRUE(s.Bytes().has_value());
    ASSERT_TRUE(s.Uint().has_value());
    ASSERT_TRUE(s.Bytes().has_value());
    auto value = s.Bytes();
    ASSERT_TRUE(value.has_value());

    Record r;
    r.SetSeq(1);
    r.Set(WithEntry("k", *value));
    const Error err = r.SetSig(&kScheme, FixedSigScheme::kSig);
    // The size is known only once the signature is included, so SetSig is where the limit is
    // enforced. At 300 bytes the result equals the hand-built encoding; at 301 the call fails and
    // the record stays unsigned.
    if (total == MaxRecordSize) {
      ASSERT_FALSE(err) << err.message();
      EXPECT_EQ(encodeRecord(r), enc);
    } else {
      EXPECT_EQ(err, ErrTooBig());
      EXPECT_FALSE(r.Signature().has_value());
    }
  }
}

TEST(RecordTest, AppendElementsIsTheSignedContent) {
  Record r;
  r.SetSeq(1);
  r.Set(ID("v4"));
  std::uint16_t udp = 0x765f;
  r.Set(WithEntry("udp", udp));
  const auto content = rlp::EncodeToBytes(r.AppendElements({}));
  ASSERT_TRUE(content.has_value());
  // 0xCE is 0xC0 + 14: one byte for the number, three each for "id" and "v4", four for "udp" and
  // three for the port. The signature is absent, as it cannot cover itself.
  EXPECT_EQ(*content, (Bytes{0xCE, 0x01, 0x82, 'i', 'd', 0x82, 'v', '4', 0x83, 'u', 'd', 'p', 0x82,
                             0x76, 0x5f}));
  // What is already in the list stays first.
  const auto withSig = r.AppendElements({rlp::Any(Bytes{7})});
  // Six items are the one passed in, the sequence number, and two keys with their values.
  EXPECT_EQ(withSig.size(), 6u);
}

}  // namespace
}  // namespace ostrim::p2p::enr

// Arbitrary bytes read as a node record, as a peer could send them. Decoding must end in a
// value or an error; an accepted record is within the size limit, keeps its keys strictly
// sorted, writes back exactly the bytes it was read from, and survives every read operation,
// signature checks included.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "p2p/enode/idscheme.h"
#include "p2p/enr/record.h"
#include "rlp/rlp.h"

namespace {

namespace enr = ostrim::p2p::enr;
namespace enode = ostrim::p2p::enode;
namespace rlp = ostrim::rlp;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);

  // One record from the front of the input; whatever follows is left for the next reader.
  rlp::Stream s(in);
  enr::Record r;
  if (r.DecodeRLP(s)) return 0;
  const std::size_t used = size - s.unreadInput();
  check(used <= enr::MaxRecordSize);

  auto out = rlp::EncodeToBytes(r);
  check(out.has_value());
  check(std::vector<std::uint8_t>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used)) ==
        *out);
  check(r.Signature().has_value());

  const auto& pairs = r.pairs();
  for (std::size_t i = 1; i < pairs.size(); ++i) check(pairs[i - 1].k < pairs[i].k);
  for (const enr::pair& p : pairs) {
    rlp::RawValue v;
    check(!r.Load(enr::WithEntry(p.k, v)));
    check(v == p.v);
  }

  // The read paths a peer's record goes through.
  (void)r.IdentityScheme();
  (void)r.VerifySignature(enode::knownSchemes());
  (void)enode::knownSchemes().NodeAddr(r);
  enode::Secp256k1 key;
  (void)r.Load(key);

  // The whole input as one record: accepted only when nothing follows.
  enr::Record whole;
  const bool wholeOK = !rlp::DecodeBytes(in, whole);
  check(wholeOK == (used == size));

  // A change makes it unsigned with the next sequence number, and unencodable.
  enr::Record changed = r;
  std::uint64_t v = 1;
  changed.Set(enr::WithEntry("fuzz", v));
  check(!changed.Signature().has_value());
  check(changed.Seq() == r.Seq() + 1 || r.Seq() == UINT64_MAX);
  check(rlp::EncodeToBytes(changed).error() == enr::ErrEncodeUnsigned());
  return 0;
}

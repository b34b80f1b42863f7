/*
 * Reads and writes the session descriptions of a data-channel-only peer connection. Parse walks
 * the text line by line, takes attributes from the session part and the first media section, and
 * checks at the end that the required ones were present. Values with a wrong form stop it with an
 * error, while unknown attributes and unusable candidates are passed over. Write produces the same
 * attributes from a Description, in either the current or the older SCTP form.
 */
#include "torrent/webtorrent/webrtc/sdp.h"

#include <cctype>
#include <charconv>
#include <random>

#include "base/format.h"

namespace torrent::webtorrent::sdp {
namespace {

using ostrim::Errorf;

// The whole text must be a number that fits T: "5000x" fails on the rest, and "70000" fails for a
// 16-bit port. Signs and spaces are refused too. The output is only meaningful when this returns
// true.
template <class T>
bool parseUint(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits at spaces and drops empty fields, so "a  b " gives "a" and "b". The views point into the
// input and must not outlive it.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t j = s.find(' ', i);
    const std::size_t end = j == std::string_view::npos ? s.size() : j;
    if (end > i) out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Checks length and characters only, not the address form. It is enough to turn away names ending
// in ".local", since "l" is not a hex digit.
bool numericAddress(std::string_view a) {
  if (a.empty() || a.size() > 45) return false;
  for (const char c : a) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != ':') return false;
  }
  return true;
}

// One "candidate:" value. Candidates we cannot use (TCP, other components, mDNS names) give
// false without an error: a peer may offer them alongside usable ones.
Result<bool> parseCandidate(std::string_view v, Candidate& c) {
  // Fields in order: foundation, component, transport, priority, address, port, the word "typ",
  // type. Anything after the eighth is ignored.
  const auto f = fields(v);
  if (f.size() < 8 || f[6] != "typ") return std::unexpected(Errorf("sdp: malformed candidate %q", v));
  c.foundation = std::string(f[0]);
  // Form is checked before usability, so a malformed TCP candidate is still an error and not
  // merely skipped.
  if (!parseUint(f[1], c.component) || !parseUint(f[3], c.priority) || !parseUint(f[5], c.port) ||
      c.foundation.empty() || c.foundation.size() > 32) {
    return std::unexpected(Errorf("sdp: malformed candidate %q", v));
  }
  c.type = std::string(f[7]);
  if (c.type != "host" && c.type != "srflx" && c.type != "prflx" && c.type != "relay") {
    return std::unexpected(Errorf("sdp: unknown candidate type %q", c.type));
  }
  // The address is stored only after this test; on false the candidate is partly filled and the
  // caller drops it.
  if (!iequals(f[2], "udp") || c.component != 1 || c.port == 0 || !numericAddress(f[4])) return false;
  c.address = std::string(f[4]);
  return true;
}

Result<std::array<std::uint8_t, 32>> parseFingerprint(std::string_view v) {
  std::array<std::uint8_t, 32> fp{};
  // 32 pairs of digits with 31 colons make 95 characters. The exact length keeps every index below
  // in range.
  if (v.size() != 32 * 3 - 1) return std::unexpected(Errorf("sdp: malformed fingerprint %q", v));
  for (std::size_t i = 0; i < 32; ++i) {
    // Pair i starts at i * 3 with its colon just before: for i = 1 the colon is at 2 and the
    // digits at 3 and 4.
    if (i > 0 && v[i * 3 - 1] != ':') return std::unexpected(Errorf("sdp: malformed fingerprint %q", v));
    unsigned b = 0;
    const auto [p, ec] = std::from_chars(v.data() + i * 3, v.data() + i * 3 + 2, b, 16);
    // The end pointer is compared as well, because from_chars accepts a single digit and would let
    // "A:" style pairs through.
    if (ec != std::errc() || p != v.data() + i * 3 + 2) return std::unexpected(Errorf("sdp: malformed fingerprint %q", v));
    fp[i] = static_cast<std::uint8_t>(b);
  }
  return fp;
}

}  // namespace

Result<Description> Parse(std::string_view text) {
  if (text.size() > MaxDescriptionLen) {
    return std::unexpected(Errorf("sdp: description of %v bytes exceeds %v", text.size(), MaxDescriptionLen));
  }
  Description d;
  bool haveFingerprint = false, haveSetup = false, inApplication = false, seenMedia = false;
  bool haveSctpPort = false;
  std::size_t pos = 0;
  std::size_t lineNo = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and stops the loop.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // Empty lines are not counted, so v=0 has to be the first line with content.
    ++lineNo;
    if (line.size() < 2 || line[1] != '=') return std::unexpected(Errorf("sdp: malformed line %q", line));
    if (lineNo == 1 && line != "v=0") return std::unexpected(Errorf("sdp: description must start with v=0"));
    const char kind = line[0];
    const std::string_view value = line.substr(2);
    if (kind == 'm') {
      // Only the first media section can describe the data channel, whatever follows it.
      if (seenMedia) {
        // Sections after the first are bundled media we do not carry; they end our section.
        inApplication = false;
        continue;
      }
      seenMedia = true;
      const auto f = fields(value);
      if (f.size() < 4 || f[0] != "application") {
        return std::unexpected(Errorf("sdp: first media section is not a data channel section: %q", value));
      }
      if (f[2] == "UDP/DTLS/SCTP" || f[2] == "DTLS/SCTP") {
        d.legacySctpMap = f[2] == "DTLS/SCTP";
        // The older form has the port itself in the fourth field, as in "DTLS/SCTP 5000"; the
        // newer one has a format name there and gives the port in a=sctp-port.
        if (d.legacySctpMap && !parseUint(f[3], d.sctpPort)) return std::unexpected(Errorf("sdp: malformed sctp port in %q", value));
      } else {
        return std::unexpected(Errorf("sdp: unsupported media protocol %q", f[2]));
      }
      inApplication = true;
      continue;
    }
    if (kind != 'a') continue;
    // Attributes before any media line apply to the whole session and are read too. A later value
    // in the section replaces them.
    if (seenMedia && !inApplication) continue;
    const std::size_t colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    // An attribute without a colon, such as end-of-candidates, has its whole text as name and an
    // empty argument.
    const std::string_view arg = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (name == "ice-ufrag") {
      if (arg.empty() || arg.size() > 256) return std::unexpected(Errorf("sdp: malformed ice-ufrag"));
      d.iceUfrag = std::string(arg);
    } else if (name == "ice-pwd") {
      if (arg.empty() || arg.size() > 256) return std::unexpected(Errorf("sdp: malformed ice-pwd"));
      d.icePwd = std::string(arg);
    } else if (name == "fingerprint") {
      const auto f = fields(arg);
      // Fingerprints with other hashes are skipped, so a peer may list several as long as one is
      // sha-256.
      if (f.size() == 2 && iequals(f[0], "sha-256")) {
        auto fp = parseFingerprint(f[1]);
        if (!fp) return std::unexpected(fp.error());
        d.fingerprint = *fp;
        haveFingerprint = true;
      }
    } else if (name == "setup") {
      if (arg == "actpass") d.setup = Setup::ActPass;
      else if (arg == "active") d.setup = Setup::Active;
      else if (arg == "passive") d.setup = Setup::Passive;
      else return std::unexpected(Errorf("sdp: unsupported setup %q", arg));
      haveSetup = true;
    } else if (name == "sctp-port") {
      if (!parseUint(arg, d.sctpPort)) return std::unexpected(Errorf("sdp: malformed sctp-port %q", arg));
      haveSctpPort = true;
    } else if (name == "max-message-size") {
      if (!parseUint(arg, d.maxMessageSize)) return std::unexpected(Errorf("sdp: malformed max-message-size %q", arg));
    } else if (name == "mid") {
      if (arg.empty() || arg.size() > 32) return std::unexpected(Errorf("sdp: malformed mid"));
      d.mid = std::string(arg);
    } else if (name == "candidate") {
      Candidate c;
      auto usable = parseCandidate(arg, c);
      if (!usable) return std::unexpected(usable.error());
      // Candidates past the limit are dropped without an error, but they are still parsed, so a
      // malformed one fails the description.
      if (*usable && d.candidates.size() < MaxCandidates) d.candidates.push_back(std::move(c));
    }
  }
  if (!seenMedia) return std::unexpected(Errorf("sdp: no data channel section"));
  // Checked after the loop because these may stand in the session part or in the section, in any
  // order.
  if (d.iceUfrag.empty() || d.icePwd.empty()) return std::unexpected(Errorf("sdp: missing ice credentials"));
  if (!haveFingerprint) return std::unexpected(Errorf("sdp: missing sha-256 fingerprint"));
  if (!haveSetup) d.setup = Setup::ActPass;
  // The newer form may leave the port out, and then 5000 is taken.
  if (!d.legacySctpMap && !haveSctpPort) d.sctpPort = 5000;
  return d;
}

std::string FingerprintText(const std::array<std::uint8_t, 32>& fp) {
  std::string s;
  s.reserve(96);
  static constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < fp.size(); ++i) {
    if (i > 0) s += ':';
    // High half first: 0xAB gives index 10, "A", then 11, "B".
    s += hex[fp[i] >> 4];
    s += hex[fp[i] & 15];
  }
  return s;
}

std::string Write(const Description& d) {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Dropping two bits leaves at most 62, so the id also fits a signed 64-bit number.
  const std::uint64_t sessionId = rng() >> 2;
  std::string s;
  s += ostrim::Sprintf("v=0\r\no=- %v 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", sessionId);
  // The BUNDLE group names the section by its mid, so this must be the same value as a=mid below.
  s += ostrim::Sprintf("a=group:BUNDLE %v\r\na=msid-semantic: WMS\r\n", d.mid);
  // The older form changes both this line and the sctpmap line further down; the two tests must
  // stay in step.
  if (d.legacySctpMap) {
    s += ostrim::Sprintf("m=application 9 DTLS/SCTP %v\r\n", d.sctpPort);
  } else {
    s += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  }
  // The address here and the port in the media line are placeholders; the usable ones are in the
  // candidate lines.
  s += "c=IN IP4 0.0.0.0\r\n";
  for (const Candidate& c : d.candidates) {
    s += ostrim::Sprintf("a=candidate:%v %v udp %v %v %v typ %v\r\n", c.foundation, c.component, c.priority,
                         c.address, c.port, c.type);
  }
  // Tells the peer that the list is complete and no candidates will follow separately.
  s += "a=end-of-candidates\r\n";
  s += ostrim::Sprintf("a=ice-ufrag:%v\r\na=ice-pwd:%v\r\n", d.iceUfrag, d.icePwd);
  s += ostrim::Sprintf("a=fingerprint:sha-256 %v\r\n", FingerprintText(d.fingerprint));
  const char* setup = d.setup == Setup::ActPass ? "actpass" : d.setup == Setup::Active ? "active" : "passive";
  s += ostrim::Sprintf("a=setup:%v\r\na=mid:%v\r\n", setup, d.mid);
  if (d.legacySctpMap) {
    s += ostrim::Sprintf("a=sctpmap:%v webrtc-datachannel 65535\r\n", d.sctpPort);
  } else {
    s += ostrim::Sprintf("a=sctp-port:%v\r\n", d.sctpPort);
  }
  s += ostrim::Sprintf("a=max-message-size:%v\r\n", d.maxMessageSize);
  return s;
}

}  // namespace torrent::webtorrent::sdp

/*
 * Finds UPnP devices with an SSDP search over UDP. SsdpSearch sends the request text to the
 * configured address, then polls one socket until the window closes, enough answers are in or the
 * context ends. Datagrams go through ParseSsdpAnswer, and those that are malformed, of another
 * search target or already known by location are dropped. Bad settings, a socket that cannot be
 * opened or a failed first send give an error; silence gives an empty list, and cancellation gives
 * whatever was gathered.
 */
#include "p2p/nat/ssdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "p2p/nat/xml.h"

namespace ostrim::p2p::nat {

namespace {

// Owns the descriptor and closes it on every return path; it cannot be copied, as a copy would
// close it twice. A negative descriptor from a failed socket call is left alone.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char from
           // the network can hold.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

Result<sockaddr_in> parseSearchAddress(std::string_view text) {
  const auto bad = [&] {
    return std::unexpected(NewError("ssdp: bad search address \"" + std::string(text) + "\""));
  };
  // Splits at the last colon, so what follows it must be the port.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad();
  const auto ip = netutil::ParseIP(text.substr(0, colon));
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // Requiring end to reach the end of the text rejects trailing characters: "1900" passes, "1900x"
  // does not. An IPv6 host is refused because the socket is IPv4.
  if (!ip || ip->size() != 4 || ec != std::errc() || end != portText.data() + portText.size() ||
      port == 0 || port > 65535) {
    return bad();
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  std::memcpy(&sa.sin_addr, ip->bytes().data(), 4);
  return sa;
}

}  // namespace

std::string SsdpSearchRequest(std::string_view hostPort, std::string_view st, int mx) {
  return Sprintf(
      "M-SEARCH * HTTP/1.1\r\nHOST: %s\r\nMAN: \"ssdp:discover\"\r\nMX: %d\r\nST: %s\r\n\r\n",
      hostPort, mx, st);
}

std::optional<SsdpAnswer> ParseSsdpAnswer(std::string_view datagram) {
  std::size_t lineEnd = datagram.find("\r\n");
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::string_view status = datagram.substr(0, lineEnd);
  if (status.substr(0, 9) != "HTTP/1.1 " && status.substr(0, 9) != "HTTP/1.0 ") return std::nullopt;
  // In "HTTP/1.1 200 OK" the code starts at offset 9. The prefix check above has proved that the
  // line has nine characters, so substr cannot throw.
  if (status.substr(9, 3) != "200") return std::nullopt;
  SsdpAnswer answer;
  std::size_t pos = lineEnd + 2;
  while (pos < datagram.size()) {
    lineEnd = datagram.find("\r\n", pos);
    // A last line without CRLF runs to the end of the datagram; pos then passes the size and the
    // loop stops.
    if (lineEnd == std::string_view::npos) lineEnd = datagram.size();
    const std::string_view line = datagram.substr(pos, lineEnd - pos);
    pos = lineEnd + 2;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = TrimSpace(line.substr(0, colon));
    const std::string value(TrimSpace(line.substr(colon + 1)));
    if (equalNoCase(name, "ST")) answer.st = value;
    else if (equalNoCase(name, "LOCATION")) answer.location = value;
    else if (equalNoCase(name, "USN")) answer.usn = value;
  }
  // Without a location there is nowhere to fetch the device description from; ST and USN may be
  // empty here.
  if (answer.location.empty()) return std::nullopt;
  return answer;
}

Result<std::vector<SsdpAnswer>> SsdpSearch(const Context& ctx, std::string_view st,
                                           const SsdpSearchOptions& options) {
  const Result<sockaddr_in> to = parseSearchAddress(options.address);
  if (!to) return std::unexpected(to.error());
  const Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.fd() < 0) return std::unexpected(NewError(Sprintf("ssdp: socket: %s", std::strerror(errno))));
  const int ttl = 2;
  setsockopt(sock.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + options.window;
  // MX is the number of seconds devices may spread their answers over, so it follows the window in
  // whole seconds: 2500 ms gives 2, and 300 ms is raised from 0 to 1.
  const int mx = std::max<int>(1, static_cast<int>(
                                      std::chrono::duration_cast<std::chrono::seconds>(options.window).count()));
  const std::string request = SsdpSearchRequest(options.address, st, mx);
  // UDP may lose the search: it goes out twice, the second time a little later.
  int sent = 0;
  const auto send = [&]() -> Error {
    const ssize_t n = ::sendto(sock.fd(), request.data(), request.size(), 0,
                               reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
    // Only the first send is fatal. A failed second one still counts as sent, so it is not tried
    // again.
    if (n < 0 && sent == 0) return NewError(Sprintf("ssdp: send: %s", std::strerror(errno)));
    ++sent;
    return {};
  };
  if (Error err = send()) return std::unexpected(err);

  std::vector<SsdpAnswer> answers;
  std::array<char, 2048> buf{};
  while (answers.size() < options.maxAnswers && !ctx.done()) {
    const auto now = Clock::now();
    if (now >= end) break;
    if (sent == 1 && now - start >= std::chrono::milliseconds(100)) (void)send();
    // Truncates to 0 in the last millisecond; the 1 added to the poll timeout keeps the loop from
    // spinning until the window closes.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    pollfd pfd{sock.fd(), POLLIN, 0};
    // Short polls so that a cancelled context ends the search promptly.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)) + 1);
    if (ready <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds the 2048
    // byte buffer, which is how the size check below detects a cut one.
    const ssize_t n = ::recvfrom(sock.fd(), buf.data(), buf.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A datagram larger than the buffer is no answer of a real device.
    if (n <= 0 || static_cast<std::size_t>(n) > buf.size() || from.sin_family != AF_INET) continue;
    std::optional<SsdpAnswer> answer = ParseSsdpAnswer(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    if (!answer || answer->st != st) continue;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&from.sin_addr);
    answer->from = netutil::IP(std::vector<std::uint8_t>(b, b + 4));
    // A device may answer both sends, and may do so for several services with one description, so
    // its location is kept once, with the first answer's details.
    const bool seen = std::any_of(answers.begin(), answers.end(), [&](const SsdpAnswer& a) {
      return a.location == answer->location;
    });
    if (!seen) answers.push_back(std::move(*answer));
  }
  return answers;
}

}  // namespace ostrim::p2p::nat

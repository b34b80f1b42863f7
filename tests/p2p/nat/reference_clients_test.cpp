// The fakes are checked against the Debian reference clients, so that what the tests of the
// back ends talk to is the protocol real gateways speak.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "fake_igd.h"
#include "fake_natpmp.h"

namespace ostrim::p2p::nat::testing {
namespace {

// The program's path when it is installed.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without a PATH the two usual directories are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The last directory has no colon after it, so npos is cut down to the length. For
    // "/usr/bin:/bin" (13 characters) the ends are 8 and 13; start then becomes 14 and the loop
    // stops.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // An empty result tells the caller to skip its test.
  return "";
}

// Runs the command (bounded by timeout(1)) and returns its output with standard error.
std::string run(const std::string& command, int& status) {
  // popen() hands this to a shell, so arguments with spaces need quotes, as 'ostrim test' has
  // below. When the 20 seconds run out, timeout exits with a nonzero status and the status check
  // fails.
  const std::string full = "timeout 20 " + command + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) {
    status = -1;
    return "";
  }
  std::string out;
  std::array<char, 512> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // This is a wait status and not the bare exit code, but it is 0 exactly when the command exited
  // with 0.
  status = ::pclose(p);
  return out;
}

TEST(ReferenceClients, UpnpcDrivesTheFakeGateway) {
  const std::string upnpc = findProgram("upnpc");
  if (upnpc.empty()) GTEST_SKIP() << "upnpc (Debian package miniupnpc) is not installed";
  FakeIgd igd;
  ASSERT_TRUE(igd.ok());

  int status = 0;
  // With -u the client fetches the description from this address directly, so no SSDP search is
  // involved.
  std::string out = run(upnpc + " -u " + igd.location() + " -s", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("ExternalIPAddress = 203.0.113.7"), std::string::npos) << out;

  // For -a upnpc takes the internal address, internal port, external port, protocol and lease
  // time, so 30303 is the internal port here.
  out = run(upnpc + " -u " + igd.location() + " -e 'ostrim test' -a 192.168.1.2 30303 30304 TCP 3600",
            status);
  EXPECT_EQ(status, 0) << out;
  bool added = false;
  // upnpc sends other actions around the add, so the record is searched instead of taking its last
  // entry.
  for (const SoapRecord& r : igd.soapRequests()) {
    if (r.action != "AddPortMapping") continue;
    added = true;
    EXPECT_EQ(r.path, "/ctl/IPConn");
    EXPECT_EQ(r.soapAction, "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");
    EXPECT_EQ(r.args.at("NewExternalPort"), "30304");
    EXPECT_EQ(r.args.at("NewInternalPort"), "30303");
    EXPECT_EQ(r.args.at("NewInternalClient"), "192.168.1.2");
    EXPECT_EQ(r.args.at("NewProtocol"), "TCP");
    EXPECT_EQ(r.args.at("NewPortMappingDescription"), "ostrim test");
    EXPECT_EQ(r.args.at("NewLeaseDuration"), "3600");
  }
  // Without this check the test would pass even if no AddPortMapping had arrived, because the loop
  // would have compared nothing.
  EXPECT_TRUE(added) << out;
  // upnpc reads the mapping back to show it.
  EXPECT_NE(out.find("192.168.1.2:30303"), std::string::npos) << out;

  out = run(upnpc + " -u " + igd.location() + " -d 30304 TCP", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(igd.actions().back(), "DeletePortMapping") << out;
}

TEST(ReferenceClients, NatpmpcDrivesTheFakeGateway) {
  const std::string natpmpc = findProgram("natpmpc");
  if (natpmpc.empty()) GTEST_SKIP() << "natpmpc (Debian package natpmpc) is not installed";
  // natpmpc always talks to the standard port.
  FakeNatPmp gw(FakeNatPmpOptions{.port = 5351});
  // A failed bind on the fixed port says nothing about the fake's protocol, so the test is skipped
  // and not failed.
  if (!gw.ok()) GTEST_SKIP() << "127.0.0.1:5351 is taken; cannot run natpmpc against the fake";

  int status = 0;
  std::string out = run(natpmpc + " -g 127.0.0.1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Public IP address : 198.51.100.23"), std::string::npos) << out;

  // natpmpc names the public port first and the private one second, the reverse of upnpc's order
  // above.
  out = run(natpmpc + " -g 127.0.0.1 -a 30304 30303 udp 90", status);
  EXPECT_EQ(status, 0) << out;
  // (sic: the client spells it "liftime")
  EXPECT_NE(out.find("Mapped public port 30304 protocol UDP to local port 30303 liftime 90"),
            std::string::npos)
      << out;
  const auto requests = gw.requests();
  ASSERT_FALSE(requests.empty());
  // The mapping request is the last one this run sends; opcode 1 is UDP.
  EXPECT_EQ(requests.back().opcode, 1);
  EXPECT_EQ(requests.back().internalPort, 30303);
  EXPECT_EQ(requests.back().externalPort, 30304);
  EXPECT_EQ(requests.back().lifetime, 90u);
}

}  // namespace
}  // namespace ostrim::p2p::nat::testing

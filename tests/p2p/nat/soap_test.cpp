/*
 * Tests the SOAP layer against a fake gateway over HTTP. Calls go through ConnectionClient and its
 * SoapClient to the fake, which records each action with its arguments or returns a chosen fault,
 * body or delay. The cases cover correct requests, faults as typed errors, rejected answers, and
 * the two ways a call can be cut short: its own timeout and its context.
 */
#include "p2p/nat/soap.h"

#include <gtest/gtest.h>

#include "fake_igd.h"
#include "p2p/nat/http.h"

namespace ostrim::p2p::nat {
namespace {

using namespace std::chrono_literals;
using testing::FakeIgd;
using testing::FakeIgdOptions;

constexpr const char* kIP1 = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The path has to be the control path of the fake's default service. The timeout is a parameter so
// that the timing tests can make it shorter or longer than the limit they check.
std::shared_ptr<SoapClient> clientFor(const FakeIgd& igd, std::chrono::milliseconds timeout = 2s) {
  auto soap = std::make_shared<SoapClient>(
      *ParseHttpUrl("http://127.0.0.1:" + std::to_string(igd.port()) + "/ctl/IPConn"), kIP1);
  soap->SetHTTPTimeout(timeout);
  return soap;
}

TEST(ConnectionClient, ActionsReachTheGateway) {
  FakeIgd igd;
  ASSERT_TRUE(igd.ok());
  ConnectionClient c(clientFor(igd));

  const auto ip = c.GetExternalIPAddress();
  ASSERT_TRUE(ip) << ip.error().message();
  EXPECT_EQ(*ip, "203.0.113.7");

  const auto status = c.GetNATRSIPStatus();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_TRUE(status->natEnabled);
  EXPECT_FALSE(status->rsipAvailable);

  // The description contains markup characters on purpose: they must be escaped in the XML, and
  // the fake must read back the same text, as checked below.
  ASSERT_FALSE(c.AddPortMapping("", 30303, "UDP", 30304, "192.168.1.5", true, "a <b> & 'c'", 3600));
  const auto req = igd.soapRequests().back();
  // The quotation marks are part of the SOAPAction header's value.
  EXPECT_EQ(req.soapAction, std::string("\"") + kIP1 + "#AddPortMapping\"");
  EXPECT_EQ(req.args.at("NewRemoteHost"), "");
  EXPECT_EQ(req.args.at("NewExternalPort"), "30303");
  EXPECT_EQ(req.args.at("NewProtocol"), "UDP");
  EXPECT_EQ(req.args.at("NewInternalPort"), "30304");
  EXPECT_EQ(req.args.at("NewInternalClient"), "192.168.1.5");
  // Booleans are sent as 1 or 0, not as words.
  EXPECT_EQ(req.args.at("NewEnabled"), "1");
  EXPECT_EQ(req.args.at("NewPortMappingDescription"), "a <b> & 'c'");
  EXPECT_EQ(req.args.at("NewLeaseDuration"), "3600");

  EXPECT_FALSE(c.DeletePortMapping("", 30303, "UDP"));
  EXPECT_EQ(igd.actions().back(), "DeletePortMapping");
}

TEST(ConnectionClient, FaultsCarryTheUPnPError) {
  FakeIgdOptions o;
  o.addMappingFault = 718;
  FakeIgd igd(o);
  ConnectionClient c(clientFor(igd));
  const Error err = c.AddPortMapping("", 1, "TCP", 1, "192.168.1.5", true, "", 0);
  ASSERT_TRUE(err);
  // As<SoapFault> finds the typed fault in the error, so callers can act on the code without
  // parsing the message.
  const SoapFault* fault = As<SoapFault>(err);
  ASSERT_NE(fault, nullptr) << err.message();
  EXPECT_EQ(fault->code(), 718);
  EXPECT_EQ(err.message(), "AddPortMapping: UPnP error 718: ConflictInMappingEntry");

  // Nothing was mapped on port 9, so the fake answers with fault 714.
  const Error missing = c.DeletePortMapping("", 9, "TCP");
  ASSERT_NE(As<SoapFault>(missing), nullptr) << missing.message();
  EXPECT_EQ(As<SoapFault>(missing)->code(), 714);
}

TEST(ConnectionClient, BadAnswersAreErrors) {
  // The elements are closed properly and carry the expected names, so it is the size, over 100
  // KiB, that has to get this body rejected.
  std::string huge = "<s:Envelope xmlns:s=\"x\"><s:Body><u:GetExternalIPAddressResponse>";
  while (huge.size() < 100 * 1024) huge += "<NewExternalIPAddress>1.2.3.4</NewExternalIPAddress>";
  huge += "</u:GetExternalIPAddressResponse></s:Body></s:Envelope>";
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {huge, "response body larger than"},
      {"<html>hello</html>", "GetExternalIPAddress: answer is not a SOAP envelope"},
      {"<s:Envelope xmlns:s=\"x\"><s:Body/></s:Envelope>",
       "GetExternalIPAddress: answer has no GetExternalIPAddressResponse"},
      {"<!DOCTYPE x [<!ENTITY e \"e\">]><s:Envelope/>", "document type declarations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeIgdOptions o;
    o.soapOverride = c.body;
    FakeIgd igd(o);
    ConnectionClient client(clientFor(igd));
    const auto ip = client.GetExternalIPAddress();
    ASSERT_FALSE(ip);
    // Only a fragment is compared, since two of the expected texts are just part of the message.
    EXPECT_NE(ip.error().message().find(c.error), std::string::npos) << ip.error().message();
  }
}

TEST(ConnectionClient, BooleansInEveryForm) {
  // Case and surrounding blanks do not matter, as "NO" and " false " show.
  for (const auto& [text, value] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"true", true}, {"Yes", true}, {"0", false}, {" false ", false}, {"NO", false}}) {
    const auto b = ParseUpnpBool(text);
    ASSERT_TRUE(b) << text;
    EXPECT_EQ(*b, value) << text;
  }
  // Any other text is an error and does not count as false.
  EXPECT_FALSE(ParseUpnpBool("2"));
  EXPECT_FALSE(ParseUpnpBool(""));
}

TEST(SoapClient, GivesUpAtItsTimeout) {
  FakeIgdOptions o;
  o.soapDelay = 10s;
  FakeIgd igd(o);
  // Far shorter than the fake's 10s delay, so the call can only end in time through the client's
  // own timeout.
  ConnectionClient c(clientFor(igd, 300ms));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.GetExternalIPAddress());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(SoapClient, GivesUpWhenItsContextEnds) {
  FakeIgdOptions o;
  o.soapDelay = 10s;
  FakeIgd igd(o);
  // The client's timeout is as long as the fake's delay, which leaves the 200ms context as the
  // only thing that can end the call early.
  auto soap = clientFor(igd, 10s);
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 200ms);
  soap->SetContext(ctx);
  ConnectionClient c(soap);
  const auto start = std::chrono::steady_clock::now();
  const auto ip = c.GetExternalIPAddress();
  ASSERT_FALSE(ip);
  EXPECT_TRUE(Is(ip.error(), ErrDeadlineExceeded())) << ip.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Called only after the checks, so the error above comes from the deadline and not from a
  // cancellation.
  cancel();
}

}  // namespace
}  // namespace ostrim::p2p::nat

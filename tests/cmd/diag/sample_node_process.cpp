#include "sample_node_process.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace ostrim::testing {

SampleNode::SampleNode(std::vector<std::string> options, int port) {
  std::vector<std::string> args{"--addr", "127.0.0.1", "--port", std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  process_ = std::make_unique<Process>(OSTRIM_SAMPLE_NODE_EXE, args, std::vector<std::string>{});
  const auto line = process_->readLine(std::chrono::seconds(20));
  const std::string prefix = "listening on ";
  if (!line || !line->starts_with(prefix)) return;
  addr_ = line->substr(prefix.size());
  port_ = std::stoi(addr_.substr(addr_.rfind(':') + 1));
}

SampleNode::~SampleNode() {
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(10));
}

bool connectionEstablished(int port) {
  // /proc/net/tcp rows: "sl local_address rem_address st ...", addresses as HEXIP:HEXPORT, state
  // 01 for ESTABLISHED.
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string sl, local, remote, state;
    row >> sl >> local >> remote >> state;
    const auto colon = remote.find(':');
    if (colon == std::string::npos) continue;
    if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01") return true;
  }
  return false;
}

bool waitForConnection(int port, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (connectionEstablished(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace ostrim::testing

/*
 * Runs the sample node as a child process, takes its address from the first line it prints, and
 * scans later output for logged requests.
 */
#include "sample_node_process.h"

#include <signal.h>

namespace ostrim::testing {

SampleNode::SampleNode(std::vector<std::string> options, int port) {
  std::vector<std::string> args{"--addr", "127.0.0.1", "--port", std::to_string(port)};
  args.insert(args.end(), options.begin(), options.end());
  process_ = std::make_unique<Process>(OSTRIM_SAMPLE_NODE_EXE, args, std::vector<std::string>{});
  const auto line = process_->readLine(std::chrono::seconds(20));
  const std::string prefix = "listening on ";
  // On a timeout or a different first line addr_ stays empty, so ok() returns false.
  if (!line || !line->starts_with(prefix)) return;
  addr_ = line->substr(prefix.size());
  port_ = std::stoi(addr_.substr(addr_.rfind(':') + 1));
}

bool SampleNode::waitForRequest(const std::string& part, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Recomputed each round, so unrelated lines do not restart the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto line = process_->readLine(left);
    if (!line) return false;
    if (line->starts_with("request ") && line->find(part) != std::string::npos) return true;
  }
}

SampleNode::~SampleNode() {
  // Signal first, or the wait would sit out its ten seconds on a running node.
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(10));
}

}  // namespace ostrim::testing

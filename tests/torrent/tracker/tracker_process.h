#pragma once
// The trackers the tests announce to, each a child process on free loopback ports for the life
// of the object: opentracker, and bittorrent-tracker under node (which reports its ports and the
// events it receives on standard output).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace torrent::testing {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& cwd = "/") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Built before forking: the child of a threaded process may not allocate.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ChildProcess() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(stdout_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of output; empty at the deadline or at the end of the output.
  std::string readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buf_;
};

// Whether something accepts TCP connections at ip:port yet.
inline bool accepting(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// opentracker cannot be told to take a free port, so it gets a loopback address of its own,
// drawn from 127.0.0.0/8: nobody else on the machine binds that address. Debian builds it to
// serve only the info hashes of its whitelist.
class Opentracker {
 public:
  explicit Opentracker(const std::vector<std::string>& hexInfoHashes) {
    std::random_device rd;
    ip_ = "127." + std::to_string(1 + rd() % 250) + "." + std::to_string(rd() % 256) + "." + std::to_string(2 + rd() % 250);
    dir_ = std::filesystem::temp_directory_path() / ("ostrim-opentracker-" + std::to_string(::getpid()) + "-" + ip_);
    std::filesystem::create_directories(dir_);
    {
      std::ofstream w(dir_ / "whitelist");
      for (const auto& h : hexInfoHashes) w << h << "\n";
    }
    proc_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"opentracker", "-i", ip_, "-p", std::to_string(kPort), "-P", std::to_string(kPort),
                                 "-d", dir_.string(), "-w", "whitelist"},
        dir_.string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepting(ip_, kPort)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("opentracker did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Opentracker() {
    proc_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string http() const { return "http://" + ip_ + ":" + std::to_string(kPort) + "/announce"; }
  std::string udp() const { return "udp://" + ip_ + ":" + std::to_string(kPort); }

 private:
  static constexpr int kPort = 6969;
  std::string ip_;
  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> proc_;
};

// bittorrent-tracker with the given announce interval; its events arrive as lines of JSON.
class NodeTracker {
 public:
  explicit NodeTracker(std::chrono::milliseconds interval) {
    const std::string src = OSTRIM_SOURCE_DIR;
    proc_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "node", src + "/tests/torrent/tracker/oracle/bt_tracker.js", src + "/third_party/tracker-oracle",
        std::to_string(interval.count())});
    const std::string ports = proc_->readLine(std::chrono::seconds(30));
    if (std::sscanf(ports.c_str(), "{\"http\":%d,\"udp\":%d,\"http6\":%d}", &http_, &udp_, &http6_) != 3) {
      throw std::runtime_error("bittorrent-tracker did not start: " + ports);
    }
  }
  static bool installed() {
    return std::filesystem::exists(std::string(OSTRIM_SOURCE_DIR) + "/third_party/tracker-oracle/node_modules/bittorrent-tracker");
  }
  std::string http() const { return "http://127.0.0.1:" + std::to_string(http_) + "/announce"; }
  std::string udp() const { return "udp://127.0.0.1:" + std::to_string(udp_); }
  std::string http6() const { return "http://[::1]:" + std::to_string(http6_) + "/announce"; }
  // Waits for an event line holding text.
  bool awaitEvent(const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const std::string line = proc_->readLine(left);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<ChildProcess> proc_;
  int http_ = 0, udp_ = 0, http6_ = 0;
};

}  // namespace torrent::testing

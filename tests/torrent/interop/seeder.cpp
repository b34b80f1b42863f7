#include "seeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "base/format.h"

extern char** environ;

namespace torrent::testing {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads the first line from fd, waiting at most until the deadline.
ostrim::Result<std::string> readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(ostrim::NewError("seeder: no ready line in time"));
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::unexpected(ostrim::Errorf("seeder: exited before it was ready (%q)", line));
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

ostrim::Result<std::unique_ptr<LibtorrentSeeder>> LibtorrentSeeder::Start(const SeederOptions& opts) {
  std::unique_ptr<LibtorrentSeeder> s(new LibtorrentSeeder);
  char dirTemplate[] = "/tmp/ostrim-seeder-XXXXXX";
  if (!::mkdtemp(dirTemplate)) return std::unexpected(ostrim::NewError("seeder: mkdtemp failed"));
  s->dir_ = dirTemplate;

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    return std::unexpected(ostrim::NewError("seeder: pipe failed"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string script = std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/interop/libtorrent_seeder.py";
  const std::string length = std::to_string(opts.length);
  const std::string pieceLength = std::to_string(opts.pieceLength);
  std::vector<std::string> args = {kPython, script, "--dir", s->dir_, "--encryption", opts.encryption,
                                   "--level", opts.level, "--length", length, "--piece-length",
                                   pieceLength};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&s->pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  s->stdinFd_ = in[1];
  if (rc != 0) {
    s->pid_ = -1;
    ::close(out[0]);
    return std::unexpected(ostrim::Errorf("seeder: cannot start %s: %s", kPython, std::strerror(rc)));
  }
  auto line = readLine(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ::close(out[0]);
  if (!line) return std::unexpected(line.error());
  std::istringstream fields(*line);
  std::string word, hash;
  long port = 0;
  fields >> word >> port >> hash >> s->numPieces_;
  if (word != "ready" || port <= 0 || port > 65535 || s->infoHash_.FromHexString(hash)) {
    return std::unexpected(ostrim::Errorf("seeder: unexpected ready line %q", *line));
  }
  s->port_ = static_cast<std::uint16_t>(port);
  return s;
}

LibtorrentSeeder::~LibtorrentSeeder() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

}  // namespace torrent::testing

/*
 * Starts helper programs as child processes, reads their reports over pipes and cleans up after
 * them. Each Start passes its options as command line arguments through spawnScript to SpawnPiped,
 * then blocks until the child prints a ready line with its port. The returned object owns the
 * child and the write end of its input; the leecher and the swarm peer also keep its output open
 * for Wait and WaitPeer. Destructors end the child through stopScript before deleting its
 * temporary directory, if it has one. RunUntil stands apart: it uses no pipes and reaps its
 * program before returning.
 */
#include "seeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/format.h"

extern char** environ;

namespace torrent::testing {

// Reads a byte at a time so that nothing past the newline is taken from the pipe: there is no
// buffer to carry over, and the next call starts at the next line. The newline itself is dropped.
ostrim::Result<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  for (;;) {
    // Recomputed on each pass, so a slow writer cannot stretch the wait by sending single bytes.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(ostrim::NewError("seeder: no ready line in time"));
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::unexpected(ostrim::Errorf("seeder: exited before it was ready (%q)", line));
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// On a failed spawn pid is -1 but both descriptors are set, so the caller has to close them. When
// the pipes cannot be made, the output arguments keep the values they came with.
ostrim::Error SpawnPiped(std::vector<std::string> args, pid_t& pid, int& stdinFd, int& stdoutFd) {
  int in[2], out[2];
  // Close-on-exec keeps our ends out of this child and of others started later. A stray copy of
  // the input's write end in another process would keep the child from seeing end of file when we
  // close ours.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return ostrim::Errorf("%s: pipe failed", args[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1 survive
  // into the program.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  // The pointers refer into args, which must stay unchanged until the spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdinFd = in[1];
  stdoutFd = out[0];
  // posix_spawn returns the error number itself, so the message is built from rc and not from
  // errno.
  if (rc != 0) {
    pid = -1;
    return ostrim::Errorf("cannot start %s: %s", args[0], std::strerror(rc));
  }
  return nullptr;
}

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Starts /usr/bin/python3 on a script of tests/torrent/interop with args; its standard input and
// output become pipes of ours.
ostrim::Error spawnScript(const std::string& name, const std::vector<std::string>& scriptArgs, pid_t& pid,
                          int& stdinFd, int& stdoutFd) {
  std::vector<std::string> args = {kPython, std::string(OSTRIM_SOURCE_DIR) + "/tests/torrent/interop/" + name};
  args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
  return SpawnPiped(std::move(args), pid, stdinFd, stdoutFd);
}

// Closes the script's input, then kills it if it lingers.
void stopScript(pid_t pid, int stdinFd) {
  // End of file on its input is the child's signal to stop. This comes before the pid check
  // because a failed spawn leaves an open descriptor with pid -1.
  if (stdinFd >= 0) ::close(stdinFd);
  if (pid <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means still running. The child's pid, once reaped, or an error ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits (at most 30 s) for a "ready <port>" line.
ostrim::Result<std::uint16_t> readReadyPort(int fd, std::string_view what) {
  auto line = ReadLine(fd, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  if (!line) return std::unexpected(line.error());
  std::istringstream fields(*line);
  std::string word;
  // Parsed wider than a port so that 70000 is rejected by the range check; stored straight into 16
  // bits it would become 4464. Missing or non-numeric text leaves 0, which is rejected too.
  long port = 0;
  fields >> word >> port;
  if (word != "ready" || port <= 0 || port > 65535) {
    return std::unexpected(ostrim::Errorf("%s: unexpected ready line %q", what, *line));
  }
  return static_cast<std::uint16_t>(port);
}

ostrim::Result<std::string> makeTempDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char dirTemplate[] = "/tmp/ostrim-interop-XXXXXX";
  if (!::mkdtemp(dirTemplate)) return std::unexpected(ostrim::NewError("mkdtemp failed"));
  return std::string(dirTemplate);
}

}  // namespace

ostrim::Result<std::unique_ptr<LibtorrentSeeder>> LibtorrentSeeder::Start(const SeederOptions& opts,
                                                                          const ExistingTorrent* existing) {
  // Owned from the start, so each early return below runs the destructor, which stops the script
  // and removes the directory.
  std::unique_ptr<LibtorrentSeeder> s(new LibtorrentSeeder);
  auto dir = makeTempDir();
  if (!dir) return std::unexpected(dir.error());
  s->dir_ = *dir;
  int outFd = -1;
  // With an existing torrent the script works in the caller's directory, while dir_ stays the
  // temporary one, so the destructor does not delete the caller's data.
  std::vector<std::string> args = {"--dir", existing ? existing->dataDir : s->dir_, "--encryption",
                                   opts.encryption, "--level", opts.level, "--length", std::to_string(opts.length),
                                   "--piece-length", std::to_string(opts.pieceLength), "--transport",
                                   opts.transport};
  if (existing) {
    args.push_back("--torrent");
    args.push_back(existing->torrentPath);
  }
  if (ostrim::Error err = spawnScript("libtorrent_seeder.py", args, s->pid_, s->stdinFd_, outFd)) {
    if (outFd >= 0) ::close(outFd);
    return std::unexpected(err);
  }
  auto line = ReadLine(outFd, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ::close(outFd);
  if (!line) return std::unexpected(line.error());
  std::istringstream fields(*line);
  std::string word, hash;
  long port = 0;
  fields >> word >> port >> hash >> s->numPieces_;
  // FromHexString gives an error, which tests true, when the hash is malformed.
  if (word != "ready" || port <= 0 || port > 65535 || s->infoHash_.FromHexString(hash)) {
    return std::unexpected(ostrim::Errorf("seeder: unexpected ready line %q", *line));
  }
  s->port_ = static_cast<std::uint16_t>(port);
  return s;
}

LibtorrentSeeder::~LibtorrentSeeder() {
  stopScript(pid_, stdinFd_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

ostrim::Result<std::unique_ptr<LibtorrentLeecher>> LibtorrentLeecher::Start(const LeecherOptions& opts) {
  std::unique_ptr<LibtorrentLeecher> l(new LibtorrentLeecher);
  auto dir = makeTempDir();
  if (!dir) return std::unexpected(dir.error());
  l->dir_ = *dir;
  // The torrent is a dictionary with the single key info, whose value is infoBytes as given. The
  // block closes the stream, so the file is complete before the script starts.
  const std::string torrentPath = l->dir_ + "/in.torrent";
  {
    std::ofstream f(torrentPath, std::ios::binary);
    f << "d4:info";
    f.write(reinterpret_cast<const char*>(opts.infoBytes.data()), static_cast<std::streamsize>(opts.infoBytes.size()));
    f << "e";
  }
  std::filesystem::create_directories(l->dir_ + "/data");
  if (ostrim::Error err = spawnScript("libtorrent_leecher.py",
                                      {"--torrent", torrentPath, "--dir", l->dir_ + "/data", "--peer-port",
                                       std::to_string(opts.peerPort), "--encryption", opts.encryption, "--level",
                                       opts.level, "--timeout", std::to_string(opts.timeoutSeconds),
                                       "--transport", opts.transport},
                                      l->pid_, l->stdinFd_, l->stdoutFd_)) {
    return std::unexpected(err);
  }
  auto port = readReadyPort(l->stdoutFd_, "leecher");
  if (!port) return std::unexpected(port.error());
  l->port_ = *port;
  return l;
}

// Takes the script's next line after the ready line. If its first word is not "complete", the
// whole line becomes the error text.
ostrim::Result<LeecherResult> LibtorrentLeecher::Wait(std::chrono::seconds timeout) {
  auto line = ReadLine(stdoutFd_, std::chrono::steady_clock::now() + timeout);
  if (!line) return std::unexpected(line.error());
  std::istringstream fields(*line);
  std::string word;
  LeecherResult r;
  fields >> word >> r.bytes >> r.seconds >> r.cpuSeconds;
  if (word != "complete") return std::unexpected(ostrim::Errorf("leecher: %s", *line));
  return r;
}

LibtorrentLeecher::~LibtorrentLeecher() {
  // Closing the read end first releases a script blocked on writing to a full pipe.
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stopScript(pid_, stdinFd_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

ostrim::Result<std::unique_ptr<LibtorrentSwarmPeer>> LibtorrentSwarmPeer::Start(
    const std::vector<std::uint8_t>& infoBytes, const std::vector<std::uint16_t>& connect) {
  std::unique_ptr<LibtorrentSwarmPeer> p(new LibtorrentSwarmPeer);
  auto dir = makeTempDir();
  if (!dir) return std::unexpected(dir.error());
  p->dir_ = *dir;
  const std::string torrentPath = p->dir_ + "/in.torrent";
  WriteTorrentFile(torrentPath, "http://127.0.0.1:9/announce", infoBytes);
  std::filesystem::create_directories(p->dir_ + "/data");
  std::vector<std::string> args = {"--torrent", torrentPath, "--dir", p->dir_ + "/data"};
  for (const auto port : connect) {
    args.push_back("--connect");
    args.push_back(std::to_string(port));
  }
  if (ostrim::Error err = spawnScript("libtorrent_swarm_peer.py", args, p->pid_, p->stdinFd_, p->stdoutFd_)) {
    return std::unexpected(err);
  }
  auto port = readReadyPort(p->stdoutFd_, "swarm peer");
  if (!port) return std::unexpected(port.error());
  p->port_ = *port;
  return p;
}

// Reports read while waiting for one port stay in seen_, so a later call for another port still
// finds them. One deadline covers all the lines read, and a script that exits also gives false.
bool LibtorrentSwarmPeer::WaitPeer(std::uint16_t port, int source, std::chrono::seconds timeout) {
  const auto matches = [&](const std::pair<std::uint16_t, int>& s) {
    // All bits of source must be set: with source 4, reported bits 5 match (5 & 4 = 4) and 3 do
    // not (3 & 4 = 0). Source 0 matches any report for the port.
    return s.first == port && (s.second & source) == source;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::any_of(seen_.begin(), seen_.end(), matches)) return true;
    auto line = ReadLine(stdoutFd_, deadline);
    if (!line) return false;
    std::istringstream fields(*line);
    std::string word;
    long p = 0;
    int bits = 0;
    fields >> word >> p >> bits;
    if (word == "peer") seen_.emplace_back(static_cast<std::uint16_t>(p), bits);
  }
}

LibtorrentSwarmPeer::~LibtorrentSwarmPeer() {
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stopScript(pid_, stdinFd_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

ostrim::Result<std::unique_ptr<StaticTracker>> StaticTracker::Start(std::uint16_t peerPort, const std::string& host) {
  std::unique_ptr<StaticTracker> t(new StaticTracker);
  t->host_ = host;
  int outFd = -1;
  if (ostrim::Error err = spawnScript("static_tracker.py", {"--peer-port", std::to_string(peerPort), "--host", host},
                                      t->pid_, t->stdinFd_, outFd)) {
    if (outFd >= 0) ::close(outFd);
    return std::unexpected(err);
  }
  auto port = readReadyPort(outFd, "tracker");
  ::close(outFd);
  if (!port) return std::unexpected(port.error());
  t->port_ = *port;
  return t;
}

StaticTracker::~StaticTracker() { stopScript(pid_, stdinFd_); }

void WriteTorrentFile(const std::string& path, const std::string& announceURL, const std::vector<std::uint8_t>& infoBytes) {
  std::ofstream f(path, std::ios::binary);
  // Bencoded strings carry their length first, so a URL of 27 bytes is written as "27:" and the
  // URL. Dictionary keys must be sorted, hence announce before info. The info bytes go in
  // unchanged, which keeps the info hash the same.
  f << "d8:announce" << announceURL.size() << ":" << announceURL << "4:info";
  f.write(reinterpret_cast<const char*>(infoBytes.data()), static_cast<std::streamsize>(infoBytes.size()));
  f << "e";
}

ostrim::Result<int> RunUntil(std::vector<std::string> args, const std::function<bool()>& done,
                             std::chrono::seconds timeout) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With all three streams on /dev/null, the program cannot block on output that nobody reads.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(ostrim::Errorf("cannot start %s: %s", args[0], std::strerror(rc)));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // Evaluated before the deadline, so a condition met on the last poll still counts as success.
    // An empty done is skipped, leaving only exit or timeout.
    const bool finished = done && done();
    if (finished || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, finished ? SIGTERM : SIGKILL);
      ::waitpid(pid, &status, 0);
      if (finished) return 0;
      return std::unexpected(ostrim::Errorf("%s: still running after %ds", args[0], timeout.count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A non-zero exit status is a value, not an error; a program ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace torrent::testing

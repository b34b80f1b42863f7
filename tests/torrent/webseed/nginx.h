#pragma once
// nginx serving a directory on 127.0.0.1, with Range support, for the test's lifetime. The test
// binds the listening socket itself on an ephemeral port and hands it to nginx as an inherited
// socket, so several runs at once never race for a port; the configuration, logs and temporary
// files live in a directory of their own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace torrent::testing {

class Nginx {
 public:
  explicit Nginx(const std::string& root, const std::string& extraServerConfig = {}) {
    char dirTemplate[] = "/tmp/ostrim-nginx-XXXXXX";
    if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
    prefix_ = dirTemplate;
    // Not close-on-exec: nginx takes it over.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 128) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("nginx: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    {
      std::ofstream conf(prefix_ + "/nginx.conf");
      // The inherited socket is served only with a master process. As root, the worker stays
      // root, so that it can read the test's private directories.
      if (::geteuid() == 0) conf << "user root;\n";
      conf << "daemon off;\nworker_processes 1;\n"
           << "error_log " << prefix_ << "/error.log notice;\npid " << prefix_ << "/nginx.pid;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  log_format ranges '$request_uri \"$http_range\" $status $body_bytes_sent';\n"
           << "  access_log " << prefix_ << "/access.log ranges;\n";
      for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf << "  " << t << "_temp_path " << prefix_ << "/" << t << ";\n";
      }
      conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root \"" << root << "\";\n"
           << extraServerConfig << "\n  }\n}\n";
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("NGINX=" + std::to_string(listenFd_) + ";");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"/usr/sbin/nginx", "-p", prefix_ + "/", "-c", prefix_ + "/nginx.conf",
                                     "-e", prefix_ + "/error.log"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    // A process group of its own, so that the master and its worker go together at the end.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Nothing of the test's output streams: a server outliving a killed test must not hold them.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error(std::string("cannot start nginx: ") + std::strerror(rc));
    }
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // A worker the master left behind goes too.
      ::kill(-pid_, SIGKILL);
    }
    ::close(listenFd_);
    std::error_code ec;
    std::filesystem::remove_all(prefix_, ec);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // One line per request answered so far: the URI, the "Range" header in quotes, the status and
  // the body bytes sent.
  std::vector<std::string> accessLog() const {
    std::ifstream in(prefix_ + "/access.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string errorLog() const {
    std::ifstream in(prefix_ + "/error.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string prefix_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace torrent::testing

// A stand-in for a node's diagnostics endpoint: serves realistic reports on "/debug/snapshot-sync",
// "/debug/dbs" and "/debug/dbs/<name>/tables", and can be told to misbehave per endpoint. The
// options are listed by --help (kUsage below). It stops on SIGTERM or SIGINT, also while requests
// hang.

#include <httplib.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "reports.h"

namespace {

// What one endpoint was told to do differently. The settings combine in the order serve applies
// them: the delay first, then the hang, then the status; for the content bigBody wins over body,
// and only a body that is not big can be trickled.
struct Behaviour {
  std::optional<int> status;
  std::optional<std::string> body;
  std::optional<std::size_t> bigBody;
  int delayMs = 0;
  bool hang = false;
  int trickleMs = 0;
};

struct Options {
  std::string addr = "127.0.0.1";
  int port = 6060;
  // Keyed by EP as typed, for example "dbs" or "tables/chaindata". Several options for the same EP
  // fill in one entry, and a repeated option overwrites its earlier value.
  std::map<std::string, Behaviour> behaviours;
  bool logRequests = false;
};

constexpr std::string_view kUsage = R"(usage: sample_node [options]

Serves a node's diagnostics endpoint with realistic reports: /debug/snapshot-sync, /debug/dbs
and /debug/dbs/NAME/tables. Once listening it prints "listening on ADDR:PORT" on standard
output. It stops on SIGTERM or SIGINT (Ctrl-C).

  --addr ADDR          address to listen on (default 127.0.0.1)
  --port PORT          port to listen on (default 6060); 0 picks a free one
  --log-requests       print "request PATH" as each request arrives, before it is answered

Misbehaviour per endpoint EP: snapshot-sync, dbs, tables (every database) or tables/NAME (one):
  --status EP=CODE     answer with this HTTP status
  --body EP=TEXT       answer with this body
  --body-file EP=PATH  answer with the contents of this file
  --big EP=BYTES       answer with a well-formed JSON array of this many bytes
  --delay EP=MS        wait this long before answering
  --hang EP            never answer (until stopped)
  --trickle EP=MS      send the header at once, then the body one byte every MS milliseconds
  --help, -h           show this help
)";

std::mutex gStopMu;
std::condition_variable gStopCv;
// Guarded by gStopMu and set once, by the watcher thread in main. Waiters use it as their
// predicate, so a stop that came before the wait began still ends it at once.
bool gStopping = false;

// Exits with status 2 and never returns, which lets callers carry on without an error path of
// their own.
[[noreturn]] void usage(const std::string& why) {
  std::cerr << "sample_node: " << why << " (see sample_node --help)\n";
  std::exit(2);
}

// The node builds a --big body in memory: a gibibyte is well past any limit the tests probe.
constexpr long long kMaxBig = 1LL << 30;

// A whole decimal number from min to max, or a usage error naming the option.
long long number(const std::string& option, const std::string& text, long long min,
                 long long max) {
  long long v = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that does not fit, so "80x" yields 80 with ptr at the
  // x; comparing ptr with end rejects it. A value too large for long long is reported through ec.
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < min || v > max) {
    usage(option + ": expected a number from " + std::to_string(min) + " to " +
          std::to_string(max) + ", got \"" + text + "\"");
  }
  return v;
}

std::pair<std::string, std::string> splitSetting(const std::string& s) {
  // The first '=' separates, so the value may contain more of them: "dbs=a=b" gives "dbs" and
  // "a=b".
  const auto eq = s.find('=');
  if (eq == std::string::npos) usage("expected EP=VALUE, got " + s);
  return {s.substr(0, eq), s.substr(eq + 1)};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) usage("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Options parseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, so the value is not read again as an option. Whatever follows
    // is taken, even if it starts with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--addr") {
      o.addr = next();
    } else if (a == "--port") {
      o.port = static_cast<int>(number(a, next(), 0, 65535));
    } else if (a == "--status") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].status = static_cast<int>(number(a, v, 100, 999));
    } else if (a == "--body") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].body = v;
    } else if (a == "--body-file") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].body = readFile(v);
    } else if (a == "--big") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].bigBody = static_cast<std::size_t>(number(a, v, 0, kMaxBig));
    } else if (a == "--delay") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].delayMs = static_cast<int>(number(a, v, 0, 3600000));
    } else if (a == "--trickle") {
      auto [ep, v] = splitSetting(next());
      o.behaviours[ep].trickleMs = static_cast<int>(number(a, v, 0, 3600000));
    } else if (a == "--log-requests") {
      o.logRequests = true;
    } else if (a == "--hang") {
      o.behaviours[next()].hang = true;
    } else {
      usage("unknown argument " + a);
    }
  }
  return o;
}

const Behaviour* behaviourFor(const Options& o, const std::string& specific,
                              const std::string& general) {
  // The specific entry replaces the general one as a whole; they are not merged. With --delay
  // tables=100 and --status tables/txpool=500, txpool answers 500 without a delay. The pointer
  // refers into the map, so the options must outlive its use.
  if (auto it = o.behaviours.find(specific); it != o.behaviours.end()) return &it->second;
  if (auto it = o.behaviours.find(general); it != o.behaviours.end()) return &it->second;
  return nullptr;
}

// Serves `normal` unless the endpoint was told otherwise.
void serve(const Behaviour* b, std::string_view normal, httplib::Response& res) {
  if (b != nullptr && b->delayMs > 0) {
    std::unique_lock lock(gStopMu);
    // Waiting on the condition variable instead of sleeping lets a stop cut the delay short, and
    // the mutex is released meanwhile, so other requests can wait too. After an early wake-up the
    // request goes on to its normal answer.
    gStopCv.wait_for(lock, std::chrono::milliseconds(b->delayMs), [] { return gStopping; });
  }
  if (b != nullptr && b->hang) {
    std::unique_lock lock(gStopMu);
    gStopCv.wait(lock, [] { return gStopping; });
    res.status = 503;
    return;
  }
  res.status = (b != nullptr && b->status) ? *b->status : 200;
  if (b != nullptr && b->bigBody) {
    // A well-formed JSON value of the asked size: an array padded with blanks.
    std::string big(*b->bigBody, ' ');
    // Sizes 0 and 1 have no room for both brackets, so the text stays empty or a single blank.
    // Size 2 gives "[]".
    if (big.size() >= 2) {
      big.front() = '[';
      big.back() = ']';
    }
    res.set_content(big, "application/json");
    return;
  }
  const std::string body = (b != nullptr && b->body) ? *b->body : std::string(normal);
  if (b != nullptr && b->trickleMs > 0) {
    const auto pause = std::chrono::milliseconds(b->trickleMs);
    // The provider runs after serve has returned, hence the copies of body and pause. The server
    // calls it again and again with the count of bytes sent so far as offset, and each call sends
    // one byte.
    res.set_chunked_content_provider(
        "application/json", [body, pause](std::size_t offset, httplib::DataSink& sink) {
          {
            std::unique_lock lock(gStopMu);
            // The pause comes before every step, including the closing one: 3 bytes at 100 ms take
            // about 400 ms. Returning false on a stop breaks the response off.
            if (gStopCv.wait_for(lock, pause, [] { return gStopping; })) return false;
          }
          if (offset < body.size()) {
            sink.write(body.data() + offset, 1);
          } else {
            sink.done();
          }
          return true;
        });
    return;
  }
  res.set_content(body, "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  const Options opts = parseArgs(argc, argv);

  // Signals are taken by a thread of our own so that a hung handler can be released.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Must come before any thread is started, because new threads inherit the mask. An unblocked
  // SIGTERM in some worker would end the process by default instead of waiting for sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  httplib::Server svr;
  if (opts.logRequests) {
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      static std::mutex mu;
      // Requests are handled on several threads; the lock keeps this step to one at a time. The
      // flush makes the line visible to a reader on a pipe before the answer, and Unhandled passes
      // the request on to the routes.
      std::lock_guard lock(mu);
      std::printf("request %s\n", req.path.c_str());
      std::fflush(stdout);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  svr.Get("/debug/snapshot-sync", [&](const httplib::Request&, httplib::Response& res) {
    serve(behaviourFor(opts, "snapshot-sync", "snapshot-sync"), sample_node::snapshotSync(), res);
  });
  svr.Get("/debug/dbs", [&](const httplib::Request&, httplib::Response& res) {
    serve(behaviourFor(opts, "dbs", "dbs"), sample_node::databaseNames(), res);
  });
  svr.Get(R"(/debug/dbs/([^/]+)/tables)", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const auto& tables = sample_node::databaseTables();
    const auto it = tables.find(name);
    const Behaviour* b = behaviourFor(opts, "tables/" + name, "tables");
    // An unknown database gets a 404 unless a body was set for it; a status, delay or hang alone
    // does not change that.
    if (it == tables.end() && (b == nullptr || !b->body)) {
      res.status = 404;
      res.set_content("database not found\n", "text/plain");
      return;
    }
    // For an unknown name b is known to carry a body here, so the empty view is never what gets
    // sent.
    serve(b, it == tables.end() ? std::string_view() : std::string_view(it->second), res);
  });

  int port = opts.port;
  if (port == 0) {
    // Gives the port actually chosen, or a negative number on failure, which the check below
    // shares with the fixed-port case.
    port = svr.bind_to_any_port(opts.addr);
  } else if (!svr.bind_to_port(opts.addr, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "sample_node: cannot listen on " << opts.addr << ":" << opts.port << "\n";
    return 1;
  }

  // Started only after binding has succeeded: returning from main with a joinable thread would
  // terminate the program.
  std::thread watcher([&] {
    int sig = 0;
    sigwait(&set, &sig);
    {
      // Setting the flag under the mutex closes the gap between a waiter's check of the flag and
      // its going to sleep, in which a notification would be lost. The handlers have to be
      // released because the server waits for its workers before listen_after_bind returns.
      std::lock_guard lock(gStopMu);
      gStopping = true;
    }
    gStopCv.notify_all();
    svr.stop();
  });

  // Prints the bound port, not opts.port, which may be 0. Without the flush the line could sit in
  // the buffer when standard output is a pipe.
  std::printf("listening on %s:%d\n", opts.addr.c_str(), port);
  std::fflush(stdout);
  svr.listen_after_bind();
  {
    // A stop of the server's own (not by a signal) still releases the watcher.
    std::lock_guard lock(gStopMu);
    // If the flag is unset the watcher may still be in sigwait and the join below would hang. The
    // signal is aimed at that thread, where it is blocked, so sigwait picks it up and nothing is
    // killed.
    if (!gStopping) pthread_kill(watcher.native_handle(), SIGTERM);
  }
  watcher.join();
  return 0;
}

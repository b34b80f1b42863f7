#pragma once
// The torrent record, as far as the client reaches into it: its name, its info and how much of
// it is left, its status text and its close. The rest of the record comes with adding torrents.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/sync.h"
#include "torrent/types/infohash/infohash.h"

namespace torrent {

class Client;

class Torrent {
 public:
  Torrent(Client* cl, infohash::T ih) : cl(cl), infoHash(ih) {}
  virtual ~Torrent() = default;

  // The display name, or the info's name; empty when neither is known.
  std::string Name() const {
    std::lock_guard lock(nameMu);
    return displayName;
  }
  bool haveInfo() const { return infoLength.has_value(); }
  // Total length of the info's files (the info must be known).
  std::int64_t length() const { return *infoLength; }
  std::int64_t bytesLeft() const { return bytesLeftValue; }
  // The torrent's status text (client lock held).
  virtual void writeStatus(std::string& out) const { (void)out; }
  // Closes the torrent; clean-up that must wait for the lock's release is added to wg.
  virtual ostrim::Error close(ostrim::WaitGroup& wg) {
    (void)wg;
    return nullptr;
  }

  Client* cl;
  const infohash::T infoHash;
  mutable std::mutex nameMu;
  std::string displayName;
  std::optional<std::int64_t> infoLength;
  std::int64_t bytesLeftValue = 0;
};

}  // namespace torrent

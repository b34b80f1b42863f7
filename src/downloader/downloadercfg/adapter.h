#pragma once
// Routes the torrent engine's log records into the node's root logger. Routine engine chatter
// (closed connections, peer exchange, announces, hashing progress and the like) is demoted to
// trace so that it only shows when trace output is wanted.

#include "torrent/log/handler.h"

namespace ostrim::downloader::downloadercfg {

// Re-logs each record on the root logger, at the level the record's level maps to or at trace when
// its text holds one of that level's routine substrings.
class adapterHandler final : public torrent::log::Handler {
 public:
  void Handle(const torrent::log::Record& r) const override;
  bool Enabled(torrent::log::Level l) const override;
};

// Drops everything.
class noopHandler final : public torrent::log::Handler {
 public:
  void Handle(const torrent::log::Record&) const override {}
  bool Enabled(torrent::log::Level) const override { return false; }
};

// Makes adapterHandler the only handler of the engine's default logger and silences the uTP
// binding's logger. Idempotent.
void init();

}  // namespace ostrim::downloader::downloadercfg

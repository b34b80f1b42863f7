#pragma once
// A storage back end that keeps piece data in memory (tests, small torrents).

#include <memory>

#include "torrent/storage/completion.h"
#include "torrent/storage/storage.h"

namespace torrent::storage {

// Pieces read as zeros until written. Completion goes to pc (a new map store when null).
std::shared_ptr<ClientImpl> NewMemory(std::shared_ptr<PieceCompletion> pc = nullptr);

}  // namespace torrent::storage

#pragma once
// A storage back end that keeps each torrent's files under a data directory.

#include <cstddef>
#include <memory>
#include <string>

#include "torrent/storage/completion.h"
#include "torrent/storage/storage.h"

namespace torrent::storage {

// Files go to <baseDir>/<name> (single file) or <baseDir>/<name>/<path...>. Every name and path
// component must be one plain file name: empty, ".", "..", and components holding a '/' or a NUL
// byte are refused when the torrent is opened, and so are two files with the same path or a file
// where another needs a directory. Symbolic links below baseDir are never followed and only
// regular files are read or written, so nothing outside baseDir is read or written.
// Completion goes to pc; when null, to a file store in baseDir (NewFilePieceCompletion), or to a
// map store when baseDir is empty. Torrent names of the completion file's form are refused.
// Files read and files written are kept open, the most recently used MaxOpenFiles of each kind of
// all the client's torrents, until a torrent's storage is closed.
inline constexpr std::size_t MaxOpenFiles = 32;
std::shared_ptr<ClientImpl> NewFile(std::string baseDir, std::shared_ptr<PieceCompletion> pc = nullptr);

// Checks one path component as NewFile does; the error names it.
ostrim::Error CheckPathComponent(std::string_view component);

}  // namespace torrent::storage

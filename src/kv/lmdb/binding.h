#pragma once
// Fixed values of the store binding and of the store layer's LMDB back end.

#include <lmdb.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"

namespace ostrim::kv::lmdb {

// Where the corruption hint sends users to check their memory and their disks.
inline constexpr std::string_view kMemoryTestToolURL = "https://www.memtest.org";
inline constexpr std::string_view kDiskHealthToolURL = "https://www.smartmontools.org";

// The logger value meaning "leave the store's logger as it is": all bits set. LMDB has no logger
// to set, so nothing reads it there; it is kept for callers that pass it through.
std::intptr_t loggerDontChange();

// The advice attached to errors that look like a damaged database.
const std::string& corruptionHint();

// "can't create database - because opening in `Accede` mode. probably another (main) process can
// create it".
const Error& ErrAccedeCreate();

// Environments opened by this process, by path. Nothing registers in it yet.
struct OpenedEnvs {
  std::mutex mu;
  std::unordered_map<std::string, MDB_env*> byPath;
};
OpenedEnvs& openedEnvs();

}  // namespace ostrim::kv::lmdb

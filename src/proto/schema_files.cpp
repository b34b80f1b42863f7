/*
 * Holds the fixed list of schema paths and looks up descriptors by path in the pool that linked-in
 * generated code registers with.
 */
#include "proto/schema_files.h"

#include <array>
#include <string>

namespace ostrim::proto {

std::span<const std::string_view> SchemaFiles() {
  // Static storage is required: the returned span points into this array. New entries must keep
  // imports before importers.
  static constexpr std::array<std::string_view, 9> files = {
      "types/types.proto",          "downloader/downloader.proto", "remote/ethbackend.proto",
      "remote/kv.proto",            "execution/execution.proto",   "txpool/mining.proto",
      "txpool/txpool.proto",        "p2psentinel/sentinel.proto",  "p2psentry/sentry.proto",
  };
  return files;
}

const google::protobuf::FileDescriptor* FindSchemaFile(std::string_view path) {
  return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(path));
}

}  // namespace ostrim::proto

#pragma once
// The service schema files this library carries.

#include <span>
#include <string_view>

#include <google/protobuf/descriptor.h>

namespace ostrim::proto {

// Paths of the nine schema files, each after the files it imports.
std::span<const std::string_view> SchemaFiles();

// The registered description of a schema file, or null when the process has no file of that
// path (the schema objects were not linked in).
const google::protobuf::FileDescriptor* FindSchemaFile(std::string_view path);

}  // namespace ostrim::proto

#pragma once
// Descriptor forms of the schema types that the protobuf runtime does not give as such: the
// serialized file descriptor as code generators receive it (with JSON names), its gzip form made
// once per file, declaration paths and the flattened per-file type indexes.

#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

namespace ostrim::proto {

// The file's FileDescriptorProto with every field's JSON name and no source information, in the
// binary encoding: the bytes a code generator is handed for the file.
std::string SerializedFileDescriptor(const google::protobuf::FileDescriptor& file);

// The gzip form of SerializedFileDescriptor(file). Made on the first call for a file (concurrent
// first callers wait for one compression); every call returns the same bytes, which live until
// the process ends.
std::string_view CompressedFileDescriptor(const google::protobuf::FileDescriptor& file);

// Declaration path of a type within its file: the top-level position, then the position among
// the parent's nested messages or enumerations for each level of nesting.
std::vector<int> DescriptorPath(const google::protobuf::Descriptor& message);
std::vector<int> DescriptorPath(const google::protobuf::EnumDescriptor& enumeration);

// Position of a type in its file's flattened order: top-level types in declaration order, then
// the types declared directly in each message, messages visited in pre-order. Message and
// enumeration positions are counted separately.
int FileIndex(const google::protobuf::Descriptor& message);
int FileIndex(const google::protobuf::EnumDescriptor& enumeration);

// What a type's legacy descriptor accessor gives: the compressed descriptor of its file and its
// declaration path.
struct LegacyDescriptor {
  std::string_view gzip;
  std::vector<int> path;
};

LegacyDescriptor Descriptor(const google::protobuf::Descriptor& message);
LegacyDescriptor EnumDescriptor(const google::protobuf::EnumDescriptor& enumeration);

template <class Message>
LegacyDescriptor Descriptor() {
  return Descriptor(*Message::descriptor());
}

template <class Enum>
  requires google::protobuf::is_proto_enum<Enum>::value
LegacyDescriptor EnumDescriptor() {
  return EnumDescriptor(*google::protobuf::GetEnumDescriptor<Enum>());
}

}  // namespace ostrim::proto

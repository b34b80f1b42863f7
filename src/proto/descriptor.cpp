/*
 * Derives legacy descriptor data from the protobuf runtime's own descriptors. A file descriptor is
 * turned into its proto form, serialized, gzipped once and kept in a process-wide cache keyed by
 * the descriptor's address. Paths and flat indexes are worked out afresh on each call by walking
 * the declaration tree. The legacy accessors pair the cached bytes with a path.
 */
#include "proto/descriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace ostrim::proto {

namespace gp = google::protobuf;

namespace {

std::string gzipBytes(const std::string& raw) {
  std::string out;
  {
    gp::io::StringOutputStream sink(&out);
    gp::io::GzipOutputStream gzip(&sink);  // gzip format, default level
    void* buffer = nullptr;
    int size = 0;
    std::size_t done = 0;
    // Next lends a buffer of the stream's choosing, and all of it counts as written unless part is
    // given back. With 10 bytes left and a buffer of 64, 10 are copied and BackUp(54) returns the
    // rest; without that, stale bytes would enter the output.
    while (done < raw.size()) {
      if (!gzip.Next(&buffer, &size)) break;
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), raw.size() - done);
      std::copy_n(raw.data() + done, n, static_cast<char*>(buffer));
      done += n;
      if (n < static_cast<std::size_t>(size)) gzip.BackUp(size - static_cast<int>(n));
    }
    // In-memory deflate has no failure mode short of memory exhaustion; a broken compressor
    // would hand every caller a corrupt descriptor, so it is not survivable.
    if (done != raw.size() || !gzip.Close()) {
      std::fputs("proto: gzip of a file descriptor failed\n", stderr);
      std::abort();
    }
  }
  return out;
}

// A once_flag can be neither copied nor moved, so the map holds each entry through a unique_ptr.
struct CompressedEntry {
  std::once_flag once;
  std::string gzip;
};

struct CompressedCache {
  std::mutex mu;
  std::map<const gp::FileDescriptor*, std::unique_ptr<CompressedEntry>> entries;
};

CompressedCache& compressedCache() {
  static CompressedCache cache;
  return cache;
}

// A message goes in before its nested ones, which FileIndex relies on for its numbering.
void visitPreOrder(const gp::Descriptor& message, std::vector<const gp::Descriptor*>& out) {
  out.push_back(&message);
  for (int i = 0; i < message.nested_type_count(); ++i) visitPreOrder(*message.nested_type(i), out);
}

std::vector<const gp::Descriptor*> preOrder(const gp::FileDescriptor& file) {
  std::vector<const gp::Descriptor*> visited;
  for (int i = 0; i < file.message_type_count(); ++i) visitPreOrder(*file.message_type(i), visited);
  return visited;
}

}  // namespace

std::string SerializedFileDescriptor(const gp::FileDescriptor& file) {
  gp::FileDescriptorProto proto;
  file.CopyTo(&proto);
  // CopyTo leaves the JSON names out, so they are added in a second pass over the filled proto.
  file.CopyJsonNameTo(&proto);
  std::string out;
  proto.SerializeToString(&out);
  return out;
}

std::string_view CompressedFileDescriptor(const gp::FileDescriptor& file) {
  auto& cache = compressedCache();
  CompressedEntry* entry = nullptr;
  {
    std::lock_guard lock(cache.mu);
    auto& slot = cache.entries[&file];
    if (!slot) slot = std::make_unique<CompressedEntry>();
    entry = slot.get();
  }
  // Compress outside the map lock so that first callers of different files do not wait on
  // each other; the entry itself never moves once made.
  std::call_once(entry->once, [&] { entry->gzip = gzipBytes(SerializedFileDescriptor(file)); });
  // The string is not written again after call_once, so the view needs no lock.
  return entry->gzip;
}

std::vector<int> DescriptorPath(const gp::Descriptor& message) {
  std::vector<int> path;
  // Climbs from the type to its top-level message, so the indexes come out innermost first and are
  // reversed below. The second message nested in a file's first message gives 1, 0 and then the
  // path {0, 1}.
  for (const auto* m = &message; m != nullptr; m = m->containing_type()) path.push_back(m->index());
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<int> DescriptorPath(const gp::EnumDescriptor& enumeration) {
  std::vector<int> path;
  // A top-level enumeration has no parent, and its path is just its own index.
  if (const auto* parent = enumeration.containing_type()) path = DescriptorPath(*parent);
  path.push_back(enumeration.index());
  return path;
}

int FileIndex(const gp::Descriptor& message) {
  const auto& file = *message.file();
  int index = 0;
  for (int i = 0; i < file.message_type_count(); ++i, ++index) {
    if (file.message_type(i) == &message) return index;
  }
  // The index runs on from the top-level count. For messages A{A1{X}, A2} and B{B1}, A and B are 0
  // and 1, A1 and A2 are 2 and 3, X is 4 and B1 is 5: siblings are numbered together before
  // anything nested deeper.
  for (const auto* visited : preOrder(file)) {
    for (int i = 0; i < visited->nested_type_count(); ++i, ++index) {
      if (visited->nested_type(i) == &message) return index;
    }
  }
  return -1;
}

int FileIndex(const gp::EnumDescriptor& enumeration) {
  const auto& file = *enumeration.file();
  int index = 0;
  for (int i = 0; i < file.enum_type_count(); ++i, ++index) {
    if (file.enum_type(i) == &enumeration) return index;
  }
  // Only messages can hold nested enumerations, so the walk goes over messages here too, while the
  // index counts enumerations alone.
  for (const auto* visited : preOrder(file)) {
    for (int i = 0; i < visited->enum_type_count(); ++i, ++index) {
      if (visited->enum_type(i) == &enumeration) return index;
    }
  }
  return -1;
}

LegacyDescriptor Descriptor(const gp::Descriptor& message) {
  return {CompressedFileDescriptor(*message.file()), DescriptorPath(message)};
}

LegacyDescriptor EnumDescriptor(const gp::EnumDescriptor& enumeration) {
  return {CompressedFileDescriptor(*enumeration.file()), DescriptorPath(enumeration)};
}

}  // namespace ostrim::proto

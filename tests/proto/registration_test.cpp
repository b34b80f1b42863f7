// Names no generated type on purpose (see CMakeLists.txt): everything is reached through the
// runtime's generated pool.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "proto/descriptor.h"
#include "proto/schema_files.h"

namespace ostrim::proto {
namespace {

namespace gp = google::protobuf;

// The expected shape of one schema file. The counts and the size are fixed numbers, so a change to
// a schema that alters them needs a matching change in its row.
struct SchemaCase {
  std::string path;
  std::string package;
  // Compared in order, so the paths must stand as the schema file imports them.
  std::vector<std::string> imports;
  int enums;  // top-level and nested
  int messages;  // top-level and nested
  int extensions;
  int services;
  int methods;
  // Length in bytes of what SerializedFileDescriptor() returns, before any compression.
  std::size_t descriptorSize;
  std::string goPackage;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the path for a failing
// case instead of a dump of the object's bytes.
void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.path; }

// The rows stand in the order of SchemaFiles(), because ListsEveryFileAfterItsImports compares the
// two by position. Being a local static, the table is built on the first call, so it is ready even
// when test registration asks for it during static initialization.
const std::vector<SchemaCase>& schemaCases() {
  static const std::vector<SchemaCase> cases = {
      {"types/types.proto", "types", {"google/protobuf/descriptor.proto"}, 0, 14, 3, 0, 0, 2502,
       "./types;types"},
      {"downloader/downloader.proto", "downloader",
       {"google/protobuf/empty.proto", "types/types.proto"}, 0, 7, 0, 1, 5, 1102,
       "./downloader;downloader"},
      {"remote/ethbackend.proto", "remote", {"google/protobuf/empty.proto", "types/types.proto"},
       1, 28, 0, 1, 15, 3066, "./remote;remote"},
      {"remote/kv.proto", "remote", {"google/protobuf/empty.proto", "types/types.proto"}, 3, 21,
       0, 1, 10, 3946, "./remote;remote"},
      {"execution/execution.proto", "execution",
       {"google/protobuf/empty.proto", "types/types.proto"}, 1, 26, 0, 1, 17, 5459,
       "./execution;execution"},
      {"txpool/mining.proto", "txpool", {"google/protobuf/empty.proto", "types/types.proto"}, 0,
       16, 0, 1, 9, 1485, "./txpool;txpool"},
      {"txpool/txpool.proto", "txpool", {"google/protobuf/empty.proto", "types/types.proto"}, 2,
       16, 0, 1, 9, 1687, "./txpool;txpool"},
      {"p2psentinel/sentinel.proto", "sentinel", {"types/types.proto"}, 0, 13, 0, 1, 12, 2289,
       "./sentinel;sentinel"},
      {"p2psentry/sentry.proto", "sentry", {"google/protobuf/empty.proto", "types/types.proto"}, 4,
       23, 0, 1, 15, 3932, "./sentry;sentry"},
  };
  return cases;
}

// Adds a message and everything nested in it to the counters. It sees only enums declared inside
// messages, so a caller that wants the top-level ones must add them itself. For
// txpool/txpool.proto, 14 top-level messages and 2 nested ones give 16.
void countTypes(const gp::Descriptor& m, int& messages, int& enums, int& fields) {
  ++messages;
  enums += m.enum_type_count();
  fields += m.field_count();
  for (int i = 0; i < m.nested_type_count(); ++i) countTypes(*m.nested_type(i), messages, enums, fields);
}

// The fixture has no state; it only gives the tests access to the current row through GetParam().
class SchemaFileTest : public testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaFileTest, IsRegisteredWithTheDeclaredShape) {
  const SchemaCase& want = GetParam();
  const gp::FileDescriptor* file = FindSchemaFile(want.path);
  // This has to be fatal, since the checks below dereference the pointer.
  ASSERT_NE(file, nullptr) << want.path << " is not registered";

  EXPECT_EQ(file->package(), want.package);
  EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO3);
  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, want.imports);

  // The enum count starts with the file's top-level enums, as countTypes() adds only nested ones.
  // For txpool/txpool.proto that is 1 + 1 = 2.
  int messages = 0, enums = file->enum_type_count(), fields = 0;
  for (int i = 0; i < file->message_type_count(); ++i) countTypes(*file->message_type(i), messages, enums, fields);
  EXPECT_EQ(messages, want.messages);
  EXPECT_EQ(enums, want.enums);
  EXPECT_EQ(file->extension_count(), want.extensions);
  ASSERT_EQ(file->service_count(), want.services);
  // types/types.proto declares no service, so service(0) may be read only when one is expected;
  // the check above has already stopped the test if the count differs.
  if (want.services == 1) {
    EXPECT_EQ(file->service(0)->method_count(), want.methods);
  }

  EXPECT_EQ(SerializedFileDescriptor(*file).size(), want.descriptorSize);
}

TEST_P(SchemaFileTest, SetsOnlyTheGoPackageOption) {
  const gp::FileDescriptor* file = FindSchemaFile(GetParam().path);
  ASSERT_NE(file, nullptr);
  // Comparing serialized options also catches options nobody listed: any further option that is
  // set would add bytes to the actual side.
  gp::FileOptions expected;
  expected.set_go_package(GetParam().goPackage);
  EXPECT_EQ(file->options().SerializeAsString(), expected.SerializeAsString());
}

INSTANTIATE_TEST_SUITE_P(AllSchemas, SchemaFileTest, testing::ValuesIn(schemaCases()),
                         [](const testing::TestParamInfo<SchemaCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so types/types.proto becomes types_types_proto. The cast is
                           // needed because isalnum is undefined for negative char values.
                           for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(SchemaFiles, ListsEveryFileAfterItsImports) {
  const auto files = SchemaFiles();
  // This must stop the test on a mismatch, or the loop could index past the end of the table.
  ASSERT_EQ(files.size(), schemaCases().size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], schemaCases()[i].path);
    const gp::FileDescriptor* file = FindSchemaFile(files[i]);
    ASSERT_NE(file, nullptr);
    for (int d = 0; d < file->dependency_count(); ++d) {
      const std::string& dep = file->dependency(d)->name();
      // Protobuf's own files are not part of the list, so they have no position to compare.
      if (dep.starts_with("google/protobuf/")) continue;
      const auto pos = std::find(files.begin(), files.end(), dep);
      // An import missing from the list fails as well: find() then returns the end, whose position
      // is never below i.
      EXPECT_LT(pos - files.begin(), static_cast<std::ptrdiff_t>(i)) << files[i] << " imports " << dep;
    }
  }
}

// These totals agree with the table: its rows add up to 164 messages, 162 + 2, and to 11 enums, 9
// + 2.
TEST(SchemaFiles, TotalsAcrossAllFiles) {
  int topMessages = 0, nestedMessages = 0, topEnums = 0, nestedEnums = 0, fields = 0;
  for (std::string_view path : SchemaFiles()) {
    const gp::FileDescriptor* file = FindSchemaFile(path);
    ASSERT_NE(file, nullptr);
    topMessages += file->message_type_count();
    topEnums += file->enum_type_count();
    // Here the enum count starts at 0, so that it holds nested enums only; the top-level ones are
    // summed separately.
    int messages = 0, enums = 0;
    for (int i = 0; i < file->message_type_count(); ++i) countTypes(*file->message_type(i), messages, enums, fields);
    // countTypes() counts the top-level messages too, so they are subtracted to leave the nested
    // ones.
    nestedMessages += messages - file->message_type_count();
    nestedEnums += enums;
  }
  EXPECT_EQ(topMessages, 162);
  EXPECT_EQ(nestedMessages, 2);
  EXPECT_EQ(topEnums, 9);
  EXPECT_EQ(nestedEnums, 2);
  EXPECT_EQ(fields, 395);
}

TEST(SchemaFiles, UnknownPathIsNotFound) {
  EXPECT_EQ(FindSchemaFile("types/nope.proto"), nullptr);
}

TEST(SchemaFiles, ServiceVersionExtensionsAreDeclaredAndUnset) {
  // The generated pool also finds extensions by full name, so no generated header is needed.
  const gp::DescriptorPool* pool = gp::DescriptorPool::generated_pool();
  const struct {
    const char* name;
    int number;
  } extensions[] = {
      {"types.service_major_version", 50001},
      {"types.service_minor_version", 50002},
      {"types.service_patch_version", 50003},
  };
  for (const auto& want : extensions) {
    const gp::FieldDescriptor* ext = pool->FindExtensionByName(want.name);
    ASSERT_NE(ext, nullptr) << want.name;
    EXPECT_EQ(ext->number(), want.number);
    EXPECT_EQ(ext->type(), gp::FieldDescriptor::TYPE_UINT32);
    // For an extension, the containing type is the message being extended, not the place where it
    // is declared.
    EXPECT_EQ(ext->containing_type()->full_name(), "google.protobuf.FileOptions");
    EXPECT_EQ(ext->file()->name(), "types/types.proto");
    EXPECT_EQ(ext->label(), gp::FieldDescriptor::LABEL_OPTIONAL);
    for (std::string_view path : SchemaFiles()) {
      const gp::FileDescriptor* file = FindSchemaFile(path);
      ASSERT_NE(file, nullptr);
      // The extension is known only through its descriptor here, so reflection is used to ask
      // whether a file sets it.
      EXPECT_FALSE(file->options().GetReflection()->HasField(file->options(), ext)) << path;
    }
  }
}

TEST(SchemaFiles, StreamingKindsOfTheStreamingCalls) {
  const gp::DescriptorPool* pool = gp::DescriptorPool::generated_pool();
  // Both flags set means streaming in both directions, as in remote.KV.Tx. The rows with neither
  // flag are plain request and reply calls, included for contrast.
  const struct {
    const char* method;
    bool clientStreaming;
    bool serverStreaming;
  } cases[] = {
      {"remote.ETHBACKEND.Subscribe", false, true},
      {"remote.ETHBACKEND.SubscribeLogs", true, true},
      {"remote.ETHBACKEND.Etherbase", false, false},
      {"remote.KV.Tx", true, true},
      {"remote.KV.StateChanges", false, true},
      {"txpool.Txpool.OnAdd", false, true},
      {"txpool.Mining.OnPendingLogs", false, true},
      {"sentinel.Sentinel.SubscribeGossip", false, true},
      {"sentry.Sentry.Messages", false, true},
      {"sentry.Sentry.PeerEvents", false, true},
      {"execution.Execution.IsCanonicalHash", false, false},
  };
  for (const auto& c : cases) {
    const gp::MethodDescriptor* m = pool->FindMethodByName(c.method);
    // An unknown method name gives null, so the flags can be read only after this check.
    ASSERT_NE(m, nullptr) << c.method;
    EXPECT_EQ(m->client_streaming(), c.clientStreaming) << c.method;
    EXPECT_EQ(m->server_streaming(), c.serverStreaming) << c.method;
  }
  EXPECT_EQ(pool->FindMethodByName("execution.Execution.IsCanonicalHash")->input_type()->full_name(),
            "types.H256");
}

TEST(SchemaFiles, LookupIsStable) {
  // A second lookup (or registration attempt) must not build a second description.
  const gp::FileDescriptor* first = FindSchemaFile("remote/kv.proto");
  // Comparing pointers shows that it is the same object, not an equal copy.
  EXPECT_EQ(FindSchemaFile("remote/kv.proto"), first);
  // Reaching the file through one of its messages must lead to that object too, so both ways of
  // lookup share one pool.
  EXPECT_EQ(gp::DescriptorPool::generated_pool()->FindMessageTypeByName("remote.Cursor")->file(), first);
}

}  // namespace
}  // namespace ostrim::proto

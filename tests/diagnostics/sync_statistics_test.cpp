/*
 * Decodes a sample sync report into the statistics types, encodes it again, and checks the rules
 * the JSON layer follows on the way: null lists, field names in any case, type errors and damaged
 * text. JsonUnmarshal returns an error that is false on success and fills the object it is given,
 * so the tests check the error before they read the fields. The last test leaves JSON aside and
 * covers the type handles of the same statistics classes.
 */
#include "diagnostics/sync_statistics.h"

#include <gtest/gtest.h>

#include "base/json_decode.h"
#include "base/json_marshal.h"
#include "reports.h"

namespace ostrim::diagnostics {
namespace {

TEST(SyncStatistics, DecodesTheNodesReport) {
  SyncStatistics s;
  ASSERT_FALSE(JsonUnmarshal(sample_node::snapshotSync(), s));
  ASSERT_TRUE(s.SyncStages.StagesList);
  EXPECT_EQ(s.SyncStages.StagesList->size(), 14u);
  EXPECT_EQ(s.SyncStages.StagesList->front(), "OtterSync");
  const SnapshotDownloadStatistics& d = s.SnapshotDownload;
  // Both counts are above 2^32 (4294967296), so a field narrowed to 32 bits would fail here.
  EXPECT_EQ(d.Downloaded, 318093812736u);
  EXPECT_EQ(d.Total, 1138211758080u);
  EXPECT_EQ(d.TotalTime, 1843.25);
  EXPECT_EQ(d.Peers, 41);
  ASSERT_TRUE(d.SegmentsDownloading);
  ASSERT_EQ(d.SegmentsDownloading->size(), 3u);
  const auto& seg = d.SegmentsDownloading->at("v1-017500-018000-transactions.seg");
  ASSERT_TRUE(seg.Peers);
  EXPECT_EQ(seg.Peers->at(1).Url, "198.51.100.4:30303");
  // A segment without a peer list stays unset, which is distinct from having an empty list.
  EXPECT_FALSE(d.SegmentsDownloading->at("v1-017500-018000-headers.seg").Peers);
  ASSERT_TRUE(s.SnapshotIndexing.Segments);
  EXPECT_EQ(s.SnapshotIndexing.Segments->at(0).Percent, 64);
}

TEST(SyncStatistics, WritesBackWhatItRead) {
  SyncStatistics s;
  ASSERT_FALSE(JsonUnmarshal(sample_node::snapshotSync(), s));
  const auto out = JsonMarshal(s);
  ASSERT_TRUE(out);
  // The sample is written in declared field order with sorted maps, as the node writes it.
  const std::string want(sample_node::snapshotSync());
  // Both texts are parsed before they are compared, so values and nesting count, but spacing and
  // key order do not.
  EXPECT_EQ(nlohmann::json::parse(*out), nlohmann::json::parse(want));
}

TEST(SyncStatistics, MissingListsStayNullAndCaseIsIgnored) {
  SyncStatistics s;
  // SYNCSTAGES has to find the field syncStages. No list appears in the input, so the lists must
  // keep their unset state.
  ASSERT_FALSE(JsonUnmarshal(R"({"SYNCSTAGES":{"CurrentStage":2},"snapshotDownload":{}})", s));
  EXPECT_EQ(s.SyncStages.CurrentStage, 2u);
  EXPECT_EQ(JsonMarshal(s.SyncStages.StagesList).value(), "null");
  // This compares raw text, so it fixes the order of the fields, zeros written out in full, and
  // null for a map that was never set.
  EXPECT_EQ(JsonMarshal(s.SnapshotDownload).value(),
            R"({"downloaded":0,"total":0,"totalTime":0,"downloadRate":0,"uploadRate":0,)"
            R"("peers":0,"files":0,"connections":0,"alloc":0,"sys":0,"downloadFinished":false,)"
            R"("segmentsDownloading":null,"torrentMetadataReady":0})");
}

TEST(SyncStatistics, WrongTypesNameTheField) {
  SyncStatistics s;
  // The string "5" is not converted to a number. The message has to give the struct that holds the
  // field and the whole path from the root.
  const Error err = JsonUnmarshal(R"({"snapshotDownload":{"downloaded":"5"}})", s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "json: cannot unmarshal string into Go struct field "
            "SnapshotDownloadStatistics.snapshotDownload.downloaded of type uint64");
}

TEST(SyncStatistics, TextThatIsNotUtf8ReadsAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string name;  // as the node sends it, inside the JSON string
    std::string want;
  };
  // Bytes that are not valid UTF-8 are replaced one by one, so the two bytes of a cut-off sequence
  // give two replacement characters. "\xFF" "b" is split because C++ would otherwise take the b as
  // a further digit of the escape. A double backslash leaves a JSON escape for the decoder to
  // read.
  const Case cases[] = {
      {"ok\xC3\xA9", "ok\xC3\xA9"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd + fffd},                    // a cut-off sequence: one per byte
      {"\xC0\xAF", fffd + fffd},                    // an overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},         // an encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\\ud800", fffd},                            // a lone high surrogate escape
      {"\\udc00x", fffd + "x"},                      // a lone low one
      {"\\ud800\\u0041", fffd + "A"},               // a high one before no low one
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},       // a pair
  };
  for (const auto& c : cases) {
    SyncStatistics s;
    // The same text is also placed under a key that no field matches, so values that are skipped
    // must tolerate bad bytes as well.
    const std::string body =
        R"({"syncStages":{"stagesList":[")" + c.name + R"("]},"unknown":[")" + c.name + R"("]})";
    ASSERT_FALSE(JsonUnmarshal(body, s)) << c.name;
    ASSERT_TRUE(s.SyncStages.StagesList);
    EXPECT_EQ(s.SyncStages.StagesList->at(0), c.want) << c.name;
  }
  // Other defects inside strings are still syntax errors.
  SyncStatistics s;
  EXPECT_EQ(JsonUnmarshal(R"({"syncStages":{"stagesList":["\uZZZZ"]}})", s).message(),
            "invalid character 'Z' in \\u hexadecimal character escape");
  // The byte 0xFF before it is accepted and replaced; the error names the raw control character
  // 0x01, which JSON does not allow inside a string.
  EXPECT_EQ(JsonUnmarshal("{\"syncStages\":{\"stagesList\":[\"\xFF\x01\"]}}", s).message(),
            "invalid character '\\x01' in string literal");
}

TEST(TypeHandles, AreDisabledWithTheCancellationError) {
  init();
  const SnapshotDownloadStatistics d;
  const SegmentDownloadStatistics seg;
  const SnapshotIndexingStatistics idx;
  const BlockExecutionStatistics blk;
  // Type() is called through the common base, so each class has to report its own handle.
  for (const Info* info : std::initializer_list<const Info*>{&d, &seg, &idx, &blk}) {
    const Type t = info->Type();
    EXPECT_FALSE(t.Enabled()) << t.Name();
    EXPECT_EQ(t.Err(), ErrCanceled()) << t.Name();
  }
  EXPECT_EQ(d.Type(), TypeOf<SnapshotDownloadStatistics>());
  EXPECT_FALSE(d.Type() == seg.Type());
  EXPECT_EQ(d.Type().Name(), "diagnostics.SnapshotDownloadStatistics");
  // Handles serve as map keys. One taken from an object and one from TypeOf must therefore hash
  // alike as well as compare equal.
  std::unordered_map<Type, int> byType{{d.Type(), 1}};
  EXPECT_EQ(byType.count(TypeOf<SnapshotDownloadStatistics>()), 1u);
}

}  // namespace
}  // namespace ostrim::diagnostics

/*
 * Checks the torrent metainfo code against short bencoded texts and small temporary directory
 * trees. Documents are loaded, compared field by field and written back, infos are validated, cut
 * into hashed pieces or built from disk, and magnet links are parsed and printed. Round trips go
 * from text through loadText to a MetaInfo and back through writeText, and many expectations are
 * exact bytes, because any change in an info's encoding changes its hash. Each test builds its own
 * values and shares no changing state with the others.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "torrent/bencode/bencode.h"
#include "torrent/metainfo/magnet.h"
#include "torrent/metainfo/metainfo.h"
#include "temp_dir.h"

namespace torrent::metainfo {
namespace {

namespace fs = std::filesystem;
using torrent::testing::TempDir;

Result<MetaInfo> loadText(std::string_view text) {
  io::BytesReader r(text);
  return Load(r);
}

// A failed write is reported without ending the test, so the caller still gets the bytes written
// so far and its own comparison runs too.
std::string writeText(const MetaInfo& mi) {
  std::vector<std::uint8_t> out;
  io::VectorWriter w(out);
  const Error err = mi.Write(w);
  EXPECT_FALSE(err) << err.message();
  return std::string(out.begin(), out.end());
}

TEST(MetaInfo, InfoBytesKeptAsRead) {
  // The keys are out of bencode's sorted order, with "length" after "piece length". Decoding and
  // encoding the info again would reorder them, so the match below holds only if the bytes are
  // kept as read.
  const std::string info = "d4:name1:x12:piece lengthi4e6:lengthi3e6:pieces20:" + std::string(20, 'p') + "e";
  auto mi = loadText("d8:announce3:url4:info" + info + "e");
  ASSERT_TRUE(mi) << mi.error().message();
  EXPECT_EQ(mi->InfoBytes.view(), info);
  EXPECT_EQ(mi->HashInfoBytes(), infohash::HashBytes(info));
  auto [parsed, err] = mi->UnmarshalInfo();
  ASSERT_FALSE(err);
  EXPECT_EQ(parsed.Name, "x");
  EXPECT_EQ(parsed.PieceLength, 4);
  EXPECT_EQ(parsed.Length, 3);
}

TEST(MetaInfo, WriteOrdersKeysAndOmitsEmpty) {
  MetaInfo mi;
  mi.Announce = "a";
  mi.Comment = "c";
  mi.CreationDate = 7;
  mi.UrlList = {"http://ws"};
  // Keys come out sorted, and fields left empty, such as the announce list and the nodes, write no
  // key at all.
  EXPECT_EQ(writeText(mi), "d8:announce1:a7:comment1:c13:creation datei7e8:url-listl9:http://wsee");
  // Info bytes that are set but empty differ from unset ones. The write above simply left the key
  // out, while this one must fail with a MarshalerError, since zero bytes are not a bencode value.
  mi.InfoBytes = bencode::Bytes(std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> out;
  io::VectorWriter w(out);
  const Error err = mi.Write(w);
  ASSERT_NE(ostrim::As<bencode::MarshalerError>(err), nullptr);
}

TEST(MetaInfo, AnnounceLists) {
  MetaInfo mi;
  mi.Announce = "main";
  // A list whose single tier holds only an empty string gives way to Announce when that is set.
  // With Announce empty too, the list comes back as it stands. A list with a real URL wins over
  // Announce, as the "x" case shows.
  mi.AnnounceList = {{""}};
  EXPECT_EQ(mi.UpvertedAnnounceList(), (AnnounceList{{"main"}}));
  mi.Announce = "";
  EXPECT_EQ(mi.UpvertedAnnounceList(), (AnnounceList{{""}}));
  mi.AnnounceList = {};
  EXPECT_TRUE(mi.UpvertedAnnounceList().empty());
  mi.AnnounceList = {{"x"}};
  mi.Announce = "main";
  EXPECT_EQ(mi.UpvertedAnnounceList(), (AnnounceList{{"x"}}));
  EXPECT_EQ(DistinctValues({{"a", "b"}, {"b", "c"}}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MetaInfo, NodesInBothForms) {
  // Two nodes are host and port pairs and the third is a ready-made string. The text 3:::1 is the
  // three-byte string ::1, whose own colons are why brackets appear once the port is joined on.
  auto mi = loadText("d5:nodesll3:::1i6881eel8:10.0.0.1i6881ee9:host:1234ee");
  ASSERT_TRUE(mi) << mi.error().message();
  ASSERT_EQ(mi->Nodes.size(), 3u);
  EXPECT_EQ(mi->Nodes[0], "[::1]:6881");
  EXPECT_EQ(mi->Nodes[1], "10.0.0.1:6881");
  EXPECT_EQ(mi->Nodes[2], "host:1234");
  // Pairs are not kept as pairs. Writing gives strings only, so this document changes when it is
  // re-encoded.
  EXPECT_EQ(writeText(*mi), "d5:nodesl10:[::1]:688113:10.0.0.1:68819:host:1234ee");

  // Inside the list a bad entry fails the whole load, be it a bare integer or, below, a pair that
  // has a host but no port.
  auto bad = loadText("d5:nodesli5eee");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("unsupported type: int64"), std::string::npos)
      << bad.error().message();
  EXPECT_FALSE(loadText("d5:nodesll1:aeee"));

  // When nodes is not a list at all, its kind decides: an integer or a string leaves Nodes empty
  // and the load succeeds, while the dictionary after the loop fails it.
  for (const char* dropped : {"d5:nodesi5ee", "d5:nodes3:abce"}) {
    auto ok = loadText(dropped);
    ASSERT_TRUE(ok) << dropped;
    EXPECT_TRUE(ok->Nodes.empty());
  }
  EXPECT_FALSE(loadText("d5:nodesd1:ai1eee"));
}

TEST(MetaInfo, UrlListForms) {
  // A bare string is read as a list of one and written back in list form.
  auto one = loadText("d8:url-list6:http:/e");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->UrlList, (UrlList{"http:/"}));
  EXPECT_EQ(writeText(*one), "d8:url-listl6:http:/ee");
  auto empty = loadText("d8:url-listlee");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->UrlList.empty());
}

// Empty lists a document holds are written back, so re-encoding keeps its bytes and its hash.
TEST(MetaInfo, ExistingEmptyListsSurviveReEncoding) {
  const std::string info = "d4:name1:x12:piece lengthi4e6:pieces0:e";
  // Note that llee is a list holding one empty tier and must stay distinct from le, a list with no
  // tiers.
  for (const std::string& text :
       {std::string("d8:url-listlee"), std::string("d13:announce-listlee"),
        std::string("d5:nodeslee"), std::string("d13:announce-listllee5:nodeslee"),
        "d13:announce-listle4:info" + info + "5:nodesle8:url-listlee", std::string("de")}) {
    auto mi = loadText(text);
    ASSERT_TRUE(mi) << text << ": " << mi.error().message();
    EXPECT_EQ(writeText(*mi), text);
  }
}

TEST(Info, ExistingEmptyListsSurviveReEncoding) {
  const std::string tail = "4:name1:x12:piece lengthi4e6:pieces0:e";
  // The cases are an empty file list, a file whose UTF-8 path is present but empty, a file whose
  // plain path is empty, and no files key. The lone "e" in the third closes the file list.
  for (const std::string& text :
       {"d5:filesle" + tail,
        "d5:filesld6:lengthi1e4:pathl1:ae10:path.utf-8leee" + tail,
        "d5:filesld6:lengthi1e4:pathlee" + std::string("e") + tail,
        "d" + tail}) {
    MetaInfo mi;
    mi.InfoBytes = bencode::Bytes(text);
    auto [info, err] = mi.UnmarshalInfo();
    ASSERT_FALSE(err) << text << ": " << err.message();
    auto again = bencode::Marshal(info);
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(bencode::AsString(*again), text);
    EXPECT_EQ(infohash::HashBytes(bencode::AsString(*again)), infohash::HashBytes(text));
  }
  // An info built in memory has no files key until it has files.
  Info built;
  built.Name = "x";
  built.PieceLength = 4;
  auto out = bencode::Marshal(built);
  ASSERT_TRUE(out);
  // The tail includes 6:pieces0:, so empty pieces are still written, while a zero length leaves no
  // key.
  EXPECT_EQ(bencode::AsString(*out), "d" + tail);
}

TEST(MetaInfo, CreationDateMismatchDropped) {
  // A string where the integer belongs leaves the date at 0 without stopping the load. The bad
  // value is skipped whole, so the comment after it is still read.
  auto mi = loadText("d13:creation date3:abc7:comment1:xe");
  ASSERT_TRUE(mi) << mi.error().message();
  EXPECT_EQ(mi->CreationDate, 0);
  EXPECT_EQ(mi->Comment, "x");
}

TEST(MetaInfo, LoadFromFile) {
  TempDir dir;
  const std::string path = dir.path() + "/t.torrent";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path) << "d7:comment2:hie";
  auto mi = LoadFromFile(path);
  ASSERT_TRUE(mi);
  EXPECT_EQ(mi->Comment, "hi");
  auto missing = LoadFromFile(dir.path() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + dir.path() + "/none: no such file or directory");
}

TEST(MetaInfo, SetDefaults) {
  MetaInfo mi;
  mi.SetDefaults();
  EXPECT_EQ(mi.CreatedBy, kCreatedBy);
  EXPECT_GT(mi.CreationDate, 1600000000);
}

TEST(Info, PiecesOfASingleFile) {
  Info info;
  info.Length = 10;
  info.PieceLength = 4;
  // Three hashes of 20 bytes match 10 bytes cut by 4, giving pieces of 4, 4 and 2. Byte 40 is the
  // first of the third hash, so the mark set there must show up in Piece(2).
  info.Pieces.resize(60);
  info.Pieces[40] = 0xab;
  ASSERT_EQ(info.NumPieces(), 3);
  EXPECT_EQ(info.Piece(0).Length(), 4);
  EXPECT_EQ(info.Piece(1).Length(), 4);
  EXPECT_EQ(info.Piece(2).Length(), 2);
  EXPECT_EQ(info.Piece(2).Offset(), 8);
  EXPECT_EQ(info.Piece(2).Hash()[0], 0xab);
  EXPECT_FALSE(ValidateInfo(info));
}

TEST(Info, FilesAndPaths) {
  Info info;
  info.Name = "dir";
  // The second list of each file is its UTF-8 path. It is preferred for display when present,
  // otherwise the plain path is joined with slashes.
  info.Files = {{3, {"a", "b"}, {}}, {4, {"c"}, {"ç"}}};
  EXPECT_TRUE(info.IsDir());
  EXPECT_EQ(info.TotalLength(), 7);
  EXPECT_EQ(info.Files[0].DisplayPath(info), "a/b");
  EXPECT_EQ(info.Files[1].DisplayPath(info), "ç");
  EXPECT_EQ(info.Files[1].Offset(info), 3);
  Info single;
  single.Name = "f";
  single.NameUtf8 = "g";
  single.Length = 5;
  // A single-file info is also seen as a list of one file, displayed under the info's own name,
  // with the UTF-8 name "g" taking precedence over "f".
  ASSERT_EQ(single.UpvertedFiles().size(), 1u);
  EXPECT_EQ(single.UpvertedFiles()[0].DisplayPath(single), "g");
  EXPECT_EQ(ostrim::Sprintf("%v", info.Files[0]), "{3 [a b] []}");
}

TEST(Info, Validate) {
  struct Case {
    std::int64_t pieceLength;
    std::int64_t length;
    std::size_t pieces;
    const char* want;  // nullptr: valid
  };
  // Ten bytes at 4 per piece need three hashes, so two are at odds with the length. A zero piece
  // length passes when there is no data and no piece, but not with ten bytes to cut.
  const Case cases[] = {
      {4, 10, 3, nullptr},
      {4, 10, 2, "piece count and file lengths are at odds"},
      {0, 0, 0, nullptr},
      {0, 10, 0, "zero piece length"},
      {-4, 10, 3, "negative piece length"},
      {kMaxPieceLength + 1, 10, 1, "piece length too large"},
      {4, -10, 0, "negative file length"},
  };
  for (const Case& c : cases) {
    Info info;
    info.PieceLength = c.pieceLength;
    info.Length = c.length;
    info.Pieces.resize(c.pieces * 20);
    const Error err = ValidateInfo(info);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want);
    }
  }
  Info odd;
  // Each piece takes 20 bytes of hash, so 19 cannot be divided into whole hashes.
  odd.Pieces.resize(19);
  EXPECT_EQ(ValidateInfo(odd).message(), "pieces has invalid length");
}

TEST(GeneratePieces, ShortLastPieceAndNoEmptyPiece) {
  const std::string data(10, 'x');
  io::BytesReader r(data);
  auto [pieces, err] = GeneratePieces(r, 4, {});
  ASSERT_FALSE(err);
  // Ten bytes cut by 4 give three hashes, the last over 2 bytes. The eight bytes below end exactly
  // on a piece border and must give 40 bytes of hashes, not a third hash over nothing.
  ASSERT_EQ(pieces.size(), 60u);
  const std::string exact(8, 'x');
  io::BytesReader r2(exact);
  EXPECT_EQ(GeneratePieces(r2, 4, {}).first.size(), 40u);
  // The braces matter: with parentheses this would declare a function instead of a reader.
  io::BytesReader empty{std::string_view()};
  EXPECT_TRUE(GeneratePieces(empty, 4, {}).first.empty());
  io::BytesReader any(data);
  EXPECT_TRUE(GeneratePieces(any, 0, {}).second);
}

TEST(GeneratePieces, OpenerFailureNamesTheFile) {
  Info info;
  info.PieceLength = 4;
  info.Files = {{5, {"a"}, {}}};
  // The return type is spelled out because the lambda would otherwise deduce std::unexpected,
  // which is not the Result an opener returns.
  const Error err = info.GeneratePieces([](const FileInfo&) -> Result<std::unique_ptr<io::ReadCloser>> {
    return std::unexpected(ostrim::NewError("boom"));
  });
  EXPECT_EQ(err.message(), "error opening {5 [a] []}: boom");
  Info zero;
  // The empty opener is not reached, as the piece length of 0 is refused first.
  EXPECT_EQ(zero.GeneratePieces({}).message(), "piece length must be non-zero");
}

TEST(BuildFromFilePath, PieceLengthChoice) {
  constexpr std::int64_t MiB = 1 << 20;
  // At these borders the length doubles once the total would fill 2048 pieces. 32 MiB / 16 KiB is
  // 2048, so 32 KiB is chosen and gives 1024 pieces, while one byte less keeps 16 KiB. That is
  // also the result for no data.
  EXPECT_EQ(ChoosePieceLength(32 * MiB - 1), 16384);
  EXPECT_EQ(ChoosePieceLength(32 * MiB), 32768);
  EXPECT_EQ(ChoosePieceLength(1024 * MiB - 1), 524288);
  EXPECT_EQ(ChoosePieceLength(1024 * MiB), 1048576);
  EXPECT_EQ(ChoosePieceLength(0), 16384);
}

TEST(BuildFromFilePath, TreeAndSingleFile) {
  TempDir dir;
  const std::string root = dir.path() + "/content";
  fs::create_directories(root + "/sub/deeper");
  std::ofstream(root + "/b.txt") << "hello";
  std::ofstream(root + "/sub/deeper/a.bin") << std::string(20000, 'z');
  std::ofstream(root + "/sub/empty");
  Info info;
  ASSERT_FALSE(info.BuildFromFilePath(root));
  EXPECT_EQ(info.Name, "content");
  // The order must not depend on how the file system lists entries, because the pieces are hashed
  // over the files in this order. The empty file gets an entry but adds no bytes.
  ASSERT_EQ(info.Files.size(), 3u);
  EXPECT_EQ(info.Files[0].Path, (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(info.Files[1].Path, (std::vector<std::string>{"sub", "deeper", "a.bin"}));
  EXPECT_EQ(info.Files[2].Path, (std::vector<std::string>{"sub", "empty"}));
  EXPECT_EQ(info.PieceLength, 16384);
  // The total is 5 + 20000 = 20005 bytes, which needs two pieces of 16384.
  EXPECT_EQ(info.NumPieces(), 2);
  EXPECT_FALSE(ValidateInfo(info));
  // Pieces run across file borders: the first covers the 5 bytes of b.txt and the first 16379 of
  // a.bin.
  const std::string joined = "hello" + std::string(20000, 'z');
  EXPECT_EQ(info.Piece(0).Hash(), infohash::HashBytes(std::string_view(joined).substr(0, 16384)));

  Info single;
  ASSERT_FALSE(single.BuildFromFilePath(root + "/b.txt"));
  EXPECT_EQ(single.Name, "b.txt");
  EXPECT_EQ(single.Length, 5);
  EXPECT_TRUE(single.Files.empty());

  Info dashed;
  // A path ending in ".." offers no usable name, so "-" takes its place and the build still
  // succeeds.
  ASSERT_FALSE(dashed.BuildFromFilePath(root + "/sub/.."));
  EXPECT_EQ(dashed.Name, "-");

  Info empty;
  fs::create_directories(dir.path() + "/hollow");
  // A directory without files is not an error; it yields a piece length but no hashes.
  ASSERT_FALSE(empty.BuildFromFilePath(dir.path() + "/hollow"));
  EXPECT_EQ(empty.PieceLength, 16384);
  EXPECT_TRUE(empty.Pieces.empty());

  Info missing;
  EXPECT_EQ(missing.BuildFromFilePath(dir.path() + "/nope").message(),
            "lstat " + dir.path() + "/nope: no such file or directory");
}

// Magnet links.

const char* const kHex = "000102030405060708090a0b0c0d0e0f10111213";

// Gives the bytes 0 to 19, the same hash that kHex spells out.
infohash::T counting() {
  infohash::T h;
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
  return h;
}

TEST(Magnet, ParseHexAndBase32) {
  // Hex digits are accepted in upper case and printed back in lower case.
  auto [m, err] = ParseMagnetUri("magnet:?xt=urn:btih:000102030405060708090A0B0C0D0E0F10111213");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(m.InfoHash, counting());
  EXPECT_EQ(m.String(), std::string("magnet:?xt=urn:btih:") + kHex);

  // The scheme matches in any case. 32 base32 characters of 5 bits each make the 160 bits of the
  // hash.
  auto [b, berr] = ParseMagnetUri("MAGNET:?xt=urn:btih:AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQT");
  ASSERT_FALSE(berr) << berr.message();
  EXPECT_EQ(b.InfoHash, counting());
  // Unlike hex, base32 is accepted in upper case only, so decoding stops at the very first
  // character.
  auto [lower, lerr] = ParseMagnetUri("magnet:?xt=urn:btih:aaaqeayeaudaocajbifqydiob4ibceqt");
  EXPECT_EQ(lerr.message(),
            "error parsing infohash \"urn:btih:aaaqeayeaudaocajbifqydiob4ibceqt\": error decoding xt: "
            "illegal base32 data at input byte 0");
}

TEST(Magnet, ParseFailures) {
  struct Case {
    std::string uri;
    std::string want;
  };
  // The length selects the encoding: dropping one digit leaves 39 characters, which fits neither
  // form. 38 zeros and "zz" make 40, so that case gets as far as the hex decoder and fails there.
  const std::vector<Case> cases{
      {"magnet:?dn=x", "error parsing infohash \"\": bad xt parameter prefix"},
      {"magnet:?xt=urn:btih:" + std::string(kHex).substr(1),
       "error parsing infohash \"urn:btih:" + std::string(kHex).substr(1) +
           "\": unhandled xt parameter encoding (encoded length 39)"},
      {"magnet:?xt=urn:sha1:" + std::string(kHex),
       "error parsing infohash \"urn:sha1:" + std::string(kHex) + "\": bad xt parameter prefix"},
      {"file:///x", "unexpected scheme \"file\""},
      {"magnet:?xt=urn:btih:" + std::string(38, '0') + "zz",
       "error parsing infohash \"urn:btih:" + std::string(38, '0') +
           "zz\": error decoding xt: encoding/hex: invalid byte: U+007A 'z'"},
      {":x", "error parsing uri: parse \":x\": missing protocol scheme"},
      {"magnet:?x\x01", "error parsing uri: parse \"magnet:?x\\x01\": net/url: invalid control character in URL"},
  };
  for (const Case& c : cases) {
    auto [m, err] = ParseMagnetUri(c.uri);
    EXPECT_EQ(err.message(), c.want) << c.uri;
  }
}

TEST(Magnet, ParametersSplitOut) {
  // The first xt and the first dn become fields and later ones stay in Params, while every tr goes
  // to Trackers. The pairs with a broken escape or a semicolon are dropped without an error.
  auto [m, err] = ParseMagnetUri(std::string("magnet:?xt=urn:btih:") + kHex +
                                 "&xt=urn:btih:second&dn=one&dn=two&tr=a&tr=b+c&x.pe=1%3A2&bad=%zz&semi=a;b");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(m.DisplayName, "one");
  EXPECT_EQ(m.Trackers, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(m.Params, (std::map<std::string, std::vector<std::string>>{
                          {"dn", {"two"}}, {"x.pe", {"1:2"}}, {"xt", {"urn:btih:second"}}}));
}

TEST(Magnet, StringOrdersAndEscapes) {
  Magnet m;
  m.InfoHash = counting();
  EXPECT_EQ(m.String(), std::string("magnet:?xt=urn:btih:") + kHex);
  m.Trackers = {"http://a/announce", "udp://b:1"};
  m.DisplayName = "x y";
  // The hash comes first with its colons unescaped, then the other keys in sorted order, so dn
  // precedes tr even though the trackers were set first. Values are query-escaped, with a space as
  // a plus sign.
  EXPECT_EQ(m.String(), std::string("magnet:?xt=urn:btih:") + kHex +
                            "&dn=x+y&tr=http%3A%2F%2Fa%2Fannounce&tr=udp%3A%2F%2Fb%3A1");
}

TEST(Magnet, OfMetaInfo) {
  MetaInfo mi;
  mi.InfoBytes = bencode::Bytes(std::string_view("d4:name1:xe"));
  mi.Announce = "http://t";
  mi.UrlList = {"http://w"};
  Info info;
  info.Name = "x";
  // With null as the first argument, the hash is taken from InfoBytes.
  const Magnet m = mi.Magnet(nullptr, &info);
  EXPECT_EQ(m.InfoHash, mi.HashInfoBytes());
  EXPECT_EQ(m.String(), "magnet:?xt=urn:btih:" + mi.HashInfoBytes().HexString() +
                            "&dn=x&tr=http%3A%2F%2Ft&ws=http%3A%2F%2Fw");
  // Without web seeds the "ws" key is still there with no values: it writes no pair, but the
  // parameters are not empty, so the separator stays.
  MetaInfo bare;
  bare.InfoBytes = mi.InfoBytes;
  // A null info leaves out dn, and the empty announce adds no tr.
  EXPECT_EQ(bare.Magnet(nullptr, nullptr).String(),
            "magnet:?xt=urn:btih:" + mi.HashInfoBytes().HexString() + "&");
}

}  // namespace
}  // namespace torrent::metainfo

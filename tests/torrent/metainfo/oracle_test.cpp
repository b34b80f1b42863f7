// Differential checks against independent tools (mktorrent, Transmission, aria2, libtorrent):
// the torrents they make must hash to what we build from the same files, and what they print
// about a torrent must match what we load. Each check skips when its tool is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "temp_dir.h"
#include "torrent/bencode/bencode.h"
#include "torrent/metainfo/magnet.h"
#include "torrent/metainfo/metainfo.h"

namespace torrent::metainfo {
namespace {

namespace fs = std::filesystem;
using torrent::testing::TempDir;

// Tests the one absolute path it is given and does not search PATH, so a tool installed elsewhere
// counts as missing and its check skips.
bool installed(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a shell command and gives its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& cmd) {
  // The redirect keeps a tool's warnings out of the test log, and what comes back through the pipe
  // is standard output alone.
  std::FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose gives the wait status of the shell, so a non-zero exit and a command the shell could
  // not find both land here. Output read up to then is dropped, because a failed tool's partial
  // answer must not be compared.
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

// The import prints nothing when it works, so success is an empty string inside the optional. That
// is why has_value() is asked and not whether there is text.
bool pythonLibtorrent() {
  return installed("/usr/bin/python3") && run("/usr/bin/python3 -c 'import libtorrent'").has_value();
}

// A small tree with a few files of awkward sizes.
void makeTree(const std::string& root) {
  // Makes root itself as well as the two levels below it; the file streams further down do not
  // create directories.
  fs::create_directories(root + "/sub/deeper");
  // A fixed seed gives the same bytes on each run. The files draw from one generator in turn, so
  // reordering the fill calls changes their contents.
  std::mt19937 rng(7);
  auto fill = [&](const std::string& path, std::size_t n) {
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before a tool reads it.
    std::ofstream(path, std::ios::binary) << data;
  };
  // Laid end to end the files make 6 + 50000 + 32768 + 1 = 82775 bytes. With pieces of 32768 that
  // is two full pieces and one of 17239 bytes, and no file after the first starts on a piece
  // boundary, so pieces have to be hashed across files.
  fill(root + "/a.txt", 6);
  fill(root + "/sub/b.bin", 50000);
  fill(root + "/sub/deeper/c", 32768);
  fill(root + "/z", 1);
}

// Builds our side of a comparison. The caller passes the piece length that the tool was told to
// use, since another length would change every piece hash. A failed build is recorded with EXPECT
// because ASSERT cannot be used in a function that returns a value.
Info ours(const std::string& root, std::int64_t pieceLength) {
  Info info;
  info.PieceLength = pieceLength;
  const Error err = info.BuildFromFilePath(root);
  EXPECT_FALSE(err) << err.message();
  return info;
}

// The info-hash is the digest of the bencoded info dictionary, so a difference in a key, in a
// value or in the encoding shows up here even when the piece hashes agree.
infohash::T hashOf(const Info& info) {
  return infohash::HashBytes(bencode::MustMarshal(info));
}

// The piece hashes are compared apart from the info-hash: if both differ, the file data or its
// order was read differently; if just the info-hash differs, the cause is elsewhere in the
// dictionary.
TEST(Oracle, MktorrentAgreesOnInfoHashAndPieces) {
  if (!installed("/usr/bin/mktorrent")) GTEST_SKIP() << "mktorrent is not installed";
  TempDir dir;
  const std::string root = dir.path() + "/content";
  makeTree(root);
  const std::string out = dir.path() + "/m.torrent";
  // The -l option takes an exponent of two: 2^15 is the 32768 given to ours() below. The output
  // goes beside the content directory, not into it, so it does not become part of the torrent.
  ASSERT_TRUE(run("mktorrent -l 15 -o " + out + " " + root));
  auto theirs = LoadFromFile(out);
  ASSERT_TRUE(theirs) << theirs.error().message();
  auto [theirInfo, err] = theirs->UnmarshalInfo();
  ASSERT_FALSE(err);
  const Info mine = ours(root, 32768);
  EXPECT_EQ(mine.Pieces, theirInfo.Pieces);
  EXPECT_EQ(hashOf(mine), theirs->HashInfoBytes());

  // A single file too.
  const std::string single = dir.path() + "/s.torrent";
  // A lone file is described by a length in place of a file list, so this covers the other shape
  // of the info dictionary.
  ASSERT_TRUE(run("mktorrent -l 15 -o " + single + " " + root + "/sub/b.bin"));
  auto one = LoadFromFile(single);
  ASSERT_TRUE(one);
  EXPECT_EQ(hashOf(ours(root + "/sub/b.bin", 32768)), one->HashInfoBytes());
}

TEST(Oracle, TransmissionCreateAgreesOnInfoHashAndPieces) {
  if (!installed("/usr/bin/transmission-create")) GTEST_SKIP() << "transmission-cli is not installed";
  TempDir dir;
  const std::string root = dir.path() + "/content";
  makeTree(root);
  const std::string out = dir.path() + "/t.torrent";
  // Here -s counts in KiB, so 16 means the 16384 passed to ours() below. The same 82775 bytes now
  // give six pieces, the last of 855 bytes.
  ASSERT_TRUE(run("transmission-create -s 16 -o " + out + " " + root));
  auto theirs = LoadFromFile(out);
  ASSERT_TRUE(theirs) << theirs.error().message();
  auto [theirInfo, err] = theirs->UnmarshalInfo();
  ASSERT_FALSE(err);
  Info mine = ours(root, 16384);
  // Transmission writes an explicit "private" flag; that is a choice of the creator, not of the
  // files.
  mine.Private = theirInfo.Private;
  EXPECT_EQ(mine.Pieces, theirInfo.Pieces);
  EXPECT_EQ(hashOf(mine), theirs->HashInfoBytes());
  // Re-encoding what we decoded gives their bytes back.
  EXPECT_EQ(bencode::MustMarshal(theirInfo),
            std::vector<std::uint8_t>(theirs->InfoBytes.span().begin(), theirs->InfoBytes.span().end()));
}

// Either printing tool is enough to run the test, and each is checked in its own block, but
// mktorrent is needed in both cases to make the torrent they read.
TEST(Oracle, TransmissionShowAndAria2PrintOurInfoHash) {
  const bool show = installed("/usr/bin/transmission-show");
  const bool aria = installed("/usr/bin/aria2c");
  if (!show && !aria) GTEST_SKIP() << "neither transmission-show nor aria2c is installed";
  if (!installed("/usr/bin/mktorrent")) GTEST_SKIP() << "mktorrent is not installed";
  TempDir dir;
  const std::string root = dir.path() + "/content";
  makeTree(root);
  const std::string out = dir.path() + "/m.torrent";
  // The tracker lies outside the info dictionary, so it does not affect the hash. It is given so
  // that aria2's magnet link has a tracker to carry, which is checked at the end.
  ASSERT_TRUE(run("mktorrent -a http://tracker/announce -l 15 -o " + out + " " + root));
  auto mi = LoadFromFile(out);
  ASSERT_TRUE(mi);
  const std::string hex = mi->HashInfoBytes().HexString();
  if (show) {
    auto text = run("transmission-show " + out);
    ASSERT_TRUE(text);
    // The match holds iterators into the searched string, so text, and later magnetText, must stay
    // alive and unchanged while m is read.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*text, m, std::regex("Hash: ([0-9a-f]{40})")));
    EXPECT_EQ(m[1].str(), hex);
    auto magnetText = run("transmission-show -m " + out);
    ASSERT_TRUE(magnetText);
    ASSERT_TRUE(std::regex_search(*magnetText, m, std::regex("(magnet:\\S+)")));
    auto [magnet, err] = ParseMagnetUri(m[1].str());
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(magnet.InfoHash, mi->HashInfoBytes());
    // The display name is the last component of root, which the tool took as the torrent's name.
    EXPECT_EQ(magnet.DisplayName, "content");
  }
  if (aria) {
    auto text = run("aria2c -S " + out);
    ASSERT_TRUE(text);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*text, m, std::regex("Info Hash: ([0-9a-f]{40})")));
    EXPECT_EQ(m[1].str(), hex);
    ASSERT_TRUE(std::regex_search(*text, m, std::regex("Magnet URI: (magnet:\\S+)")));
    auto [magnet, err] = ParseMagnetUri(m[1].str());
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(magnet.InfoHash, mi->HashInfoBytes());
    EXPECT_EQ(magnet.DisplayName, "content");
    EXPECT_EQ(magnet.Trackers, (std::vector<std::string>{"http://tracker/announce"}));
  }
}

TEST(Oracle, LibtorrentTorrentInfoAgrees) {
  if (!installed("/usr/bin/mktorrent")) GTEST_SKIP() << "mktorrent is not installed";
  if (!pythonLibtorrent()) GTEST_SKIP() << "python3-libtorrent is not installed";
  TempDir dir;
  const std::string root = dir.path() + "/content";
  makeTree(root);
  const std::string out = dir.path() + "/m.torrent";
  ASSERT_TRUE(run("mktorrent -l 15 -o " + out + " " + root));
  auto text = run("/usr/bin/python3 -c \"import libtorrent as lt, sys; ti = lt.torrent_info(sys.argv[1]); "
                  "print(ti.info_hashes().v1, ti.num_pieces(), ti.total_size(), ti.piece_length(), ti.name())\" " +
                  out);
  ASSERT_TRUE(text);
  auto mi = LoadFromFile(out);
  ASSERT_TRUE(mi);
  auto [info, err] = mi->UnmarshalInfo();
  ASSERT_FALSE(err);
  // The whole output is compared, with the single spaces and the newline that Python's print adds.
  // For this tree the numbers are 3 pieces, 82775 bytes in all and a piece length of 32768.
  EXPECT_EQ(*text, mi->HashInfoBytes().HexString() + " " + std::to_string(info.NumPieces()) + " " +
                       std::to_string(info.TotalLength()) + " " + std::to_string(info.PieceLength) +
                       " " + info.Name + "\n");
}

// What we accept, libtorrent accepts too and re-encodes to the same bytes; what it refuses, we
// refuse. (We are stricter than it: leading zeros and unsorted keys are refused here.)
TEST(Oracle, LibtorrentBencodeDifferential) {
  if (!pythonLibtorrent()) GTEST_SKIP() << "python3-libtorrent is not installed";
  TempDir dir;
  // The input with a zero byte is built with an explicit length of 5 (two for the prefix, three of
  // data), since a plain literal would end at the zero.
  const std::vector<std::string> inputs{
      "i0e", "i-42e", "i9223372036854775807e", "0:", "4:spam", "le", "de", "li1e3:abcld1:ai1eeee",
      "d1:ad1:bi1eee", "d1:ai1e1:bi2ee", std::string("3:\x00\xff\x01", 5), "d0:le1:\xffi0ee",
      // Invalid for both of us.
      "i-0e", "i05e", "03:abc", "d1:bi1e1:ai2ee", "d1:ai1e1:ai2ee", "l", "i1", "x", "di1ei2ee",
      "5:ab", "d1:ae",
  };
  std::string listing;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = dir.path() + "/in" + std::to_string(i);
    std::ofstream(path, std::ios::binary) << inputs[i];
    // The script splits this list on whitespace, so the paths must not contain any.
    listing += path + "\n";
  }
  std::ofstream(dir.path() + "/list") << listing;
  // An exception and a None result both count as a refusal. A refusal still prints a second word,
  // "-", so each input yields two words and the reading loop below stays in step with the inputs.
  const std::string script =
      "import libtorrent as lt, sys\n"
      "for p in open(sys.argv[1]).read().split():\n"
      "  data = open(p, 'rb').read()\n"
      "  try:\n"
      "    v = lt.bdecode(data)\n"
      "  except Exception:\n"
      "    v = None\n"
      "  print('ok' if v is not None else 'err', lt.bencode(v).hex() if v is not None else '-')\n";
  std::ofstream(dir.path() + "/oracle.py") << script;
  auto text = run("/usr/bin/python3 " + dir.path() + "/oracle.py " + dir.path() + "/list");
  ASSERT_TRUE(text);
  std::istringstream lines(*text);
  for (const std::string& in : inputs) {
    std::string verdict, hex;
    lines >> verdict >> hex;
    bencode::Value v;
    const Error err = bencode::Unmarshal(in, &v);
    if (verdict != "ok") {
      EXPECT_TRUE(err) << ostrim::Quote(in);
      continue;
    }
    // Refusing what libtorrent accepts is allowed, so such an input ends here without a
    // comparison.
    if (err) continue;
    EXPECT_EQ(infohash::HexEncode(bencode::MustMarshal(v)), hex) << ostrim::Quote(in);
  }
}

}  // namespace
}  // namespace torrent::metainfo

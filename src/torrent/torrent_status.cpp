/*
 * Renders a torrent's state as readable text and gathers the counters behind it. writeStatus
 * appends to one string: metadata progress, piece states as run-length text, readers, trackers,
 * counters, and then web seeds and connections, whose own status text is indented under a dash.
 * The code reads the live torrent and takes no lock itself, so the caller has to keep the state
 * from changing meanwhile.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/format.h"
#include "torrent/client.h"
#include "torrent/peer_conn.h"
#include "torrent/reader.h"
#include "torrent/torrent.h"

namespace torrent {

std::string_view priorityLetter(PiecePriority p) {
  switch (p) {
    case PiecePriority::Normal:
      return ".";
    case PiecePriority::High:
      return "H";
    case PiecePriority::Readahead:
      return "R";
    case PiecePriority::Next:
      return "N";
    case PiecePriority::Now:
      return "!";
    default:
      return "";
  }
}

// Count, priority letter, then one mark per flag in fixed order: twelve pieces of Normal priority
// that are partial and being hashed give "12.HP". An H can stand for High priority or for hashing,
// so "3HH" is both.
std::string PieceStateRun::String() const {
  std::string out = std::to_string(Length);
  out += priorityLetter(State.Priority);
  if (State.Hashing) out += 'H';
  if (State.QueuedForHash) out += 'Q';
  if (State.Marking) out += 'M';
  if (State.Partial) out += 'P';
  if (State.Completion.Complete) out += 'C';
  if (!State.Completion.Ok) out += '?';
  return out;
}

std::string String(const PieceStateRuns& runs) {
  std::string out;
  for (const auto& r : runs) {
    if (!out.empty()) out += ' ';
    out += r.String();
  }
  return out;
}

// Merges only neighbouring pieces of equal state. States A, A, B, A become runs of 2, 1 and 1, so
// the run lengths add up to numPieces().
PieceStateRuns Torrent::pieceStateRuns() const {
  PieceStateRuns runs;
  for (int i = 0; i < numPieces(); ++i) {
    const torrent::PieceState s = pieceState(i);
    if (!runs.empty() && runs.back().State == s) {
      ++runs.back().Length;
    } else {
      runs.push_back(PieceStateRun{s, 1});
    }
  }
  return runs;
}

// Counts distinct address strings, so an address that is both connected and still a candidate
// counts once. Connections use their actual remote address: an incoming peer that is also a
// candidate under its listen port counts twice.
int Torrent::numTotalPeers() const {
  std::set<std::string> addrs;
  for (const auto& c : conns) {
    if (!c->conn) continue;
    if (const auto a = c->conn->RemoteAddr()) addrs.insert(a->String());
  }
  for (const auto& [addr, attempts] : halfOpen) addrs.insert(addr);
  peers.Each([&](const PeerInfo& p) { addrs.insert(p.addrString()); });
  return static_cast<int>(addrs.size());
}

int Torrent::numConnectedSeeders() const {
  return static_cast<int>(std::count_if(conns.begin(), conns.end(), [](const auto& c) {
    // A peer counts only if it is known to have everything; all without known is not enough.
    const auto [all, known] = c->peerHasAllPieces();
    return all && known;
  }));
}

TorrentStats Torrent::statsLocked() const {
  TorrentStats s;
  s.ConnStats_ = stats.Copy();
  s.TotalPeers = numTotalPeers();
  s.PendingPeers = peers.Len();
  s.ActivePeers = static_cast<int>(conns.size());
  s.ConnectedSeeders = numConnectedSeeders();
  s.HalfOpenPeers = static_cast<int>(halfOpen.size());
  s.PiecesComplete = numPiecesCompleted();
  return s;
}

namespace {

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is the
// two bytes c3 a9 and counts as 1, which keeps table columns aligned where size() would not.
std::size_t runeCount(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

// Two columns: the first padded with spaces to its widest cell plus 2.
void writeTable(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& [a, b] : rows) width = std::max(width, runeCount(a));
  for (const auto& [a, b] : rows) {
    out += a;
    // With a widest cell of 7, a cell of 3 gets 7 + 2 - 3 = 6 spaces. The subtraction cannot wrap,
    // as width is the maximum over the same rows.
    out.append(width + 2 - runeCount(a), ' ');
    out += b;
    out += '\n';
  }
}

void dumpTorrentStats(std::string& out, const TorrentStats& s) {
  out += "TorrentStats:\n ConnStats:\n";
  s.ConnStats_.forEach([&](std::string_view name, const Count& c) {
    out += ostrim::Sprintf("  %s: %d\n", name, c.Int64());
  });
  out += ostrim::Sprintf(" TotalPeers: %d\n", s.TotalPeers);
  out += ostrim::Sprintf(" PendingPeers: %d\n", s.PendingPeers);
  out += ostrim::Sprintf(" ActivePeers: %d\n", s.ActivePeers);
  out += ostrim::Sprintf(" ConnectedSeeders: %d\n", s.ConnectedSeeders);
  out += ostrim::Sprintf(" HalfOpenPeers: %d\n", s.HalfOpenPeers);
  out += ostrim::Sprintf(" PiecesComplete: %d\n", s.PiecesComplete);
}

// One block per peer: "- ", then its status text with continuation lines indented by two spaces.
void writePeerStatuses(std::string& out, const std::vector<const Peer*>& peers) {
  for (const Peer* p : peers) {
    std::string text;
    p->writeStatus(text);
    std::string block;
    for (const char c : text) {
      block += c;
      // The indent follows every newline, the last one included, so the trailing spaces have to be
      // trimmed afterwards. "a\nb\n" becomes "a\n  b\n  " and is written as "- a\n  b\n".
      if (c == '\n') block += "  ";
    }
    while (block.ends_with(' ')) block.pop_back();
    out += "- " + block;
  }
}

}  // namespace

void Torrent::writeStatus(std::string& out) const {
  out += ostrim::Sprintf("Infohash: %s\n", infoHash.HexString());
  out += ostrim::Sprintf("Metadata length: %d\n", metadataBytes.size());
  if (!info) {
    out += "Metadata have: ";
    if (metadataCompletedChunks) {
      for (const bool have : *metadataCompletedChunks) out += have ? 'H' : '.';
    }
    out += '\n';
    if (infoInstallError) out += ostrim::Sprintf("Info not installed: %v\n", infoInstallError);
  }
  if (!info) {
    out += "Piece length: no info\n";
  } else {
    // Divides as floating point, so a piece length that is not a multiple of the chunk size shows
    // as a fraction instead of being rounded down.
    out += ostrim::Sprintf("Piece length: %v (%v chunks)\n", info->PieceLength,
                           static_cast<double>(info->PieceLength) / static_cast<double>(chunkSize));
    out += ostrim::Sprintf("Num Pieces: %d (%d completed)\n", numPieces(), numPiecesCompleted());
    out += ostrim::Sprintf("Piece States: %s\n", torrent::String(pieceStateRuns()));
    // Maps an availability to the number of pieces having it, in ascending order: "0: 3, 2: 5"
    // means three pieces at availability 0 and five at 2.
    std::map<int, int> freq;
    for (const auto& p : pieces) ++freq[p->availability()];
    std::string avail;
    for (const auto& [n, count] : freq) {
      if (!avail.empty()) avail += ", ";
      avail += ostrim::Sprintf("%v: %v", n, count);
    }
    out += ostrim::Sprintf("Piece availability frequency: %v\n", avail);
  }
  out += "Reader Pieces:";
  forReaderOffsetPieces([&](int begin, int end) {
    out += ostrim::Sprintf(" %d:%d", begin, end);
    return true;
  });
  out += '\n';
  out += "Enabled trackers:\n";
  auto trackerRows = trackerStatusRows();
  // The heading goes in after the rows were sorted, so it stays on top, and before writeTable
  // measures them, so it counts towards the column width. Its four spaces match the indent of the
  // rows.
  trackerRows.insert(trackerRows.begin(), {"    URL", "Extra"});
  writeTable(out, trackerRows);
  out += ostrim::Sprintf("DHT Announces: %d\n", numDHTAnnounces);
  dumpTorrentStats(out, statsLocked());
  out += "webseeds:\n";
  std::vector<const Peer*> seeds;
  for (const auto& [url, ws] : webSeeds) seeds.push_back(ws.get());
  writePeerStatuses(out, seeds);
  out += ostrim::Sprintf("%v peer conns:\n", conns.size());
  // Peers whose priority cannot be computed first, then the highest priority first.
  std::vector<std::pair<std::optional<std::uint32_t>, const Peer*>> ranked;
  for (const auto& c : conns) {
    const auto prio = c->peerPriority();
    ranked.emplace_back(prio ? std::optional(*prio) : std::nullopt, c.get());
  }
  // Priorities 5, none, 9 come out as none, 9, 5. The sort is stable, so equal priorities, and
  // peers without one, keep the order they have in conns.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return !a.first.has_value();
    return a.first.value_or(0) > b.first.value_or(0);
  });
  std::vector<const Peer*> sorted;
  for (const auto& [prio, p] : ranked) sorted.push_back(p);
  writePeerStatuses(out, sorted);
}

}  // namespace torrent

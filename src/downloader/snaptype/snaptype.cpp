/*
 * Maps snapshot type numbers to descriptions, and block ranges to file names and paths. An Enum
 * resolves its number through Type() and forwards the operation to the type found, with an error
 * or an empty result when there is none. snapType builds names through versionedName(), so the
 * segment and index files of a range differ only after the bounds. The types, maps and pattern are
 * function-local statics, built on first call and shared for the rest of the run.
 */
#include "downloader/snaptype/snaptype.h"

#include <sys/stat.h>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::downloader::snaptype {

namespace {

// v<version>-<from>-<to>-<kind>.<ext>, the bounds in thousands, six digits at least.
std::string versionedName(Version version, std::uint64_t from, std::uint64_t to,
                          std::string_view kind, std::string_view ext) {
  // Integer division drops the remainder, so 500000 to 1000000 gives
  // v1-000500-001000-beaconblocks.seg, and 500999 would give the same first bound. Six digits is a
  // minimum: a bound of 1234567000 prints as 1234567.
  return Sprintf("v%d-%06d-%06d-%s.%s", static_cast<int>(version), from / 1000, to / 1000, kind,
                 ext);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Error ErrNotSupported(std::string_view typeName, std::string_view operation) {
  return NewError(Sprintf("%s: %s is not supported by this build", typeName, operation));
}

const Type* Enum::Type() const {
  // The registry is asked first, so an entry there would win over the built-in types 8 and 9.
  if (auto it = RegisteredTypes().find(v_); it != RegisteredTypes().end()) return it->second;
  if (v_ == BeaconBlocksSnapType().Enum()) return &BeaconBlocksSnapType();
  if (v_ == BlobSidecarsSnapType().Enum()) return &BlobSidecarsSnapType();
  return nullptr;
}

std::string Enum::String() const {
  if (const snaptype::Type* t = Type()) return t->Name();
  return Sprintf("unknown snapshot type %d", v_);
}

Error Enum::BuildIndexes(const Context& ctx, const struct FileInfo& info,
                         const chain::Config* config, const std::string& tmpDir, Progress* p,
                         log::Lvl lvl, const log::LoggerPtr& logger) const {
  const snaptype::Type* t = Type();
  if (!t) return NewError(Sprintf("build indexes: %s", String()));
  return t->BuildIndexes(ctx, info, config, tmpDir, p, lvl, logger);
}

struct FileInfo Enum::FileInfo(const std::string& dir, std::uint64_t from, std::uint64_t to) const {
  const snaptype::Type* t = Type();
  return t ? t->FileInfo(dir, from, to) : snaptype::FileInfo{};
}

std::string Enum::FileName(Version version, std::uint64_t from, std::uint64_t to) const {
  const snaptype::Type* t = Type();
  return t ? t->FileName(version, from, to) : std::string();
}

bool Enum::HasIndexFiles(const struct FileInfo& info, const log::LoggerPtr& logger) const {
  const snaptype::Type* t = Type();
  return t != nullptr && t->HasIndexFiles(info, logger);
}

struct FileInfo FileInfo::As(const snaptype::Type& t) const {
  struct FileInfo out = *this;
  // The copy keeps Version, From and To, so the new name bears this file's version even when t's
  // current one differs. A Path without a slash gains "./", because Dir() gives "." for it.
  out.name = t.FileName(Version, From, To);
  out.Path = joinPath(Dir(), out.name);
  out.Type = &t;
  return out;
}

int FileInfo::CompareTo(const struct FileInfo& o) const {
  if (From != o.From) return From < o.From ? -1 : 1;
  if (To != o.To) return To < o.To ? -1 : 1;
  // A missing type compares as an empty name and sorts before a named one. Version and Path take
  // no part, so two versions of the same range and type compare as 0.
  const std::string a = Type ? Type->Name() : std::string();
  const std::string b = o.Type ? o.Type->Name() : std::string();
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string FileInfo::Dir() const {
  const std::size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root needs its own case: "/a.seg" would otherwise give an empty directory, and joinPath()
  // would turn that into a relative name.
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::uint64_t FileInfo::Len() const { return To > From ? To - From : 0; }

bool FileInfo::TorrentFileExists() const { return fileExists(Path + ".torrent"); }

Error snapType::BuildIndexes(const Context& ctx, const struct FileInfo& info,
                             const chain::Config* config, const std::string& tmpDir, Progress* p,
                             log::Lvl lvl, const log::LoggerPtr& logger) const {
  if (!indexBuilder_) return ErrNotSupported(name_, "building indexes");
  return indexBuilder_->Build(ctx, info, versions_.Current, config, tmpDir, p, lvl, logger);
}

Result<std::uint64_t> snapType::ExtractRange(const Context&, const struct FileInfo&,
                                             const FirstKeyGetter&, kv::RoDB&,
                                             const chain::Config*, const std::string&, int,
                                             log::Lvl, const log::LoggerPtr&) const {
  return std::unexpected(ErrNotSupported(name_, "extracting a block range"));
}

struct FileInfo snapType::FileInfo(const std::string& dir, std::uint64_t from,
                                   std::uint64_t to) const {
  struct FileInfo f;
  f.Version = versions_.Current;
  f.From = from;
  f.To = to;
  f.name = FileName(versions_.Current, from, to);
  f.Path = joinPath(dir, f.name);
  f.Ext = ".seg";
  // A bare pointer to this object, which must outlive the record. BeaconBlocks() and
  // BeaconBlocksSnapType() return objects at different addresses, so compare types by enum or
  // name, not by pointer.
  f.Type = this;
  return f;
}

std::string snapType::FileName(Version version, std::uint64_t from, std::uint64_t to) const {
  return versionedName(version, from, to, name_, "seg");
}

bool snapType::HasIndexFiles(const struct FileInfo& info, const log::LoggerPtr&) const {
  const std::string dir = info.Dir();
  // Names use the version in info, not the type's current one. With no indexes the loop has
  // nothing to test and the answer is true.
  for (const std::string& name : IdxFileNames(info.Version, info.From, info.To)) {
    if (!fileExists(joinPath(dir, name))) return false;
  }
  return true;
}

std::string snapType::IdxFileName(Version version, std::uint64_t from, std::uint64_t to,
                                  std::span<const Index> index) const {
  // Picks the caller's first index, then the type's own first, then the type name; blob sidecars
  // from 0 to 1000 at version 1 give v1-000000-000001-blocksidecars.idx.
  const std::string& kind =
      !index.empty() ? index.front().Name : (indexes_.empty() ? name_ : indexes_.front().Name);
  return versionedName(version, from, to, kind, "idx");
}

std::vector<std::string> snapType::IdxFileNames(Version version, std::uint64_t from,
                                                std::uint64_t to) const {
  std::vector<std::string> out;
  out.reserve(indexes_.size());
  for (const Index& i : indexes_) out.push_back(versionedName(version, from, to, i.Name, "idx"));
  return out;
}

const snapType& BeaconBlocksSnapType() {
  static const snapType t(8, "beaconblocks", {1, 1}, {Index{"beaconblocks", 0}});
  return t;
}

const snapType& BlobSidecarsSnapType() {
  static const snapType t(9, "blobsidecars", {1, 1}, {Index{"blocksidecars", 0}});
  return t;
}

const snapType& BeaconBlocks() {
  static const snapType t = BeaconBlocksSnapType();
  return t;
}

const snapType& BlobSidecars() {
  static const snapType t = BlobSidecarsSnapType();
  return t;
}

const std::unordered_map<int, const Type*>& RegisteredTypes() {
  static const std::unordered_map<int, const Type*> m;
  return m;
}

const std::unordered_map<std::string, const Type*>& NamedTypes() {
  static const std::unordered_map<std::string, const Type*> m;
  return m;
}

const std::unordered_map<std::string, const Type*>& IndexTypes() {
  static const std::unordered_map<std::string, const Type*> m;
  return m;
}

const RE2& versionedNamePattern() {
  // "v1-accounts.0-32.kv" yields 1, accounts, 0, 32 and kv. Names from versionedName() do not
  // match, since digits follow "v1-" where lower-case letters are required.
  static const RE2 re("^v([0-9]+)-([[:lower:]]+).([0-9]+)-([0-9]+).(.*)$", RE2::Quiet);
  // A static initializer makes the check run once; the comma expression only supplies the bool
  // after fatalf().
  static const bool compiled = re.ok() || (fatalf("snaptype: bad file-name pattern: %s", re.error()), false);
  (void)compiled;
  return re;
}

const Error& ErrBadSnapshotName() {
  static const Error e = NewError("invalid compressed file name");
  return e;
}

}  // namespace ostrim::downloader::snaptype

#pragma once
// The store's access interfaces; the store layer implements them over the database engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kv/tables/iter.h"
#include "kv/tables/tables.h"

namespace ostrim::kv {

// The positioning operations return the pair found; an empty key means none (past the end).
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void Close() = 0;
  virtual Result<std::uint64_t> Count() = 0;
  virtual Result<KVPair> Current() = 0;
  virtual Result<KVPair> First() = 0;
  virtual Result<KVPair> Last() = 0;
  virtual Result<KVPair> Next() = 0;
  virtual Result<KVPair> Prev() = 0;
  virtual Result<KVPair> Seek(Bytes key) = 0;
  virtual Result<KVPair> SeekExact(Bytes key) = 0;
};

// A cursor over a DupSort table, which also moves among the values of one key.
class CursorDupSort : public Cursor {
 public:
  virtual Result<std::uint64_t> CountDuplicates() = 0;
  virtual Result<Bytes> FirstDup() = 0;
  virtual Result<Bytes> LastDup() = 0;
  virtual Result<KVPair> NextDup() = 0;
  virtual Result<KVPair> NextNoDup() = 0;
  virtual Result<KVPair> PrevDup() = 0;
  virtual Result<KVPair> PrevNoDup() = 0;
  virtual Result<Bytes> SeekBothExact(Bytes key, Bytes value) = 0;
  // The first value of key not below value.
  virtual Result<Bytes> SeekBothRange(Bytes key, Bytes value) = 0;
};

// Called for each pair; an error stops the walk and is returned.
using PairFunc = std::function<Error(Bytes k, Bytes v)>;

class Tx {
 public:
  virtual ~Tx() = default;
  virtual Result<std::uint64_t> BucketSize(std::string_view table) = 0;
  virtual void* CHandle() = 0;
  virtual Error Commit() = 0;
  virtual Result<std::unique_ptr<kv::Cursor>> Cursor(std::string_view table) = 0;
  virtual Result<std::unique_ptr<kv::CursorDupSort>> CursorDupSort(std::string_view table) = 0;
  virtual Result<std::uint64_t> DBSize() = 0;
  virtual Error ForAmount(std::string_view table, Bytes from, std::uint32_t amount,
                          const PairFunc& walker) = 0;
  virtual Error ForEach(std::string_view table, Bytes from, const PairFunc& walker) = 0;
  virtual Error ForPrefix(std::string_view table, Bytes prefix, const PairFunc& walker) = 0;
  // The value of key, or none when the table lacks it.
  virtual Result<std::optional<Bytes>> GetOne(std::string_view table, Bytes key) = 0;
  virtual Result<bool> Has(std::string_view table, Bytes key) = 0;
  virtual Result<std::vector<std::string>> ListBuckets() = 0;
  virtual Result<std::unique_ptr<iter::KV>> Prefix(std::string_view table, Bytes prefix) = 0;
  // [from, to); an empty bound is open.
  virtual Result<std::unique_ptr<iter::KV>> Range(std::string_view table, Bytes from,
                                                  Bytes to) = 0;
  // A negative limit means no limit.
  virtual Result<std::unique_ptr<iter::KV>> RangeAscend(std::string_view table, Bytes from,
                                                        Bytes to, int limit) = 0;
  virtual Result<std::unique_ptr<iter::KV>> RangeDescend(std::string_view table, Bytes from,
                                                         Bytes to, int limit) = 0;
  virtual Result<std::unique_ptr<iter::KV>> RangeDupSort(std::string_view table, Bytes key,
                                                         Bytes fromPrefix, Bytes toPrefix,
                                                         order::By orderAscend, int limit) = 0;
  virtual Result<std::uint64_t> ReadSequence(std::string_view table) = 0;
  virtual void Rollback() = 0;
  virtual std::uint64_t ViewID() = 0;
};

class RoDB {
 public:
  virtual ~RoDB() = default;
  virtual TableCfg AllTables() const = 0;
  virtual Result<std::unique_ptr<Tx>> BeginRo(const Context& ctx) = 0;
  virtual void* CHandle() = 0;
  virtual void Close() = 0;
  virtual std::uint64_t PageSize() const = 0;
  virtual bool ReadOnly() const = 0;
  // Runs f in a read-only transaction that ends when f returns.
  virtual Error View(const Context& ctx, const std::function<Error(Tx&)>& f) = 0;
};

}  // namespace ostrim::kv

#include "kv/lmdb/adapters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrim::kv::lmdb {
namespace {

std::string_view view(const MDB_val& v) {
  return {static_cast<const char*>(v.mv_data), v.mv_size};
}

// A real environment in a temporary directory with one write transaction open over three
// tables: plain, duplicate-sorted, and duplicate-sorted with fixed-size values.
class LmdbAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvbind-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mdb_env_create(&env_), 0);
    ASSERT_EQ(mdb_env_set_maxdbs(env_, 4), 0);
    ASSERT_EQ(mdb_env_set_mapsize(env_, 16u << 20), 0);
    ASSERT_EQ(mdb_env_open(env_, dir_.c_str(), 0, 0600), 0);
    ASSERT_EQ(mdb_txn_begin(env_, nullptr, 0, &txn_), 0);
    ASSERT_EQ(mdb_dbi_open(txn_, "plain", MDB_CREATE, &plain_), 0);
    ASSERT_EQ(mdb_dbi_open(txn_, "dups", MDB_CREATE | MDB_DUPSORT, &dups_), 0);
    ASSERT_EQ(mdb_dbi_open(txn_, "fixed", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &fixed_), 0);
  }
  void TearDown() override {
    if (cursor_) mdb_cursor_close(cursor_);
    if (txn_) mdb_txn_abort(txn_);
    if (env_) mdb_env_close(env_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  MDB_cursor* cursorOn(MDB_dbi dbi) {
    if (cursor_) mdb_cursor_close(cursor_);
    cursor_ = nullptr;
    EXPECT_EQ(mdb_cursor_open(txn_, dbi, &cursor_), 0);
    return cursor_;
  }

  int put(MDB_dbi dbi, std::string_view k, std::string_view v, unsigned flags = 0) {
    return kvbind_put_pair(txn_, dbi, k.data(), k.size(), v.data(), v.size(), flags);
  }

  // The values stored under k, in the table's order.
  std::vector<std::string> valuesOf(MDB_dbi dbi, std::string_view k) {
    std::vector<std::string> out;
    MDB_cursor* c = cursorOn(dbi);
    MDB_val key, val;
    int rc = kvbind_cursor_get_key(c, k.data(), k.size(), &key, &val, MDB_SET_KEY);
    while (rc == 0 && view(key) == k) {
      out.emplace_back(view(val));
      rc = mdb_cursor_get(c, &key, &val, MDB_NEXT);
    }
    return out;
  }

  std::filesystem::path dir_;
  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
  MDB_cursor* cursor_ = nullptr;
  MDB_dbi plain_ = 0, dups_ = 0, fixed_ = 0;
};

TEST_F(LmdbAdapters, PutGetAndNotFound) {
  ASSERT_EQ(put(plain_, "alpha", "one"), 0);
  MDB_val v{};
  ASSERT_EQ(kvbind_get(txn_, plain_, "alpha", 5, &v), 0);
  EXPECT_EQ(view(v), "one");
  EXPECT_EQ(kvbind_get(txn_, plain_, "beta", 4, &v), MDB_NOTFOUND);
  // Codes pass through unchanged, errors included.
  EXPECT_EQ(put(plain_, "alpha", "two", MDB_NOOVERWRITE), MDB_KEYEXIST);
  EXPECT_EQ(put(plain_, "", "x"), MDB_BAD_VALSIZE);
}

TEST_F(LmdbAdapters, PutRecordHandsBackReservedSpace) {
  MDB_val v{6, nullptr};
  ASSERT_EQ(kvbind_put_record(txn_, plain_, "res", 3, &v, MDB_RESERVE), 0);
  ASSERT_NE(v.mv_data, nullptr);
  std::memcpy(v.mv_data, "filled", 6);
  MDB_val got{};
  ASSERT_EQ(kvbind_get(txn_, plain_, "res", 3, &got), 0);
  EXPECT_EQ(view(got), "filled");
}

TEST_F(LmdbAdapters, DeleteWithoutValueIgnoresItsLength) {
  ASSERT_EQ(put(dups_, "k", "a"), 0);
  ASSERT_EQ(put(dups_, "k", "b"), 0);
  ASSERT_EQ(put(dups_, "k", "c"), 0);
  // A value pointer deletes that one pair only.
  ASSERT_EQ(kvbind_del(txn_, dups_, "k", 1, "b", 1), 0);
  EXPECT_EQ(valuesOf(dups_, "k"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(kvbind_del(txn_, dups_, "k", 1, "zz", 2), MDB_NOTFOUND);
  // A null value pointer deletes the key with all its values, whatever length comes with it.
  ASSERT_EQ(kvbind_del(txn_, dups_, "k", 1, nullptr, 12345), 0);
  EXPECT_TRUE(valuesOf(dups_, "k").empty());
  EXPECT_EQ(kvbind_del(txn_, dups_, "k", 1, nullptr, 0), MDB_NOTFOUND);
}

TEST_F(LmdbAdapters, CursorPutsAndMoves) {
  MDB_cursor* c = cursorOn(dups_);
  ASSERT_EQ(kvbind_cursor_put_pair(c, "k1", 2, "v1", 2, 0), 0);
  ASSERT_EQ(kvbind_cursor_put_pair(c, "k2", 2, "v2a", 3, 0), 0);
  MDB_val rec{3, const_cast<char*>("v2b")};
  ASSERT_EQ(kvbind_cursor_put_record(c, "k2", 2, &rec, 0), 0);
  EXPECT_EQ(kvbind_cursor_put_pair(c, "k2", 2, "v2a", 3, MDB_NODUPDATA), MDB_KEYEXIST);

  // get_key fills the key record and LMDB fills the value.
  MDB_val key{}, val{};
  ASSERT_EQ(kvbind_cursor_get_key(c, "k2", 2, &key, &val, MDB_SET_KEY), 0);
  EXPECT_EQ(view(key), "k2");
  EXPECT_EQ(view(val), "v2a");
  EXPECT_EQ(kvbind_cursor_get_key(c, "k9", 2, &key, &val, MDB_SET), MDB_NOTFOUND);

  // get_value fills only the value record: the key record the caller left is the key searched.
  key = MDB_val{2, const_cast<char*>("k2")};
  ASSERT_EQ(kvbind_cursor_get_value(c, "v2b", 3, &key, &val, MDB_GET_BOTH), 0);
  EXPECT_EQ(view(val), "v2b");
  key = MDB_val{2, const_cast<char*>("k1")};
  EXPECT_EQ(kvbind_cursor_get_value(c, "v2b", 3, &key, &val, MDB_GET_BOTH), MDB_NOTFOUND);

  // get_both fills both; a range search lands on the first value not below the one given.
  ASSERT_EQ(kvbind_cursor_get_both(c, "k2", 2, "v2aa", 4, &key, &val, MDB_GET_BOTH_RANGE), 0);
  EXPECT_EQ(view(key), "k2");
  EXPECT_EQ(view(val), "v2b");
  EXPECT_EQ(kvbind_cursor_get_both(c, "k1", 2, "v9", 2, &key, &val, MDB_GET_BOTH_RANGE),
            MDB_NOTFOUND);

  // Plain moves pass their operation through.
  ASSERT_EQ(mdb_cursor_get(c, &key, &val, MDB_FIRST), 0);
  EXPECT_EQ(view(key), "k1");
  ASSERT_EQ(kvbind_cursor_get_key(c, "", 0, &key, &val, MDB_NEXT_NODUP), 0);
  EXPECT_EQ(view(key), "k2");
  EXPECT_EQ(kvbind_cursor_get_key(c, "", 0, &key, &val, MDB_NEXT_NODUP), MDB_NOTFOUND);
}

TEST_F(LmdbAdapters, PutMultipleStoresFixedSizeValues) {
  const std::uint64_t values[3] = {0x1111111111111111, 0x2222222222222222, 0x0303030303030303};
  MDB_cursor* c = cursorOn(fixed_);
  ASSERT_EQ(kvbind_cursor_put_multiple(c, "m", 1, values, 3, 8, MDB_MULTIPLE), 0);

  MDB_val key{}, val{};
  ASSERT_EQ(kvbind_cursor_get_key(c, "m", 1, &key, &val, MDB_SET), 0);
  ASSERT_EQ(mdb_cursor_get(c, &key, &val, MDB_GET_MULTIPLE), 0);
  ASSERT_EQ(val.mv_size, 3 * 8u);
  // Stored in the table's order (bytes compared), which differs from the order given here.
  std::uint64_t got[3];
  std::memcpy(got, val.mv_data, sizeof got);
  EXPECT_EQ(got[0], values[2]);
  EXPECT_EQ(got[1], values[0]);
  EXPECT_EQ(got[2], values[1]);

  // Without MDB_MULTIPLE only the first record counts: one value is stored.
  const std::uint64_t one[2] = {0x0404040404040404, 0x0505050505050505};
  ASSERT_EQ(kvbind_cursor_put_multiple(c, "n", 1, one, 2, 8, 0), 0);
  ASSERT_EQ(kvbind_cursor_get_key(c, "n", 1, &key, &val, MDB_SET), 0);
  ASSERT_EQ(mdb_cursor_get(c, &key, &val, MDB_GET_MULTIPLE), 0);
  EXPECT_EQ(val.mv_size, 8u);
}

TEST_F(LmdbAdapters, CompareInTableOrder) {
  EXPECT_LT(kvbind_cmp(txn_, plain_, "a", 1, "b", 1), 0);
  EXPECT_GT(kvbind_cmp(txn_, plain_, "ab", 2, "a", 1), 0);
  EXPECT_EQ(kvbind_cmp(txn_, plain_, "same", 4, "same", 4), 0);
  EXPECT_LT(kvbind_dcmp(txn_, dups_, "x", 1, "y", 1), 0);
  EXPECT_GT(kvbind_dcmp(txn_, dups_, "y", 1, "x", 1), 0);
}

}  // namespace
}  // namespace ostrim::kv::lmdb

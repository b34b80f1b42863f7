/*
 * Turns pointer-and-length arguments into LMDB records and forwards each call. Every adapter goes
 * through record, which copies no bytes, so the caller's buffers must stay valid during the call.
 * The pair forms keep their records local and lose what LMDB writes back into them; the record
 * forms let the caller see it.
 */
#include "kv/lmdb/adapters.h"

namespace ostrim::kv::lmdb {
namespace {

// LMDB's records are not const-qualified, but it never writes through a key or value it is given
// to store or compare.
MDB_val record(const void* data, std::size_t len) {
  return MDB_val{len, const_cast<void*>(data)};
}

}  // namespace

int kvbind_del(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen, const void* value,
               std::size_t valueLen) {
  MDB_val k = record(key, keyLen);
  // The pointer decides, not the length: a non-null pointer with valueLen 0 asks for the pair with
  // an empty value. In a table without MDB_DUPSORT, LMDB ignores the value and deletes the key.
  if (value == nullptr) return mdb_del(txn, dbi, &k, nullptr);
  MDB_val v = record(value, valueLen);
  return mdb_del(txn, dbi, &k, &v);
}

int kvbind_get(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen, MDB_val* value) {
  MDB_val k = record(key, keyLen);
  return mdb_get(txn, dbi, &k, value);
}

// With MDB_NOOVERWRITE and a key already present, LMDB puts the stored value into v, which ends
// with this call; the caller learns only MDB_KEYEXIST.
int kvbind_put_pair(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen,
                    const void* value, std::size_t valueLen, unsigned flags) {
  MDB_val k = record(key, keyLen);
  MDB_val v = record(value, valueLen);
  return mdb_put(txn, dbi, &k, &v, flags);
}

int kvbind_put_record(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen,
                      MDB_val* value, unsigned flags) {
  MDB_val k = record(key, keyLen);
  return mdb_put(txn, dbi, &k, value, flags);
}

int kvbind_cursor_put_pair(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                           const void* value, std::size_t valueLen, unsigned flags) {
  MDB_val k = record(key, keyLen);
  MDB_val v = record(value, valueLen);
  return mdb_cursor_put(cursor, &k, &v, flags);
}

int kvbind_cursor_put_record(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                             MDB_val* value, unsigned flags) {
  MDB_val k = record(key, keyLen);
  return mdb_cursor_put(cursor, &k, value, flags);
}

int kvbind_cursor_put_multiple(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                               const void* values, std::size_t count, std::size_t elementSize,
                               unsigned flags) {
  MDB_val k = record(key, keyLen);
  // For three 8-byte values the records are {8, values} and {3, null}. LMDB writes the number of
  // values stored back into the second size, which stays in this local array.
  MDB_val v[2] = {record(values, elementSize), record(nullptr, count)};
  return mdb_cursor_put(cursor, &k, v, flags);
}

// MDB_GET_BOTH and MDB_GET_BOTH_RANGE read the key too, so the caller must have filled *key
// beforehand.
int kvbind_cursor_get_value(MDB_cursor* cursor, const void* data, std::size_t len, MDB_val* key,
                            MDB_val* value, MDB_cursor_op op) {
  *value = record(data, len);
  return mdb_cursor_get(cursor, key, value, op);
}

// With MDB_SET_RANGE the record goes in as the key sought and comes back as the key found, the
// first one not below it.
int kvbind_cursor_get_key(MDB_cursor* cursor, const void* data, std::size_t len, MDB_val* key,
                          MDB_val* value, MDB_cursor_op op) {
  *key = record(data, len);
  return mdb_cursor_get(cursor, key, value, op);
}

int kvbind_cursor_get_both(MDB_cursor* cursor, const void* keyData, std::size_t keyLen,
                           const void* valueData, std::size_t valueLen, MDB_val* key,
                           MDB_val* value, MDB_cursor_op op) {
  *key = record(keyData, keyLen);
  *value = record(valueData, valueLen);
  return mdb_cursor_get(cursor, key, value, op);
}

int kvbind_cmp(MDB_txn* txn, MDB_dbi dbi, const void* a, std::size_t aLen, const void* b,
               std::size_t bLen) {
  const MDB_val ra = record(a, aLen);
  const MDB_val rb = record(b, bLen);
  return mdb_cmp(txn, dbi, &ra, &rb);
}

// LMDB defines this order only for tables opened with MDB_DUPSORT.
int kvbind_dcmp(MDB_txn* txn, MDB_dbi dbi, const void* a, std::size_t aLen, const void* b,
                std::size_t bLen) {
  const MDB_val ra = record(a, aLen);
  const MDB_val rb = record(b, bLen);
  return mdb_dcmp(txn, dbi, &ra, &rb);
}

}  // namespace ostrim::kv::lmdb

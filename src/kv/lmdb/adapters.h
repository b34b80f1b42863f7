#pragma once
// Call adapters over LMDB: the store's binding passes keys and values as (pointer, length) pairs,
// and each adapter builds LMDB's value records from them on its own stack (or fills a record the
// caller owns) and makes exactly one LMDB call. Results are LMDB's codes as they are: 0 on
// success, MDB_NOTFOUND, MDB_KEYEXIST, or a system error number. Nothing is checked or logged
// here; LMDB's own checks and its rules for transactions and cursors across threads apply.
//
// The records an adapter builds live only during its call. Where the caller passes a record,
// what LMDB writes into it (the key and value found, the space a reserving put set aside) reaches
// the caller.

#include <lmdb.h>

#include <cstddef>

namespace ostrim::kv::lmdb {

// Deletes key (all its values in a duplicate-sorted table) when value is null; else only the
// pair (key, value). valueLen is not read when value is null.
int kvbind_del(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen, const void* value,
               std::size_t valueLen);

// Looks key up; on success *value holds the stored value.
int kvbind_get(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen, MDB_val* value);

int kvbind_put_pair(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen,
                    const void* value, std::size_t valueLen, unsigned flags);
// As kvbind_put_pair with the caller's value record (MDB_RESERVE hands back the space in it).
int kvbind_put_record(MDB_txn* txn, MDB_dbi dbi, const void* key, std::size_t keyLen,
                      MDB_val* value, unsigned flags);

int kvbind_cursor_put_pair(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                           const void* value, std::size_t valueLen, unsigned flags);
int kvbind_cursor_put_record(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                             MDB_val* value, unsigned flags);
// Several fixed-size values under one key in a single put: LMDB reads two adjacent records,
// (values, elementSize) and (null, count), and the flags are passed as given (the caller adds
// MDB_MULTIPLE).
int kvbind_cursor_put_multiple(MDB_cursor* cursor, const void* key, std::size_t keyLen,
                               const void* values, std::size_t count, std::size_t elementSize,
                               unsigned flags);

// Cursor moves. Each writes the given pair into one of the caller's records first and leaves the
// other record as the caller set it, so LMDB sees both.
int kvbind_cursor_get_value(MDB_cursor* cursor, const void* data, std::size_t len, MDB_val* key,
                            MDB_val* value, MDB_cursor_op op);
int kvbind_cursor_get_key(MDB_cursor* cursor, const void* data, std::size_t len, MDB_val* key,
                          MDB_val* value, MDB_cursor_op op);
int kvbind_cursor_get_both(MDB_cursor* cursor, const void* keyData, std::size_t keyLen,
                           const void* valueData, std::size_t valueLen, MDB_val* key,
                           MDB_val* value, MDB_cursor_op op);

// The table's key order and value (duplicate) order: negative, zero or positive.
int kvbind_cmp(MDB_txn* txn, MDB_dbi dbi, const void* a, std::size_t aLen, const void* b,
               std::size_t bLen);
int kvbind_dcmp(MDB_txn* txn, MDB_dbi dbi, const void* a, std::size_t aLen, const void* b,
                std::size_t bLen);

}  // namespace ostrim::kv::lmdb

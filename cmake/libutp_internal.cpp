// libutp's connection machinery, and one function it lacks: freeing every socket of a context.
// utp_destroy frees only the context, and a connection that is still open (waiting for its FIN
// to be acknowledged, say) would otherwise outlive it; its socket record is private to this
// translation unit.
#include "utp_internal.cpp"

void utp_ostrim_destroy_sockets(utp_context* ctx) {
  utp_hash_iterator_t it;
  UTPSocketKeyData* keyData;
  // Each destructor unlinks its socket from the table, as utp_check_timeouts relies on too.
  while ((keyData = ctx->utp_sockets->Iterate(it))) delete keyData->socket;
}

/*
 * Builds the package's function-local statics up front, so that a node ID pattern that does not
 * compile ends the process at start-up and not at some later first use.
 */
#include "p2p/enode/init.h"

#include <re2/re2.h>

#include "base/fatal.h"
#include "p2p/enode/idscheme.h"
#include "p2p/enode/null_scheme.h"

namespace ostrim::p2p::enode {

const re2::RE2& bareNodeIDPattern() {
  static const re2::RE2 re("(?i)^(?:enode://)?([0-9a-f]+)$", re2::RE2::Quiet);
  static const bool compiled = [] {
    if (!re.ok()) fatalf("enode: bad node ID pattern: %s", re.error());
    return true;
  }();
  (void)compiled;
  return re;
}

void init() {
  ErrInvalidPublicKey();
  knownSchemes();
  testSchemes();
  bareNodeIDPattern();
}

}  // namespace ostrim::p2p::enode

/*
 * Keeps each error and text in a function-local static, so a caller can use them during static
 * initialization whatever the file order. Each text accessor calls its error accessor, which is
 * why init needs to touch just the texts.
 */
#include "p2p/discover/errors.h"

namespace ostrim::p2p::discover {

const Error& ErrExpired() {
  static const Error e = NewError("expired");
  return e;
}
const Error& ErrUnsolicitedReply() {
  static const Error e = NewError("unsolicited reply");
  return e;
}
const Error& ErrUnknownNode() {
  static const Error e = NewError("unknown node");
  return e;
}

const std::string& expiredText() {
  static const std::string s = ErrExpired().message();
  return s;
}
const std::string& unsolicitedReplyText() {
  static const std::string s = ErrUnsolicitedReply().message();
  return s;
}
const std::string& unknownNodeText() {
  static const std::string s = ErrUnknownNode().message();
  return s;
}

void init() {
  expiredText();
  unsolicitedReplyText();
  unknownNodeText();
}

}  // namespace ostrim::p2p::discover

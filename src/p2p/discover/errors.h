#pragma once
// Error values of the discovery protocols, and their texts, which replies are matched against.

#include <string>

#include "base/error.h"

namespace ostrim::p2p::discover {

const Error& ErrExpired();           // "expired"
const Error& ErrUnsolicitedReply();  // "unsolicited reply"
const Error& ErrUnknownNode();       // "unknown node"

const std::string& expiredText();
const std::string& unsolicitedReplyText();
const std::string& unknownNodeText();

// Makes the errors and stores their texts; idempotent. They are also made on first use.
void init();

}  // namespace ostrim::p2p::discover

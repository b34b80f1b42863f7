#pragma once
// Start-up values of the snapshot downloader.

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace ostrim::downloader {

// HTTP request headers, by name.
using Header = std::map<std::string, std::vector<std::string>>;

// The one header the downloader sends with every web-seed request. Its name and value are
// deployment settings fixed when the program is built; the value is a credential of sorts and is
// never to be logged or printed.
const Header& fixedRequestHeaders();

// "invalid etag".
const Error& ErrInvalidEtag();
// "not found".
const Error& ErrNotFound();
// What a directory-walk callback returns to have the walk skip the current directory
// ("skip this directory").
const Error& skipDirSignal();

}  // namespace ostrim::downloader

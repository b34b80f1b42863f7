/*
 * Builds the uTP logger once, on first use, from the default logger.
 */
#include "torrent/utp/logger.h"

namespace torrent::utp {

log::LoggerCell& Logger() {
  static log::LoggerCell cell(log::Default().Get().WithNames("utp"));
  return cell;
}

void init() { (void)Logger(); }

}  // namespace torrent::utp

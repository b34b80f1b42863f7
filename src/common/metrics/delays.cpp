/*
 * Holds the five delay summaries of block consumption and production. A function-local static
 * registers them together on the first call to delays(), whether from init() or an accessor, and
 * the accessors return references to the stored shared pointers. init() brings up the metrics
 * package first, so it should run before an accessor is used.
 */
#include "common/metrics/delays.h"

#include "metrics/metrics.h"

namespace ostrim::common::metrics {
namespace {

// Field order must match the initialiser list in delays(); the fields share one type, so a swap
// would compile and return the wrong summary.
struct Delays {
  std::shared_ptr<ostrim::metrics::Summary> headerDownload;
  std::shared_ptr<ostrim::metrics::Summary> bodyDownload;
  std::shared_ptr<ostrim::metrics::Summary> preExecution;
  std::shared_ptr<ostrim::metrics::Summary> postExecution;
  std::shared_ptr<ostrim::metrics::Summary> production;
};

const Delays& delays() {
  // Registered in this order; a duplicate name ends the process.
  static const Delays d{
      ostrim::metrics::NewSummary("block_consumer_delay{type=\"header_download\"}"),
      ostrim::metrics::NewSummary("block_consumer_delay{type=\"body_download\"}"),
      ostrim::metrics::NewSummary("block_consumer_delay{type=\"pre_execution\"}"),
      ostrim::metrics::NewSummary("block_consumer_delay{type=\"post_execution\"}"),
      ostrim::metrics::NewSummary("block_producer_delay{type=\"production\"}"),
  };
  return d;
}

}  // namespace

void init() {
  ostrim::metrics::init();
  delays();
}

const std::shared_ptr<ostrim::metrics::Summary>& DelayHeaderDownload() {
  return delays().headerDownload;
}
const std::shared_ptr<ostrim::metrics::Summary>& DelayBodyDownload() {
  return delays().bodyDownload;
}
const std::shared_ptr<ostrim::metrics::Summary>& DelayPreExecution() {
  return delays().preExecution;
}
const std::shared_ptr<ostrim::metrics::Summary>& DelayPostExecution() {
  return delays().postExecution;
}
const std::shared_ptr<ostrim::metrics::Summary>& DelayProduction() { return delays().production; }

}  // namespace ostrim::common::metrics

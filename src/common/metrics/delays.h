#pragma once
// Summaries of the delays of the block consumer's and producer's stages.

#include <memory>

#include "metrics/kinds.h"

namespace ostrim::common::metrics {

// Registers the five delay summaries; runs after ostrim::metrics::init(). Later calls do nothing.
void init();

// block_consumer_delay{type="header_download"}, registered by init().
const std::shared_ptr<ostrim::metrics::Summary>& DelayHeaderDownload();
// block_consumer_delay{type="body_download"}
const std::shared_ptr<ostrim::metrics::Summary>& DelayBodyDownload();
// block_consumer_delay{type="pre_execution"}
const std::shared_ptr<ostrim::metrics::Summary>& DelayPreExecution();
// block_consumer_delay{type="post_execution"}
const std::shared_ptr<ostrim::metrics::Summary>& DelayPostExecution();
// block_producer_delay{type="production"}
const std::shared_ptr<ostrim::metrics::Summary>& DelayProduction();

}  // namespace ostrim::common::metrics

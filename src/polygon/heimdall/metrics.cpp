/*
 * Builds the table of request meters once, on first use, and answers lookups by request type from
 * it. The table is not changed afterwards, so the pointers that meterOf hands out stay valid.
 */
#include "polygon/heimdall/metrics.h"

#include "metrics/metrics.h"
#include "polygon/heimdall/errors.h"

namespace ostrim::polygon::heimdall {
namespace {

meter makeMeter(std::string_view name) {
  // The name passed in has no hyphen, unlike the map key: "state-sync" gets the gauge
  // client_requests_statesync_valid.
  const std::string base = "client_requests_" + std::string(name);
  meter m;
  m.request.emplace(true, metrics::GetOrCreateGauge(base + "_valid"));
  m.request.emplace(false, metrics::GetOrCreateGauge(base + "_invalid"));
  m.timer = metrics::GetOrCreateSummary(base + "_duration");
  return m;
}

}  // namespace

const std::unordered_map<requestType, meter>& requestMeters() {
  static const std::unordered_map<requestType, meter> meters = [] {
    std::unordered_map<requestType, meter> m;
    m.emplace("state-sync", makeMeter("statesync"));
    m.emplace("span", makeMeter("span"));
    m.emplace("checkpoint", makeMeter("checkpoint"));
    m.emplace("checkpoint-count", makeMeter("checkpointcount"));
    return m;
  }();
  return meters;
}

const meter* meterOf(std::string_view type) {
  const auto& m = requestMeters();
  const auto it = m.find(std::string(type));
  return it == m.end() ? nullptr : &it->second;
}

void init() {
  // The results are dropped on purpose: each call only forces its static into being.
  ErrCheckpointNotFound();
  ErrEventRecordNotFound();
  ErrMilestoneNotFound();
  metrics::init();
  requestMeters();
}

}  // namespace ostrim::polygon::heimdall

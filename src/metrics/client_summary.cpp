/*
 * Keeps a running count and sum plus quantile estimates over a sliding time window. Observe
 * appends to hot_; a full buffer, or one left from an earlier age bucket, is sorted into the
 * streams by flushLocked. Each stream receives the same values, but they are reset in turn, one
 * per age bucket, so the one reset longest ago covers the window. bufMu_ guards hot_ and
 * hotBucket_, mu_ the streams and totals; where both are held, bufMu_ is taken first.
 */
#include "metrics/client_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"

namespace ostrim::metrics::client {
namespace {

std::function<std::chrono::steady_clock::time_point()> orSteadyClock(
    std::function<std::chrono::steady_clock::time_point()> now) {
  if (now) return now;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

const Error& ErrInvalidSummaryOpts() {
  static const Error err = NewError("invalid summary options");
  return err;
}

Error validateSummaryOpts(const SummaryOpts& opts) {
  if (opts.maxAge <= std::chrono::nanoseconds::zero()) {
    return Errorf("%w: maximum age %v is not positive", ErrInvalidSummaryOpts(),
                  static_cast<std::int64_t>(opts.maxAge.count()));
  }
  for (const auto& [q, e] : opts.objectives) {
    // Written as a negated range so that NaN is refused too.
    if (!(q >= 0 && q <= 1)) {
      return Errorf("%w: objective quantile %v is not in [0, 1]", ErrInvalidSummaryOpts(), q);
    }
    // An error of 0 would keep every observation of the window.
    if (!(e > 0 && e <= 1)) {
      return Errorf("%w: objective error %v is not in (0, 1]", ErrInvalidSummaryOpts(), e);
    }
  }
  return {};
}

// Zero counts are raised to 1 and the bucket age to at least 1 ns, so neither the division here
// nor the one in bucketOf can divide by zero. now_ must be declared before start_, which calls it.
Summary::Summary(std::shared_ptr<const client::Desc> desc, SummaryOpts opts)
    : Metric(std::move(desc)),
      objectives_(std::move(opts.objectives)),
      bufCap_(std::max<std::uint32_t>(opts.bufCap, 1)),
      bucketAge_(std::max<std::chrono::nanoseconds>(
          opts.maxAge / std::max<std::uint32_t>(opts.ageBuckets, 1), std::chrono::nanoseconds(1))),
      now_(orSteadyClock(std::move(opts.now))),
      start_(now_()) {
  std::vector<QuantileTarget> targets;
  for (const auto& [q, e] : objectives_) targets.push_back({q, e});
  if (!targets.empty()) {
    streams_.assign(std::max<std::uint32_t>(opts.ageBuckets, 1), TargetedQuantileStream(targets));
  }
  hot_.reserve(bufCap_);
  cold_.reserve(bufCap_);
}

std::int64_t Summary::bucketOf(std::chrono::steady_clock::time_point t) const {
  // Times before start_ count as bucket 0. With a bucket age of 2 minutes, 5 minutes after start_
  // is bucket 2.
  if (t <= start_) return 0;
  return (t - start_) / bucketAge_;
}

void Summary::rotateLocked(std::int64_t bucket) const {
  if (bucket <= streamBucket_) return;
  // Stream b mod n starts afresh at boundary b, dropping what is now older than the window.
  const std::int64_t n = static_cast<std::int64_t>(streams_.size());
  // Going from bucket 3 to 5 with five streams resets streams 4 and 0; after a long pause n resets
  // clear them all. Without objectives n is 0 and the loop never reaches the modulo.
  const std::int64_t steps = std::min(bucket - streamBucket_, n);
  for (std::int64_t s = 1; s <= steps; ++s) {
    streams_[static_cast<std::size_t>((streamBucket_ + s) % n)].Reset();
  }
  streamBucket_ = bucket;
}

void Summary::flushLocked(std::vector<double>& values, std::int64_t bucket) const {
  rotateLocked(bucket);
  for (const double v : values) sum_ += v;
  // Counted before NaNs are dropped: they show in the count and the sum but must not reach
  // std::sort, whose ordering they would break.
  count_ += values.size();
  if (!streams_.empty()) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    std::sort(values.begin(), values.end());
    for (TargetedQuantileStream& s : streams_) s.InsertSorted(values);
  }
  values.clear();
}

void Summary::Observe(double v) {
  std::unique_lock buf(bufMu_);
  // Read under the lock so that the buffer never mixes age buckets.
  const std::int64_t bucket = std::max(bucketOf(now_()), hotBucket_);
  if (bucket != hotBucket_) {
    if (!hot_.empty()) {
      std::lock_guard lock(mu_);
      flushLocked(hot_, hotBucket_);
    }
    hotBucket_ = bucket;
  }
  hot_.push_back(v);
  if (hot_.size() < bufCap_) return;
  // Hand the full buffer over and let other observers go on while it is sorted in.
  std::lock_guard lock(mu_);
  // cold_ is empty here, because flushLocked clears it before mu_ is released. The flush uses the
  // local bucket, since hotBucket_ may change once bufMu_ is free.
  hot_.swap(cold_);
  buf.unlock();
  flushLocked(cold_, bucket);
}

Error Summary::Write(MetricRecord& out) const {
  writeLabels(out);
  SummaryValue s;
  {
    std::lock_guard buf(bufMu_);
    std::lock_guard lock(mu_);
    const std::int64_t bucket = std::max(bucketOf(now_()), hotBucket_);
    // Flushed before rotating: the other way round, old values would enter streams that had just
    // been reset.
    if (!hot_.empty()) flushLocked(hot_, hotBucket_);
    hotBucket_ = bucket;
    rotateLocked(bucket);
    s.sampleCount = count_;
    s.sampleSum = sum_;
    if (!streams_.empty()) {
      // The oldest stream is the one that starts afresh at the next boundary.
      const auto& head = streams_[static_cast<std::size_t>(
          (streamBucket_ + 1) % static_cast<std::int64_t>(streams_.size()))];
      // With five streams and streamBucket_ 7, head is stream 3, reset at boundary 3 and so
      // holding buckets 3 to 7.
      for (const auto& [q, e] : objectives_) s.quantile.push_back({q, head.Query(q)});
    }
  }
  out.summary = std::move(s);
  return {};
}

}  // namespace ostrim::metrics::client

#include "metrics/quantile_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrim::metrics::client {

TargetedQuantileStream::TargetedQuantileStream(std::vector<QuantileTarget> targets)
    : targets_(std::move(targets)) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const QuantileTarget& t : targets_) {
    // A target at either end has a vertical side: no rank beyond it is allowed any slack.
    slopes_.push_back({t.quantile, 2 * t.epsilon, t.quantile > 0 ? 2 * t.epsilon / t.quantile : inf,
                       t.quantile < 1 ? 2 * t.epsilon / (1 - t.quantile) : inf});
  }
}

void TargetedQuantileStream::Reset() {
  tuples_.clear();
  n_ = 0;
}

void TargetedQuantileStream::Insert(double v) { InsertSorted(std::span<const double>(&v, 1)); }

void TargetedQuantileStream::InsertSorted(std::span<const double> sorted) {
  if (sorted.empty()) return;
  scratch_.clear();
  scratch_.reserve(tuples_.size() + sorted.size());
  std::size_t i = 0;
  for (const double v : sorted) {
    while (i < tuples_.size() && tuples_[i].value <= v) scratch_.push_back(tuples_[i++]);
    // A new minimum or maximum has an exact rank. Otherwise v ranks somewhere between its
    // predecessor's least rank and its successor's greatest, the range the successor spans.
    std::uint64_t delta = 0;
    if (!scratch_.empty() && i < tuples_.size()) delta = tuples_[i].g + tuples_[i].delta - 1;
    scratch_.push_back({v, 1, delta});
  }
  scratch_.insert(scratch_.end(), tuples_.begin() + static_cast<std::ptrdiff_t>(i), tuples_.end());
  tuples_.swap(scratch_);
  n_ += sorted.size();
  compress();
}

double TargetedQuantileStream::allowedSpan(double lo, double hi) const {
  // Per target the allowance is 2*epsilon*n at the target rank and grows linearly towards both
  // ends: 2*epsilon*r/phi above it and 2*epsilon*(n-r)/(1-phi) below it.
  const double n = static_cast<double>(n_);
  double allowed = std::numeric_limits<double>::infinity();
  for (const Slopes& t : slopes_) {
    const double target = t.quantile * n;
    const double r = std::clamp(target, lo, hi);
    double f;
    if (r > target) {
      f = t.up * r;
    } else if (r < target) {
      f = t.down * (n - r);
    } else {
      f = t.twoEpsilon * n;
    }
    allowed = std::min(allowed, f);
  }
  return allowed;
}

void TargetedQuantileStream::compress() {
  if (tuples_.size() < 3) return;
  // No range is allowed less than the narrowest target window, so most merges are decided
  // without looking at where the range lies.
  double floor = std::numeric_limits<double>::infinity();
  for (const QuantileTarget& t : targets_) {
    floor = std::min(floor, 2 * t.epsilon * static_cast<double>(n_));
  }
  // Walk from the maximum down, folding a tuple into the one after it while the merged tuple's
  // rank range is allowed. The minimum and maximum keep tuples of their own (exact ranks).
  scratch_.clear();
  Tuple cur = tuples_.back();
  double curMinRank = static_cast<double>(n_);
  for (std::size_t i = tuples_.size() - 2; i >= 1; --i) {
    const Tuple& t = tuples_[i];
    const double tMinRank = curMinRank - static_cast<double>(cur.g);
    const double span = static_cast<double>(t.g + cur.g + cur.delta);
    if (span <= floor || span <= allowedSpan(tMinRank - static_cast<double>(t.g),
                                             curMinRank + static_cast<double>(cur.delta))) {
      cur.g += t.g;
    } else {
      scratch_.push_back(cur);
      cur = t;
      curMinRank = tMinRank;
    }
  }
  scratch_.push_back(cur);
  scratch_.push_back(tuples_.front());
  std::reverse(scratch_.begin(), scratch_.end());
  tuples_.swap(scratch_);
}

double TargetedQuantileStream::epsilonFor(double q) const {
  for (const QuantileTarget& t : targets_) {
    if (t.quantile == q) return t.epsilon;
  }
  const double n = static_cast<double>(n_);
  return allowedSpan(q * n, q * n) / (2 * n);
}

double TargetedQuantileStream::Query(double q) const {
  if (tuples_.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(n_);
  const double upper = q * n + epsilonFor(q) * n;
  // Answer the last tuple before the first whose greatest rank passes the window's top: its
  // greatest rank is inside, and its least rank cannot fall below the window's bottom, for then
  // the next tuple would span the whole window, wider than any tuple near the target may be.
  double minRank = 0;
  for (std::size_t i = 0; i < tuples_.size(); ++i) {
    minRank += static_cast<double>(tuples_[i].g);
    if (minRank + static_cast<double>(tuples_[i].delta) > upper) {
      return tuples_[i == 0 ? 0 : i - 1].value;
    }
  }
  return tuples_.back().value;
}

}  // namespace ostrim::metrics::client

#pragma once
// Targeted quantiles over a stream in small memory (Cormode, Korn, Muthukrishnan and Srivastava,
// "Effective computation of biased quantiles over data streams"). For each target (phi, epsilon)
// the value answered for phi has a rank within epsilon*n of phi*n in the n values inserted.
//
// The summary is a sorted list of tuples (v, g, delta): v is a value of the stream, the sum of g
// up to and including a tuple is the least rank v can have, and delta adds to it the most.
// Neighbours are merged while the ranks a tuple may stand for stay narrower than the error
// allowed anywhere in that range, an allowance that grows with the distance from each target
// rank. Because the allowance is taken at the point of the range nearest each target, no
// tuple can straddle a target's whole window of acceptable ranks, which is what the answer
// relies on.

#include <cstdint>
#include <span>
#include <vector>

namespace ostrim::metrics::client {

struct QuantileTarget {
  double quantile = 0;  // in [0, 1]
  double epsilon = 0;   // rank error allowed, as a fraction of the count; above 0
};

class TargetedQuantileStream {
 public:
  explicit TargetedQuantileStream(std::vector<QuantileTarget> targets);

  void Insert(double v);
  // Inserts values sorted in ascending order, none of them NaN.
  void InsertSorted(std::span<const double> sorted);
  // The value at quantile q: within the target's error when q is a target, NaN when empty.
  double Query(double q) const;
  void Reset();

  std::uint64_t Count() const { return n_; }
  std::size_t TupleCount() const { return tuples_.size(); }

 private:
  struct Tuple {
    double value;
    std::uint64_t g;
    std::uint64_t delta;
  };

  // The widest rank range a tuple may cover when it spans ranks lo..hi.
  double allowedSpan(double lo, double hi) const;
  double epsilonFor(double q) const;
  void compress();

  struct Slopes {
    double quantile;
    double twoEpsilon;
    double up;    // allowance per rank above the target
    double down;  // allowance per rank below the target, counted from n
  };

  std::vector<QuantileTarget> targets_;
  std::vector<Slopes> slopes_;
  std::vector<Tuple> tuples_;
  std::vector<Tuple> scratch_;
  std::uint64_t n_ = 0;
};

}  // namespace ostrim::metrics::client

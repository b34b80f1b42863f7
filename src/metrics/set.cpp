/*
 * Registers client metrics under their name text and finds them again. The text is parsed into a
 * descriptor, a builder function makes the metric around it, and Set stores one shared entry in
 * both m_, for lookup, and a_, in order of registration. The New methods end the process on a
 * duplicate, while the GetOrCreate methods return the stored metric and report a different kind as
 * an error. mu_ guards both containers and is not held while a metric is built.
 */
#include "metrics/set.h"

#include "base/fatal.h"
#include "base/format.h"
#include "metrics/name.h"

namespace ostrim::metrics {
namespace {

std::string joinHelp(HelpTexts help) {
  std::string out;
  // A flag rather than a test for empty output, so that an empty first text still gets its
  // separator: "" and "x" give " x".
  bool first = true;
  for (const std::string_view h : help) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(h);
  }
  return out;
}

// The descriptor gets the bare name and the labels separately, whereas the registry's key stays
// the whole text.
Result<std::shared_ptr<const client::Desc>> descFor(std::string_view name, HelpTexts help) {
  Result<ParsedMetric> parsed = parseMetric(name);
  if (!parsed) return std::unexpected(parsed.error());
  return std::make_shared<const client::Desc>(std::move(parsed->name), joinHelp(help),
                                              parsed->labels);
}

// The kind mismatch error; %T in the format names the stored metric's own type.
Error kindError(std::string_view format, std::string_view name, const client::Metric& stored) {
  // The casts give Errorf the concrete type for %T. They are valid because kind() has just
  // identified the stored metric.
  switch (stored.kind()) {
    case client::Kind::Counter:
      return Errorf(format, name, static_cast<const client::Counter&>(stored));
    case client::Kind::Gauge:
      return Errorf(format, name, static_cast<const client::Gauge&>(stored));
    case client::Kind::Summary:
      return Errorf(format, name, static_cast<const client::Summary&>(stored));
    case client::Kind::Histogram:
      return Errorf(format, name, static_cast<const client::Histogram&>(stored));
  }
  return Errorf(format, name, stored);
}

// A builder's error as the registry reports it: name errors under "invalid metric name".
Error nameError(std::string_view name, const Error& err) {
  // Option errors have nothing to do with the name, so they pass through without the prefix. Is
  // looks through wrapped errors to find them.
  if (Is(err, client::ErrInvalidSummaryOpts())) return err;
  return Errorf("invalid metric name %q: %w", name, err);
}

client::SummaryOpts summaryOpts(std::chrono::nanoseconds window,
                                const client::Objectives& objectives) {
  // The bucket count and buffer size keep their defaults, so a window of 5 minutes is cut into 5
  // age buckets of 1 minute each.
  client::SummaryOpts opts;
  opts.maxAge = window;
  opts.objectives = objectives;
  return opts;
}

}  // namespace

Result<std::shared_ptr<client::Counter>> newCounter(std::string_view name, HelpTexts help) {
  auto desc = descFor(name, help);
  if (!desc) return std::unexpected(desc.error());
  return std::make_shared<client::Counter>(std::move(*desc));
}

Result<std::shared_ptr<client::Gauge>> newGauge(std::string_view name, HelpTexts help) {
  auto desc = descFor(name, help);
  if (!desc) return std::unexpected(desc.error());
  return std::make_shared<client::Gauge>(std::move(*desc));
}

Result<std::shared_ptr<client::Histogram>> newHistogram(std::string_view name, HelpTexts help) {
  auto desc = descFor(name, help);
  if (!desc) return std::unexpected(desc.error());
  return std::make_shared<client::Histogram>(std::move(*desc), client::DefBuckets());
}

Result<std::shared_ptr<client::Summary>> newSummary(std::string_view name,
                                                    std::chrono::nanoseconds window,
                                                    const client::Objectives& objectives,
                                                    HelpTexts help) {
  auto desc = descFor(name, help);
  if (!desc) return std::unexpected(desc.error());
  client::SummaryOpts opts = summaryOpts(window, objectives);
  // The constructor requires valid options, so they are checked before it runs. A name error is
  // reported first when both are bad.
  if (Error err = client::validateSummaryOpts(opts)) return std::unexpected(err);
  return std::make_shared<client::Summary>(std::move(*desc), std::move(opts));
}

void Set::registerMetric(std::string_view name, std::shared_ptr<client::Metric> metric) {
  std::lock_guard lock(mu_);
  mustRegisterLocked(name, std::move(metric));
}

// mu_ must be held, so that no other thread can add the same text between the check and the
// insertion. A duplicate ends the process even when the stored metric has the same kind.
void Set::mustRegisterLocked(std::string_view name, std::shared_ptr<client::Metric> metric) {
  if (m_.contains(std::string(name))) fatalf("metric %q is already registered", name);
  auto nm = std::make_shared<namedMetric>(namedMetric{std::string(name), std::move(metric)});
  // The map copies the pointer before the list takes it by move; the other order would leave nm
  // null here.
  m_.emplace(nm->name, nm);
  a_.push_back(std::move(nm));
}

Result<std::shared_ptr<client::Counter>> Set::NewCounter(std::string_view name, HelpTexts help) {
  auto c = newCounter(name, help);
  // The builder's error goes out as it is, without the prefix that NewSummaryExt adds through
  // nameError.
  if (!c) return c;
  registerMetric(name, *c);
  return c;
}

Result<std::shared_ptr<client::Summary>> Set::NewSummaryExt(std::string_view name,
                                                            std::chrono::nanoseconds window,
                                                            const client::Objectives& objectives,
                                                            HelpTexts help) {
  auto s = newSummary(name, window, objectives, help);
  if (!s) return std::unexpected(nameError(name, s.error()));
  registerMetric(name, *s);
  return s;
}

template <class T, class Build>
Result<std::shared_ptr<T>> Set::getOrCreate(std::string_view name, std::string_view kindFormat,
                                            Build build) {
  // The key is the text exactly as given, so a{x="1",y="2"} and a{y="2",x="1"} are two entries
  // although their labels are equal.
  const std::string key(name);
  std::shared_ptr<namedMetric> nm;
  {
    std::lock_guard lock(mu_);
    if (auto it = m_.find(key); it != m_.end()) nm = it->second;
  }
  if (!nm) {
    // Built without the lock; a thread that registered the text meanwhile wins.
    Result<std::shared_ptr<T>> built = build();
    if (!built) return std::unexpected(nameError(name, built.error()));
    auto fresh = std::make_shared<namedMetric>(namedMetric{key, std::move(*built)});
    std::lock_guard lock(mu_);
    // The second lookup is needed because the lock was released during the build. Without it, a
    // losing thread's emplace would leave m_ unchanged while a_ gained a second entry, and its
    // caller would update a metric that lookups do not find. The loser's fresh metric is simply
    // dropped.
    if (auto it = m_.find(key); it != m_.end()) {
      nm = it->second;
    } else {
      m_.emplace(key, fresh);
      a_.push_back(fresh);
      nm = std::move(fresh);
    }
  }
  // Checked after both paths, since the entry may also come from a thread that registered another
  // kind during the build.
  if (nm->metric->kind() != T::kKind) {
    return std::unexpected(kindError(kindFormat, name, *nm->metric));
  }
  // The kinds match, so the unchecked cast is valid; the result shares ownership with the
  // registry's entry.
  return std::static_pointer_cast<T>(nm->metric);
}

Result<std::shared_ptr<client::Counter>> Set::GetOrCreateCounter(std::string_view name,
                                                                 HelpTexts help) {
  // Capturing by reference is fine, as getOrCreate calls the builder before it returns, if at all.
  return getOrCreate<client::Counter>(name, "metric %q isn't a Counter. It is %T",
                                      [&] { return newCounter(name, help); });
}

Result<std::shared_ptr<client::Gauge>> Set::GetOrCreateGauge(std::string_view name,
                                                             HelpTexts help) {
  return getOrCreate<client::Gauge>(name, "metric %q isn't a Gauge. It is %T",
                                    [&] { return newGauge(name, help); });
}

Result<std::shared_ptr<client::Summary>> Set::GetOrCreateSummaryExt(
    std::string_view name, std::chrono::nanoseconds window, const client::Objectives& objectives,
    HelpTexts help) {
  // For a name already present the builder does not run, so the window and objectives are neither
  // compared nor validated.
  return getOrCreate<client::Summary>(name, "metric %q isn't a Summary. It is %T",
                                      [&] { return newSummary(name, window, objectives, help); });
}

Result<std::shared_ptr<client::Histogram>> Set::GetOrCreateHistogram(std::string_view name,
                                                                     HelpTexts help) {
  return getOrCreate<client::Histogram>(name, "metric %q isn't a Histogram. It is %T",
                                        [&] { return newHistogram(name, help); });
}

std::vector<std::shared_ptr<const namedMetric>> Set::ListMetrics() const {
  std::lock_guard lock(mu_);
  // Copies the pointers under the lock. The caller gets a snapshot of the list that later
  // registrations do not change, while the metrics it points to stay live and keep updating.
  return {a_.begin(), a_.end()};
}

}  // namespace ostrim::metrics

/*
 * Creates metrics in the process-wide registry and wraps them in handles. A call asks DefaultSet
 * for the client metric, passes the result through orDie, which ends the process on an error, and
 * puts a new handle around the shared pointer. Two GetOrCreate calls with one name thus return
 * different handles over the same metric.
 */
#include "metrics/metrics.h"

#include "base/fatal.h"
#include "base/format.h"
#include "metrics/handles.h"
#include "metrics/name.h"

namespace ostrim::metrics {
namespace {

// format needs a %w for the error. Dereferencing r afterwards relies on fatal not returning.
template <class T>
std::shared_ptr<T> orDie(Result<std::shared_ptr<T>> r, std::string_view format) {
  if (!r) fatal(Errorf(format, r.error()).message());
  return std::move(*r);
}

}  // namespace

const client::Objectives& DefaultObjectives() {
  static const client::Objectives objectives{
      {0.5, 0.05}, {0.9, 0.01}, {0.97, 0.003}, {0.99, 0.001}};
  return objectives;
}

Set& DefaultSet() {
  // Built on first use, with initialisation that the language makes thread-safe.
  static Set set;
  return set;
}

void init() {
  compileIdentPattern();
  DefaultSet();
  DefaultObjectives();
}

std::shared_ptr<Counter> NewCounter(std::string_view name) {
  return std::make_shared<counter>(
      orDie(DefaultSet().NewCounter(name), "could not create new counter: %w"));
}

std::shared_ptr<Counter> GetOrCreateCounter(std::string_view name) {
  return std::make_shared<counter>(
      orDie(DefaultSet().GetOrCreateCounter(name), "could not get or create new counter: %w"));
}

std::shared_ptr<Gauge> GetOrCreateGauge(std::string_view name) {
  return std::make_shared<gauge>(
      orDie(DefaultSet().GetOrCreateGauge(name), "could not get or create new gauge: %w"));
}

std::shared_ptr<Summary> NewSummary(std::string_view name) {
  return std::make_shared<summary>(
      orDie(DefaultSet().NewSummaryExt(name, kDefaultSummaryWindow, DefaultObjectives()),
            "could not create new summary: %w"));
}

std::shared_ptr<Summary> GetOrCreateSummary(std::string_view name) {
  // The window and objectives count only when the name is new; an existing summary keeps its own.
  return std::make_shared<summary>(
      orDie(DefaultSet().GetOrCreateSummaryExt(name, kDefaultSummaryWindow, DefaultObjectives()),
            "could not get or create new summary: %w"));
}

std::shared_ptr<Histogram> GetOrCreateHistogram(std::string_view name) {
  return std::make_shared<histogram>(
      orDie(DefaultSet().GetOrCreateHistogram(name), "could not get or create new histogram: %w"));
}

}  // namespace ostrim::metrics

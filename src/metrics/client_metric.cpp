/*
 * Builds metric descriptors, copying the constant labels in the order they are iterated, and
 * renders them as text.
 */
#include "metrics/client_metric.h"

#include "base/format.h"

namespace ostrim::metrics::client {

Desc::Desc(std::string fqName, std::string help, const Labels& constLabels)
    : fqName_(std::move(fqName)), help_(std::move(help)) {
  constLabels_.reserve(constLabels.size());
  for (const auto& [name, value] : constLabels) constLabels_.push_back({name, value});
}

std::string Desc::String() const {
  std::string labels;
  for (const LabelPair& p : constLabels_) {
    // Each pair adds at least "=", so a non-empty string means a pair came before.
    if (!labels.empty()) labels.push_back(',');
    labels += Sprintf("%s=%q", p.name, p.value);
  }
  return Sprintf("Desc{fqName: %q, help: %q, constLabels: {%s}, variableLabels: []}", fqName_,
                 help_, labels);
}

}  // namespace ostrim::metrics::client

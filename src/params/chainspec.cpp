/*
 * Turns an embedded JSON file into a chain configuration. The text is found by name and decoded
 * into a chain::Config; a "bor" object, kept as raw bytes by that first pass, is then decoded into
 * a BorConfig that the configuration holds. Failures travel up as errors that name the file, until
 * readChainSpec makes them fatal.
 */
#include "params/chainspec.h"

#include "base/fatal.h"
#include "base/format.h"
#include "base/json_decode.h"
#include "chain/json_fast.h"
#include "polygon/bor/borcfg/bor_config.h"

namespace ostrim::params {

// Names must match exactly, and the first match wins. The returned view refers to the embedded
// bytes, so they must outlive it.
Result<std::string_view> openEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const EmbeddedFile& f : files) {
    if (f.name == name) return f.data;
  }
  return std::unexpected(Errorf("open %s: file does not exist", name));
}

Result<std::shared_ptr<chain::Config>> readChainSpecFrom(std::span<const EmbeddedFile> files,
                                                         std::string_view fileName) {
  const Result<std::string_view> data = openEmbedded(files, fileName);
  if (!data) {
    return std::unexpected(Errorf("Could not open chainspec for %s: %v", fileName, data.error()));
  }
  auto cfg = std::make_shared<chain::Config>();
  if (Error err = chain::JsonUnmarshalFast(*data, *cfg)) {
    return std::unexpected(Errorf("Could not parse chainspec for %s: %v", fileName, err));
  }
  // Without raw bytes the second pass is skipped and cfg->Bor stays as the first pass left it.
  if (!cfg->BorJSON.bytes.empty()) {
    auto bor = std::make_shared<polygon::bor::borcfg::BorConfig>();
    // The object is a value of a document already read, so its reader can take it directly.
    if (Error err = bor->UnmarshalJSON(cfg->BorJSON.bytes)) {
      return std::unexpected(
          Errorf("Could not parse 'bor' chainspec for %s: %v", fileName, err));
    }
    cfg->Bor = std::move(bor);
  }
  return cfg;
}

std::shared_ptr<chain::Config> readChainSpec(std::string_view fileName) {
  Result<std::shared_ptr<chain::Config>> cfg = readChainSpecFrom(chainspecFiles(), fileName);
  // The dereference below relies on fatal not returning, since a failed result has no
  // configuration to move out.
  if (!cfg) fatal(cfg.error().message());
  return std::move(*cfg);
}

}  // namespace ostrim::params

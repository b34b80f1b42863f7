#pragma once
// The consensus-layer networks, identified by their execution chain ID.

#include <cstdint>

namespace ostrim::cl::clparams {

enum class NetworkType : std::int64_t {
  MainnetNetwork = 1,
  GoerliNetwork = 5,
  GnosisNetwork = 100,
  ChiadoNetwork = 10200,
  HoleskyNetwork = 17000,
  SepoliaNetwork = 11155111,
};

}  // namespace ostrim::cl::clparams

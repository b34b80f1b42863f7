#pragma once
// The consensus-layer bootstrap nodes of each network: node records ("enr:" and the unpadded
// URL-safe base64 of a signed record). Every network's list starts with the main network's
// records, then has its own. There is no list for goerli.

#include <string>
#include <vector>

namespace ostrim::cl::clparams {

const std::vector<std::string>& MainnetBootstrapNodes();
const std::vector<std::string>& SepoliaBootstrapNodes();
const std::vector<std::string>& GnosisBootstrapNodes();
const std::vector<std::string>& ChiadoBootstrapNodes();
const std::vector<std::string>& HoleskyBootstrapNodes();

}  // namespace ostrim::cl::clparams

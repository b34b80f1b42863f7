#pragma once

#include <string>
#include <string_view>

namespace ostrim::accounts::abi {

// Splits at every "_", upper-cases the first character of every non-empty part and joins the
// parts without separator: my_var_name -> MyVarName, _x -> X, a__b -> AB.
std::string ToCamelCase(std::string_view input);

}  // namespace ostrim::accounts::abi

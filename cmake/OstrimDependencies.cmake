# System packages (installed by scripts/setup). Each library target links only what it includes.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Boost 1.81 REQUIRED)
# The C++ libraries come in statically or as headers only, so that diag can carry its own C++
# runtime (src/cmd/diag): resolving a shared libstdc++'s symbols costs its start-up more than
# all of its own work.
# Debian's libre2-dev ships no CMake package: give its static archive the usual target name.
find_library(RE2_STATIC_LIBRARY NAMES libre2.a REQUIRED)
find_path(RE2_INCLUDE_DIR re2/re2.h REQUIRED)
add_library(re2::re2 STATIC IMPORTED GLOBAL)
set_target_properties(re2::re2 PROPERTIES
  IMPORTED_LOCATION "${RE2_STATIC_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(ostrim_tomlplusplus INTERFACE)
target_include_directories(ostrim_tomlplusplus SYSTEM INTERFACE "${TOMLPLUSPLUS_INCLUDE_DIR}")
target_compile_definitions(ostrim_tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
# Linked statically: the shared library's symbol relocations cost diag's start-up more than all
# of its own start-up work.
set(Protobuf_USE_STATIC_LIBS ON)
find_package(Protobuf REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp gmpxx)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)
# RC4 of the torrent engine's stream encryption: OpenSSL's runs about 1.4 times as fast as Nettle's.
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
# LMDB stands in for libmdbx under the key-value store adapters (same calls and record layout).
pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET lmdb)
# libdivsufsort is only the reference that suffix-array tests and benchmarks compare with.
if(OSTRIM_BUILD_TESTS OR OSTRIM_BUILD_BENCH)
  pkg_check_modules(DIVSUFSORT REQUIRED IMPORTED_TARGET libdivsufsort)
endif()
# CRoaring compressed bitmaps (the engine's typed bitmaps).
find_package(roaring REQUIRED)
include(OstrimCKzg)
# Abseil's B-tree sets (the piece request order).
find_package(absl REQUIRED)

# System packages (installed by scripts/setup). Each library target links only what it includes.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Boost 1.81 REQUIRED)
# Debian's libre2-dev ships no CMake package, only pkg-config: give it the usual target name.
find_package(re2 QUIET)
if(NOT TARGET re2::re2)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  add_library(re2::re2 ALIAS PkgConfig::RE2)
endif()
find_package(absl QUIET)
find_package(tomlplusplus 3 REQUIRED)
# Linked statically: the shared library's symbol relocations cost diag's start-up more than all
# of its own start-up work.
set(Protobuf_USE_STATIC_LIBS ON)
find_package(Protobuf REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp gmpxx)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
# LMDB stands in for libmdbx under the key-value store adapters (same calls and record layout).
pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET lmdb)
# libdivsufsort is only the reference that suffix-array tests and benchmarks compare with.
if(OSTRIM_BUILD_TESTS OR OSTRIM_BUILD_BENCH)
  pkg_check_modules(DIVSUFSORT REQUIRED IMPORTED_TARGET libdivsufsort)
endif()

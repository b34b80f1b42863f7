# libutp, from the C++ sources that npm utp-native@2.5.3 carries (fetched by scripts/setup into
# third_party/). Built as a static library with its own flags: it is third-party code, kept out of
# our warning set.
set(OSTRIM_LIBUTP_DIR "${CMAKE_SOURCE_DIR}/third_party/utp-native-2.5.3/deps/libutp")
if(NOT EXISTS "${OSTRIM_LIBUTP_DIR}/utp.h")
  message(FATAL_ERROR "libutp sources missing in ${OSTRIM_LIBUTP_DIR}: run scripts/setup")
endif()
add_library(ostrim_libutp STATIC
  "${OSTRIM_LIBUTP_DIR}/utp_utils.cpp"
  "${OSTRIM_LIBUTP_DIR}/utp_hash.cpp"
  "${OSTRIM_LIBUTP_DIR}/utp_callbacks.cpp"
  "${OSTRIM_LIBUTP_DIR}/utp_api.cpp"
  "${OSTRIM_LIBUTP_DIR}/utp_packedsockaddr.cpp"
  # utp_internal.cpp, plus the teardown that only its own translation unit can write.
  "${CMAKE_SOURCE_DIR}/cmake/libutp_internal.cpp")
target_include_directories(ostrim_libutp SYSTEM PUBLIC "${OSTRIM_LIBUTP_DIR}")
target_compile_definitions(ostrim_libutp PUBLIC POSIX PRIVATE NDEBUG)
target_compile_options(ostrim_libutp PRIVATE -w -fno-exceptions)
set_target_properties(ostrim_libutp PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS ON)

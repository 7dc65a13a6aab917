# Every third-party dependency comes from a Debian package; nothing is downloaded.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(QRENCODE IMPORTED_TARGET libqrencode)
# The demo service's HTTPS verification listener. Debian builds the library with OpenSSL support;
# its pkg-config flags carry the matching definitions.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(sv_rapidjson INTERFACE)
target_include_directories(sv_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
target_compile_definitions(sv_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)

find_path(PKCS11_INCLUDE_DIR pkcs11.h PATHS /usr/include/p11-kit-1/p11-kit REQUIRED)
add_library(sv_pkcs11_headers INTERFACE)
target_include_directories(sv_pkcs11_headers SYSTEM INTERFACE ${PKCS11_INCLUDE_DIR})

if(SORVIMEND_GUI)
  # FLTK 1.3 ships no pkg-config file or CMake package usable here: ask fltk-config.
  find_program(FLTK_CONFIG fltk-config REQUIRED)
  execute_process(COMMAND ${FLTK_CONFIG} --use-images --cxxflags OUTPUT_VARIABLE FLTK_CXXFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${FLTK_CONFIG} --use-images --ldflags OUTPUT_VARIABLE FLTK_LDFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(FLTK_CXXFLAGS UNIX_COMMAND "${FLTK_CXXFLAGS}")
  separate_arguments(FLTK_LDFLAGS UNIX_COMMAND "${FLTK_LDFLAGS}")
  add_library(sv_fltk INTERFACE)
  foreach(flag ${FLTK_CXXFLAGS})
    if(flag MATCHES "^-I(.*)")
      target_include_directories(sv_fltk SYSTEM INTERFACE ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-D(.*)")
      target_compile_definitions(sv_fltk INTERFACE ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # The shared libfltk brings Xft, Xrender and fontconfig itself; naming them here would need
  # their -dev packages, which nothing of ours uses.
  target_link_libraries(sv_fltk INTERFACE ${FLTK_LDFLAGS})
  # The screen-reader bridge: ATK objects exported to the desktop's accessibility bus by the AT-SPI
  # bridge library, on GLib's main context; libdbus finds the bus without a thread of its own.
  pkg_check_modules(ATK_BRIDGE REQUIRED IMPORTED_TARGET atk-bridge-2.0 atk glib-2.0 gobject-2.0 dbus-1)
endif()

if(SORVIMEND_TESTS)
  find_package(GTest REQUIRED)
endif()
if(SORVIMEND_BENCH AND NOT SORVIMEND_FUZZ)
  find_package(benchmark REQUIRED)
endif()

if(SORVIMEND_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if((SORVIMEND_SANITIZE OR SORVIMEND_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/sanitizer-ignore.txt)
endif()
if(SORVIMEND_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SORVIMEND_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

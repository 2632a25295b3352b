# nlohmann/json (Debian's nlohmann-json3-dev): header-only, so every build,
# the cross ones included, takes the host's headers. Only its own folder is
# put on the include path (through a link in the build tree), never the
# host's whole /usr/include, which a cross compiler must not see.
if(NOT TARGET zentro_json)
  find_file(ZENTRO_JSON_HEADER nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  get_filename_component(ZENTRO_JSON_DIR ${ZENTRO_JSON_HEADER} DIRECTORY)
  set(ZENTRO_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${ZENTRO_JSON_INCLUDE})
  file(CREATE_LINK ${ZENTRO_JSON_DIR} ${ZENTRO_JSON_INCLUDE}/nlohmann SYMBOLIC)
  add_library(zentro_json INTERFACE)
  target_include_directories(zentro_json SYSTEM INTERFACE ${ZENTRO_JSON_INCLUDE})
endif()

# nlohmann-json for the Windows cross-build. The header library is the build machine's
# (nlohmann-json3-dev), but Debian's config would add all of /usr/include, whose glibc headers
# then shadow MinGW's. This target sees a folder that holds nothing but nlohmann/.
find_path(QUENVARO_NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUENVARO_NLOHMANN_JSON_HOST_INCLUDE)
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found in /usr/include (nlohmann-json3-dev)")
    return()
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
    set(quenvaro_json_include ${CMAKE_BINARY_DIR}/nlohmann_json_include)
    file(MAKE_DIRECTORY ${quenvaro_json_include})
    file(CREATE_LINK ${QUENVARO_NLOHMANN_JSON_HOST_INCLUDE}/nlohmann
        ${quenvaro_json_include}/nlohmann SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${quenvaro_json_include})
endif()

# The version of the build machine's nlohmann-json, read from its header.
find_path(QUENVARO_NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(PACKAGE_VERSION_COMPATIBLE FALSE)
if(QUENVARO_NLOHMANN_JSON_HOST_INCLUDE)
    # 3.11 defines the version in a header of its own, older ones in json.hpp.
    set(quenvaro_json_version_lines)
    foreach(header nlohmann/detail/abi_macros.hpp nlohmann/json.hpp)
        if(EXISTS ${QUENVARO_NLOHMANN_JSON_HOST_INCLUDE}/${header})
            file(STRINGS ${QUENVARO_NLOHMANN_JSON_HOST_INCLUDE}/${header} lines
                REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
            list(APPEND quenvaro_json_version_lines ${lines})
        endif()
    endforeach()
    foreach(part MAJOR MINOR PATCH)
        string(REGEX MATCH "NLOHMANN_JSON_VERSION_${part} +([0-9]+)" _ "${quenvaro_json_version_lines}")
        set(quenvaro_json_${part} ${CMAKE_MATCH_1})
    endforeach()
    set(PACKAGE_VERSION ${quenvaro_json_MAJOR}.${quenvaro_json_MINOR}.${quenvaro_json_PATCH})
    # The same major version is compatible, as in nlohmann-json's own config.
    if(PACKAGE_FIND_VERSION_MAJOR STREQUAL quenvaro_json_MAJOR
       AND NOT PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
        set(PACKAGE_VERSION_COMPATIBLE TRUE)
        if(PACKAGE_VERSION VERSION_EQUAL PACKAGE_FIND_VERSION)
            set(PACKAGE_VERSION_EXACT TRUE)
        endif()
    endif()
endif()

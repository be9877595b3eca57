# The program's one reverse-DNS identifier (desktop entry, icon, metainfo) and the addresses
# compiled in as defaults. The environment and the settings file still override the addresses;
# these only decide where a freshly installed copy talks to before anyone has configured it.
set(QUENVARO_APP_ID "org.example.Quenvaro")

set(QUENVARO_DEFAULT_BASE_URL "http://api.fanyi.baidu.com/api/trans/vip/translate"
    CACHE STRING "Translation endpoint compiled in as the default of base_url")
set(QUENVARO_DEFAULT_VERSION_URL "http://update.quenvaro.example/quenvaro/version.json"
    CACHE STRING "Version document address compiled in as the default of version_url")
set(QUENVARO_DEFAULT_AUTHOR_URL "https://example.org/quenvaro"
    CACHE STRING "Author's page compiled in as the default of author_url")

# Checked here, before anything is built: a wrong default would only show once the installed
# program fails at start-up on a user's machine. Quotes, backslashes and blanks are refused as
# well, since the value becomes a C++ string literal and no address needs them unescaped.
foreach(quenvaro_setting
        QUENVARO_DEFAULT_BASE_URL QUENVARO_DEFAULT_VERSION_URL QUENVARO_DEFAULT_AUTHOR_URL)
    set(quenvaro_address "${${quenvaro_setting}}")
    if(NOT quenvaro_address MATCHES "^https?://[^/?#\"\\\\ \t\r\n]+([/?#][^\"\\\\ \t\r\n]*)?$")
        message(FATAL_ERROR
            "${quenvaro_setting} is \"${quenvaro_address}\", which is no absolute http:// or "
            "https:// address. Give a full address with a host, such as "
            "-D${quenvaro_setting}=https://updates.example.net/quenvaro/version.json "
            "(no blanks, quotes or backslashes).")
    endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/quenvaro_build.h.in
    ${CMAKE_BINARY_DIR}/generated/quenvaro_build.h @ONLY)

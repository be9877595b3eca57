# The program's one reverse-DNS identifier (desktop entry, icon, metainfo) and the addresses
# compiled in as defaults. The environment and the settings file still override the addresses;
# these only decide where a freshly installed copy talks to before anyone has configured it.
set(QUENVARO_APP_ID "org.example.Quenvaro")

set(QUENVARO_DEFAULT_BASE_URL "https://fanyi-api.baidu.com/api/trans/vip/translate"
    CACHE STRING "Translation endpoint compiled in as the default of base_url")
set(QUENVARO_DEFAULT_VERSION_URL "https://update.quenvaro.example/quenvaro/version.json"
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

# Over plain http anyone on the way can answer the version check with a newer version and an
# address of their choosing, which stops the program and opens that page in the browser. A
# built-in version address is therefore https, or http only to this machine (a local test
# server). A user's own QUENVARO_VERSION_URL may still be http: that is their choice.
if(QUENVARO_DEFAULT_VERSION_URL MATCHES "^[Hh][Tt][Tt][Pp]://([^/?#]*)")
    # The host without its port. User information is refused with the rest: no built-in address
    # needs it, and "127.0.0.1@elsewhere" names elsewhere.
    string(REGEX REPLACE ":[0-9]*$" "" quenvaro_host "${CMAKE_MATCH_1}")
    string(TOLOWER "${quenvaro_host}" quenvaro_host)
    set(quenvaro_octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
    if(NOT quenvaro_host MATCHES
       "^(localhost|127\\.${quenvaro_octet}\\.${quenvaro_octet}\\.${quenvaro_octet}|\\[::1\\])$")
        message(FATAL_ERROR
            "QUENVARO_DEFAULT_VERSION_URL is \"${QUENVARO_DEFAULT_VERSION_URL}\", a plain http:// "
            "address of a host other than this machine. Anyone on the way could answer the version "
            "check with an address of their choosing; give an https:// address, such as "
            "-DQUENVARO_DEFAULT_VERSION_URL=https://updates.example.net/quenvaro/version.json "
            "(http:// is allowed only for 127.0.0.0/8, localhost and [::1]).")
    endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/quenvaro_build.h.in
    ${CMAKE_BINARY_DIR}/generated/quenvaro_build.h @ONLY)

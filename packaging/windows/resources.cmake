# The icon and version information of quenvaro.exe. The icon is drawn from the project's SVG at
# build time, at the sizes Windows shows (the 256 px one kept as PNG, as Windows reads it).
find_program(QUENVARO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUENVARO_ICOTOOL icotool REQUIRED)

set(quenvaro_resource_dir ${CMAKE_BINARY_DIR}/windows-resources)
set(quenvaro_svg ${CMAKE_CURRENT_LIST_DIR}/../${QUENVARO_APP_ID}.svg)
set(quenvaro_icon ${quenvaro_resource_dir}/quenvaro.ico)

set(quenvaro_icon_images)
set(quenvaro_icotool_arguments)
foreach(size 16 20 24 32 40 48 64 256)
    set(image ${quenvaro_resource_dir}/quenvaro-${size}.png)
    add_custom_command(OUTPUT ${image}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${quenvaro_resource_dir}
        COMMAND ${QUENVARO_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
            --output=${image} ${quenvaro_svg}
        DEPENDS ${quenvaro_svg}
        VERBATIM)
    list(APPEND quenvaro_icon_images ${image})
    if(size EQUAL 256)
        list(APPEND quenvaro_icotool_arguments --raw=${image})
    else()
        list(APPEND quenvaro_icotool_arguments ${image})
    endif()
endforeach()
add_custom_command(OUTPUT ${quenvaro_icon}
    COMMAND ${QUENVARO_ICOTOOL} --create --output=${quenvaro_icon} ${quenvaro_icotool_arguments}
    DEPENDS ${quenvaro_icon_images}
    VERBATIM)
add_custom_target(quenvaro_windows_icon DEPENDS ${quenvaro_icon})

enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quenvaro.rc.in ${quenvaro_resource_dir}/quenvaro.rc @ONLY)
target_sources(quenvaro PRIVATE ${quenvaro_resource_dir}/quenvaro.rc)
set_source_files_properties(${quenvaro_resource_dir}/quenvaro.rc PROPERTIES
    OBJECT_DEPENDS ${quenvaro_icon})
add_dependencies(quenvaro quenvaro_windows_icon)

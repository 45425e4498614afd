# velorin_add_context(<target> ENDPOINT <url> [WINDOW_URL <text>] [WINDOW_SETTINGS <json object>]
#                     [EXTRA_WWW <folder>])
#
# Generates the application-context assembly for one service endpoint and builds it as a library.
# The shipped program has exactly one; test builds add variants (a loopback endpoint, a window
# address that is not a URL, window settings of their own) without touching the product.
find_program(VELORIN_BROTLI_TOOL brotli REQUIRED)

function(velorin_add_context target)
    cmake_parse_arguments(arg "" "ENDPOINT;WINDOW_URL;WINDOW_SETTINGS;EXTRA_WWW" "" ${ARGN})
    set(out_dir "${CMAKE_BINARY_DIR}/generated/${target}")
    set(out "${out_dir}/assemble_context.cpp")
    set(args --manifest "${CMAKE_SOURCE_DIR}/context/manifest.json"
             --access "${CMAKE_SOURCE_DIR}/access"
             --endpoint "${arg_ENDPOINT}" --out "${out}")
    if(DEFINED arg_WINDOW_URL)
        list(APPEND args --window-url "${arg_WINDOW_URL}")
    endif()
    if(DEFINED arg_WINDOW_SETTINGS)
        list(APPEND args --window-settings "${arg_WINDOW_SETTINGS}")
    endif()
    file(GLOB_RECURSE access_inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/access/*.json")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/gen_context.py" ${args}
        DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen_context.py" "${CMAKE_SOURCE_DIR}/tools/permissions.py"
                "${CMAKE_SOURCE_DIR}/tools/codegen.py"
                "${CMAKE_SOURCE_DIR}/context/manifest.json"
                ${access_inputs}
        COMMENT "Generating the application context for ${target}"
        VERBATIM)
    # The embedded files: the connecting page names the endpoint, so each context has its own.
    set(assets "${out_dir}/embedded_assets_data.cpp")
    file(GLOB_RECURSE www_inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/www/*")
    set(extra_args "")
    if(DEFINED arg_EXTRA_WWW)
        set(extra_args --extra-folder "${arg_EXTRA_WWW}")
        file(GLOB_RECURSE extra_inputs CONFIGURE_DEPENDS "${arg_EXTRA_WWW}/*")
        list(APPEND www_inputs ${extra_inputs})
    endif()
    add_custom_command(
        OUTPUT "${assets}" "${out_dir}/index.html"
        COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/gen_assets.py"
                --folder "${CMAKE_SOURCE_DIR}/www" --endpoint "${arg_ENDPOINT}"
                --out "${assets}" --page-out "${out_dir}/index.html" --brotli "${VELORIN_BROTLI_TOOL}"
                ${extra_args}
        DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen_assets.py" "${CMAKE_SOURCE_DIR}/tools/codegen.py" ${www_inputs}
        COMMENT "Embedding the front-end files for ${target}"
        VERBATIM)
    add_library(${target} STATIC "${out}" "${assets}")
    target_link_libraries(${target} PUBLIC velorin_core)
endfunction()

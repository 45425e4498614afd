# Microsoft's WebView2 SDK for the Windows build: its headers, and the x64 loader DLL that the
# program carries beside velorin.exe. scripts/install-deps restores the NuGet package into
# build/nuget; the version is the one pinned in tools/webview2/webview2-sdk.csproj.
#
# Defines the interface target velorin::webview2 (include folders) and VELORIN_WEBVIEW2_LOADER
# (the path of WebView2Loader.dll).

file(STRINGS "${CMAKE_SOURCE_DIR}/tools/webview2/webview2-sdk.csproj" sdk_reference
     REGEX "Include=\"Microsoft.Web.WebView2\"")
string(REGEX MATCH "Version=\"([^\"]+)\"" _ "${sdk_reference}")
set(VELORIN_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(VELORIN_WEBVIEW2_PACKAGES "${CMAKE_SOURCE_DIR}/build/nuget" CACHE PATH
    "Folder that scripts/install-deps restores the WebView2 SDK into")
set(sdk_root "${VELORIN_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${VELORIN_WEBVIEW2_VERSION}")
set(sdk_include "${sdk_root}/build/native/include")
set(VELORIN_WEBVIEW2_LOADER "${sdk_root}/build/native/x64/WebView2Loader.dll")
if(NOT EXISTS "${sdk_include}/WebView2.h" OR NOT EXISTS "${VELORIN_WEBVIEW2_LOADER}")
    message(FATAL_ERROR
        "The WebView2 SDK ${VELORIN_WEBVIEW2_VERSION} is not in ${VELORIN_WEBVIEW2_PACKAGES}. "
        "Run scripts/install-deps, which restores it with the .NET SDK's NuGet client.")
endif()
message(STATUS "WebView2 SDK: ${sdk_root}")

# WebView2.h includes "EventToken.h"; mingw-w64 ships that header in lower case, and the build
# host's file system tells the two apart. A one-line header of that name forwards to it.
set(case_headers "${CMAKE_BINARY_DIR}/webview2-case-headers")
file(WRITE "${case_headers}/EventToken.h.in" "#include <eventtoken.h>\n")
configure_file("${case_headers}/EventToken.h.in" "${case_headers}/EventToken.h" COPYONLY)

add_library(velorin_webview2_sdk INTERFACE)
add_library(velorin::webview2 ALIAS velorin_webview2_sdk)
# As system headers: the SDK's own code is not ours to warn about.
target_include_directories(velorin_webview2_sdk SYSTEM INTERFACE "${sdk_include}" "${case_headers}")

# The runtime version the SDK was made for: the oldest runtime the program asks the loader for.
# Read from the SDK's own constant; its header cannot be included here (it needs the Windows
# Runtime template library, which mingw-w64 lacks).
file(STRINGS "${sdk_include}/WebView2EnvironmentOptions.h" target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _ "${target_line}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "CORE_WEBVIEW_TARGET_PRODUCT_VERSION not found in the WebView2 SDK")
endif()
target_compile_definitions(velorin_webview2_sdk INTERFACE
    VELORIN_WEBVIEW2_TARGET_VERSION="${CMAKE_MATCH_1}")

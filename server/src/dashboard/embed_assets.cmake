# Builds the dashboard's page shell, style sheet, script and icon into
# drovan-server: each file in assets/ becomes a byte array in one generated
# source, so the service never looks for them at run time and the dashboard
# needs nothing from elsewhere. Included from server/CMakeLists.txt, this
# file adds the generating step; run with `cmake -P` (as that step does), it
# writes the source file.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
  set(arrays "")
  set(table "")
  set(index 0)
  foreach(file IN LISTS FILES)
    get_filename_component(name "${file}" NAME)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # A final NUL keeps the array non-empty whatever the file holds.
    string(APPEND arrays "constexpr unsigned char kAsset${index}[] = {\n${bytes}0x00};\n")
    string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(kAsset${index}), sizeof kAsset${index} - 1}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from dashboard/assets/ by dashboard/embed_assets.cmake. Do not edit.\n"
    "#include \"dashboard/assets.h\"\n\n"
    "#include <utility>\n\n"
    "namespace drovan::server::dashboard {\nnamespace {\n\n"
    "${arrays}\n"
    "const std::pair<std::string_view, std::string_view> kAssets[] = {\n${table}};\n\n"
    "}  // namespace\n\n"
    "std::optional<std::string_view> asset(std::string_view name) {\n"
    "  for (const auto& [n, content] : kAssets)\n"
    "    if (n == name) return content;\n"
    "  return std::nullopt;\n"
    "}\n\n"
    "}  // namespace drovan::server::dashboard\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(DASHBOARD_ASSET_FILES
  ${CMAKE_CURRENT_LIST_DIR}/assets/dashboard.css
  ${CMAKE_CURRENT_LIST_DIR}/assets/dashboard.js
  ${CMAKE_CURRENT_LIST_DIR}/assets/icon.svg
  ${CMAKE_CURRENT_LIST_DIR}/assets/layout.html)
set(DASHBOARD_ASSETS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/dashboard_assets.cpp)
add_custom_command(
  OUTPUT ${DASHBOARD_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${DASHBOARD_ASSET_FILES}" -DOUTPUT=${DASHBOARD_ASSETS_SOURCE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${DASHBOARD_ASSET_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the dashboard's assets"
  VERBATIM)

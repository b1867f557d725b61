# Builds the guide into the program: SKILL.md becomes a byte array in a
# generated source file, so the executable never looks for it at run time.
# Included from cli/CMakeLists.txt, this file adds the generating step; run
# with `cmake -P` (as that step does), it writes the source file.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  # Sixteen bytes to a line of the generated file.
  string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from skill/SKILL.md by skill/embed_skill.cmake. Do not edit.\n"
    "#include \"skill/document.h\"\n\n"
    "namespace drovan {\nnamespace {\n\n"
    "// A final NUL keeps the array non-empty whatever the file holds.\n"
    "constexpr unsigned char kSkillBytes[] = {\n${bytes}0x00};\n\n"
    "}  // namespace\n\n"
    "std::string_view skill_document() {\n"
    "  return {reinterpret_cast<const char*>(kSkillBytes), sizeof kSkillBytes - 1};\n"
    "}\n\n"
    "}  // namespace drovan\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(SKILL_DOCUMENT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/skill_document.cpp)
add_custom_command(
  OUTPUT ${SKILL_DOCUMENT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_LIST_DIR}/SKILL.md -DOUTPUT=${SKILL_DOCUMENT_SOURCE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/SKILL.md ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the skill guide"
  VERBATIM)
list(APPEND GENERATED_SOURCES ${SKILL_DOCUMENT_SOURCE})

# Files built into the executable, turned into C++ byte arrays at build time.
# Included by CMakeLists.txt, which compiles every source listed in
# GENERATED_SOURCES into drovan_core.

# drovan_embed(<name> <function> <files...>): generates <name>.cpp defining
# `std::string_view drovan::embedded::<function>()` over the concatenation of
# the files, regenerated whenever one of them changes.
function(drovan_embed name function)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${function} "-DFILES=${ARGN}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${ARGN} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(GENERATED_SOURCES ${GENERATED_SOURCES} ${out} PARENT_SCOPE)
endfunction()

# The public root certificates the service client trusts: the Mozilla list as
# Debian's ca-certificates package ships it. The system's merged bundle is not
# used because it also holds locally added authorities.
set(DROVAN_ROOT_CERT_DIR /usr/share/ca-certificates/mozilla CACHE PATH
    "Directory of the PEM root certificates built into drovan")
file(GLOB DROVAN_ROOT_CERTS CONFIGURE_DEPENDS ${DROVAN_ROOT_CERT_DIR}/*.crt)
list(SORT DROVAN_ROOT_CERTS)
if(NOT DROVAN_ROOT_CERTS)
  message(FATAL_ERROR "No root certificates in ${DROVAN_ROOT_CERT_DIR} (install ca-certificates)")
endif()
drovan_embed(root_certificates root_certificates ${DROVAN_ROOT_CERTS})

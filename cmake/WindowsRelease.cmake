# What a shipped Windows program or module carries: a version resource, and its debug
# information moved beside it into NAME.debug (linked back by a .gnu_debuglink section, so
# gdb and other debuggers find it), the shipped file stripped.

# Version numbers of four parts (1.0 becomes 1,0,0,0).
set(CORVANE_RC_VERSION_PARTS ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND CORVANE_RC_VERSION_PARTS 0)
  else()
    list(APPEND CORVANE_RC_VERSION_PARTS ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN CORVANE_RC_VERSION_PARTS "," CORVANE_RC_VERSION)

# Gives target a version resource: name is its file name, description what it is, kind
# DLL or APP.
function(corvane_version_resource target name description kind)
  set(CORVANE_RC_NAME ${name})
  set(CORVANE_RC_DESCRIPTION ${description})
  set(CORVANE_RC_FILETYPE VFT_${kind})
  set(rc ${CMAKE_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# After each link: target's debug information into <file>.debug, the file stripped and
# linked to it. The code is compiled with -g for this (see below), so the .debug file
# holds the line tables and variables of the component's own code.
function(corvane_split_debug target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

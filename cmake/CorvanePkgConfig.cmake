# Writes corvane.pc for the prefix being installed to. Run at install time (by the
# install rules), when `cmake --install --prefix` has chosen CMAKE_INSTALL_PREFIX; the
# caller sets CORVANE_PC_IN, CORVANE_PC_OUT, CORVANE_PC_VERSION and the install
# folders CORVANE_PC_LIBDIR_REL and CORVANE_PC_INCLUDEDIR_REL (relative to the prefix,
# or absolute). Every path written is absolute and normalised, so the module's path
# that clients read from the file has no "..", and folders below the prefix are written
# as ${prefix}/..., as pkg-config's --define-variable=prefix expects.

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE CORVANE_PC_PREFIX)
string(REGEX REPLACE "(.)/+$" "\\1" CORVANE_PC_PREFIX "${CORVANE_PC_PREFIX}")
string(REGEX REPLACE "/$" "" prefix_base "${CORVANE_PC_PREFIX}")

# The folder dir (relative to the prefix or absolute) as written in the file.
function(corvane_pc_folder out dir)
  if(IS_ABSOLUTE "${dir}")
    cmake_path(SET path NORMALIZE "${dir}")
  else()
    cmake_path(SET path NORMALIZE "${prefix_base}/${dir}")
  endif()
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  string(LENGTH "${prefix_base}/" length)
  string(SUBSTRING "${path}/" 0 ${length} head)
  if(head STREQUAL "${prefix_base}/")
    string(SUBSTRING "${path}" ${length} -1 tail)
    set(path "\${prefix}/${tail}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

corvane_pc_folder(CORVANE_PC_LIBDIR "${CORVANE_PC_LIBDIR_REL}")
corvane_pc_folder(CORVANE_PC_INCLUDEDIR "${CORVANE_PC_INCLUDEDIR_REL}")
configure_file("${CORVANE_PC_IN}" "${CORVANE_PC_OUT}" @ONLY)

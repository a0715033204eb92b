# Run by `cmake --install`: fills the installed program's path into the engines' files and
# installs them. The CMakeLists sets the fill_* variables before; CMAKE_INSTALL_PREFIX is the
# prefix of this install, and file(INSTALL) puts DESTDIR in front of the destination.
function(under_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

under_prefix(bindir "${fill_bindir}")
under_prefix(MODEMCHECK_DATADIR "${fill_engine_dir}")
set(MODEMCHECK_PROGRAM "${bindir}/modemcheck")
# Installs to other places may run at once (the tests do): each fills its own copies.
string(SHA1 install_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(filled_dir "${fill_binary_dir}/${install_key}")
set(files ${fill_files})
while(files)
  list(POP_FRONT files source destination)
  cmake_path(GET source FILENAME name)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file("${fill_source_dir}/${source}" "${filled_dir}/${name}" @ONLY)
  under_prefix(destination "${destination}")
  file(INSTALL "${filled_dir}/${name}" DESTINATION "${destination}")
endwhile()

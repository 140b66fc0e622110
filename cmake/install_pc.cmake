# SPDX-License-Identifier: MIT
# Install-time step: writes the pkg-config files for the prefix being installed to, which
# `cmake --install --prefix` may have changed since the configure, straight into the installed
# tree. A relative prefix is taken from the current folder, as the other install steps take it.
# The variables kestrel_pc_... come from the install rules: the folder of the templates, the
# files to write, the shared configuration's development library (empty for a shared
# configuration), the destination and the libdir.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
string(REPLACE " " "\\ " KESTREL_PC_PREFIX "${prefix}")
foreach(dir destination libdir)
    if(NOT IS_ABSOLUTE "${kestrel_pc_${dir}}")
        set(kestrel_pc_${dir} "${prefix}/${kestrel_pc_${dir}}")
    endif()
endforeach()
foreach(name IN LISTS kestrel_pc_files)
    # A static configuration's kestrel32.pc stays out of a tree holding the shared library, so
    # that installing it second does not replace the shared one's file.
    if(name STREQUAL kestrel32 AND kestrel_pc_shared_library
            AND EXISTS "$ENV{DESTDIR}${kestrel_pc_libdir}/${kestrel_pc_shared_library}")
        message(STATUS "Kept: $ENV{DESTDIR}${kestrel_pc_destination}/${name}.pc, the shared library's")
        continue()
    endif()
    file(READ "${kestrel_pc_templates}/${name}.pc.in" content)
    string(CONFIGURE "${content}" content @ONLY)
    set(file "$ENV{DESTDIR}${kestrel_pc_destination}/${name}.pc")
    message(STATUS "Installing: ${file}")
    file(WRITE "${file}" "${content}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
endforeach()

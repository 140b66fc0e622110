# SPDX-License-Identifier: MIT
# Install-time step: writes the pkg-config file for the prefix being installed to, which
# `cmake --install --prefix` may have changed since the configure. kestrel_pc_template and
# kestrel_pc_destination come from the install rules.
string(REPLACE " " "\\ " KESTREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
get_filename_component(template_dir "${kestrel_pc_template}" DIRECTORY)
configure_file("${kestrel_pc_template}" "${template_dir}/kestrel32.pc" @ONLY)
if(NOT IS_ABSOLUTE "${kestrel_pc_destination}")
    set(kestrel_pc_destination "${CMAKE_INSTALL_PREFIX}/${kestrel_pc_destination}")
endif()
file(INSTALL "${template_dir}/kestrel32.pc" DESTINATION "${kestrel_pc_destination}")

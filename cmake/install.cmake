# What `cmake --install` lays out. The tree may be moved as a whole: nothing in it names its prefix.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velmora)
set(pkgconfig_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)

file(RELATIVE_PATH libdir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(velmorad velmora-console PROPERTIES
  INSTALL_RPATH $ORIGIN/${libdir_from_bindir})

install(TARGETS velmora EXPORT VelmoraTargets)
install(TARGETS velmorad velmora-console)
# The agent looks for what it loads by name beside its own library.
install(TARGETS drif system LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/velmora TYPE INCLUDE)
install(DIRECTORY examples/config examples/system
  DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/examples)

# The library has no dependency that its users see, so the exported target is the whole package.
install(EXPORT VelmoraTargets NAMESPACE Velmora:: FILE VelmoraConfig.cmake
  DESTINATION ${package_dir})
write_basic_package_version_file(VelmoraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelmoraConfigVersion.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH includedir_from_pkgconfig ${pkgconfig_dir} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/velmora.pc.in velmora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Finds libdeflate for the rorerar package: the target libdeflate::libdeflate.
# A libdeflate that brings a CMake package of its own (1.15 and later) is
# taken as it is; an older one by its header and library.
include(FindPackageHandleStandardArgs)
if(NOT TARGET libdeflate::libdeflate)
  find_package(libdeflate CONFIG QUIET)
  if(TARGET libdeflate::libdeflate_shared)
    add_library(libdeflate::libdeflate INTERFACE IMPORTED)
    set_target_properties(libdeflate::libdeflate PROPERTIES INTERFACE_LINK_LIBRARIES libdeflate::libdeflate_shared)
  elseif(TARGET libdeflate::libdeflate_static)
    add_library(libdeflate::libdeflate INTERFACE IMPORTED)
    set_target_properties(libdeflate::libdeflate PROPERTIES INTERFACE_LINK_LIBRARIES libdeflate::libdeflate_static)
  else()
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(LIBDEFLATE_LIBRARY deflate)
    if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
      add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
      set_target_properties(libdeflate::libdeflate PROPERTIES
        IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
    endif()
  endif()
endif()
if(TARGET libdeflate::libdeflate)
  set(libdeflate_FOUND TRUE)
else()
  find_package_handle_standard_args(libdeflate REQUIRED_VARS LIBDEFLATE_LIBRARY LIBDEFLATE_INCLUDE_DIR)
endif()

# Libgcrypt::Libgcrypt, found by header and library name so that the same lines find the system's
# shared library and a cross toolchain's static one (libgcrypt needs libgpg-error linked after it).
find_path(LIBGCRYPT_INCLUDE_DIR gcrypt.h)
find_library(LIBGCRYPT_LIBRARY NAMES gcrypt)
find_library(LIBGPG_ERROR_LIBRARY NAMES gpg-error)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libgcrypt REQUIRED_VARS LIBGCRYPT_LIBRARY LIBGPG_ERROR_LIBRARY LIBGCRYPT_INCLUDE_DIR)

if(Libgcrypt_FOUND AND NOT TARGET Libgcrypt::Libgcrypt)
  add_library(Libgcrypt::Libgcrypt INTERFACE IMPORTED)
  set_target_properties(Libgcrypt::Libgcrypt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LIBGCRYPT_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${LIBGCRYPT_LIBRARY};${LIBGPG_ERROR_LIBRARY}")
  # The static Windows libgpg-error uses sockets, and libgcrypt the system's random numbers.
  if(WIN32)
    set_property(TARGET Libgcrypt::Libgcrypt APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 advapi32)
  endif()
endif()

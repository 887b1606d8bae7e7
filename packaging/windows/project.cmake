# Read by CPack for each generator: the zip and the installer have names of their own.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_PACKAGE_FILE_NAME "ormis24-${CPACK_PACKAGE_VERSION}-windows-x64")
elseif(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "ormis24-${CPACK_PACKAGE_VERSION}-setup")
endif()

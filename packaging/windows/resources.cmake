# The resources of a Windows program: its manifest (the UTF-8 code page), icon and version.
enable_language(RC)
set(ORMIS24_PUBLISHER "Ormis-24 developers")

function(ormis_windows_resources target description)
    set(PROGRAM ${target})
    set(DESCRIPTION "${description}")
    set(CMAKE_CURRENT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()

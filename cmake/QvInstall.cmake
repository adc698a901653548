# What `cmake --install <build> --prefix P` puts where. The layout program's
# router (src/platform/openal/openal_router.h) looks for the driver relative to
# its own folder, so the two folders below must stay in step with it.
#
#   P/bin/               roomtune, qvlib, dsprobe, qvsettings, qvlibbuild
#   P/lib/quenvaris/     libquenvaris_oal.so and its libopenal.so.1 link, alone
#                        in a folder of their own: the system's OpenAL library
#                        stays in force unless a user puts this folder on
#                        LD_LIBRARY_PATH
#   P/share/quenvaris/   the designed format library (quenvaris.afl and the
#                        transform files it names, which live beside it)
set(QV_INSTALL_PROGRAM_DIR bin)
set(QV_INSTALL_DRIVER_DIR lib/quenvaris)
set(QV_INSTALL_LIBRARY_DIR share/quenvaris)

# The programs link only system libraries, so the build tree's run path is
# dropped on install (CMake's default) and nothing else is needed.
install(TARGETS roomtune qvlib dsprobe qvsettings qvlibbuild
        RUNTIME DESTINATION ${QV_INSTALL_PROGRAM_DIR})
install(TARGETS quenvaris_oal LIBRARY DESTINATION ${QV_INSTALL_DRIVER_DIR})
# The build places the relative libopenal.so.1 link beside the driver;
# installing a link copies it as a link (and lists it in the manifest).
install(FILES $<TARGET_FILE_DIR:quenvaris_oal>/libopenal.so.1 DESTINATION ${QV_INSTALL_DRIVER_DIR})

# The scrambled library keeps each transform in a file named by its storage
# key (32 hexadecimal digits) beside the document. The design figures come
# along; the plots, the save lock and anything else a user left there do not.
install(DIRECTORY ${PROJECT_BINARY_DIR}/library/
        DESTINATION ${QV_INSTALL_LIBRARY_DIR}
        FILES_MATCHING
        PATTERN "quenvaris.afl"
        PATTERN "decoders.txt"
        REGEX "/[0-9A-F]+$"
        PATTERN "plots" EXCLUDE)

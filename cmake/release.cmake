# The Windows release: dist/photo-rename-<version>-win32.zip holding the
# shipped program, its guide in English and Simplified Chinese, the licence
# and the SHA-256 of each, packed by CPack from the files gathered in
# release/. Every name in the zip is ASCII, which every zip reader takes the
# same way whatever its locale or code page.
set(release ${CMAKE_CURRENT_BINARY_DIR}/release)

# The texts are UTF-8 with a byte-order mark and CRLF line ends, which is how
# Notepad on every Windows from XP on recognises and shows them.
function(configure_text source name)
  string(ASCII 239 187 191 byte_order_mark)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
  file(CONFIGURE OUTPUT ${release}/${name} CONTENT "${byte_order_mark}${text}"
       @ONLY NEWLINE_STYLE CRLF)
endfunction()
configure_text(release/guide.en.txt.in README.txt)
configure_text(release/guide.zh.txt.in README.zh-CN.txt)
configure_text(LICENSE LICENSE.txt)

set(texts ${release}/README.txt ${release}/README.zh-CN.txt ${release}/LICENSE.txt)
add_custom_command(
  OUTPUT ${release}/SHA256SUMS
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:photo-rename> ${release}/photo-rename.exe
  COMMAND ${CMAKE_COMMAND} -D FOLDER=${release}
          "-DNAMES=LICENSE.txt;README.txt;README.zh-CN.txt;photo-rename.exe" -P
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write-sha256sums.cmake
  DEPENDS photo-rename ${texts} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write-sha256sums.cmake
  COMMENT "The release's SHA256SUMS"
  VERBATIM)
add_custom_target(release-checksums ALL DEPENDS ${release}/SHA256SUMS)

# CPack lists the files of one component in the order the file system lists
# them, and the components in order of name: one component per file, named
# in the order the zip holds them, keeps that order on every file system.
install(FILES ${release}/photo-rename.exe DESTINATION . COMPONENT 1-program)
install(FILES ${release}/README.txt DESTINATION . COMPONENT 2-readme)
install(FILES ${release}/README.zh-CN.txt DESTINATION . COMPONENT 3-readme-zh)
install(FILES ${release}/LICENSE.txt DESTINATION . COMPONENT 4-license)
install(FILES ${release}/SHA256SUMS DESTINATION . COMPONENT 5-sums)

# Every file in the zip bears the release's time (2026-12-13 00:00 UTC, the
# day of this version), written as UTC: read by cpack, see release-cpack.cmake.
set(CPACK_PHOTO_RENAME_RELEASE_TIME 1797120000)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/release-cpack.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME photo-rename-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_CURRENT_SOURCE_DIR}/dist)
# dist/ also gets <zip>.sha256, the check of the download itself.
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)

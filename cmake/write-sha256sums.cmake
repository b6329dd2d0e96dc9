# Writes release/SHA256SUMS: one line "<sha-256>  <name>" for every other
# file in release/, in order of name, as `sha256sum -c` reads them, with CRLF
# line ends for Notepad. Runs in the build folder.
file(GLOB names RELATIVE ${CMAKE_CURRENT_BINARY_DIR}/release LIST_DIRECTORIES false release/*)
list(REMOVE_ITEM names SHA256SUMS)
list(SORT names)
set(sums "")
foreach(name ${names})
  file(SHA256 release/${name} sum)
  string(APPEND sums "${sum}  ${name}\r\n")
endforeach()
file(WRITE release/SHA256SUMS "${sums}")

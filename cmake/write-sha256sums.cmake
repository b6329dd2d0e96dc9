# Writes FOLDER/SHA256SUMS: one line "<sha-256>  <name>" for every other file
# in FOLDER, in order of name, as `sha256sum -c` reads them, with CRLF line
# ends for Notepad.
file(GLOB names RELATIVE ${FOLDER} LIST_DIRECTORIES false ${FOLDER}/*)
list(REMOVE_ITEM names SHA256SUMS)
set(sums "")
foreach(name ${names})
  file(SHA256 ${FOLDER}/${name} sum)
  string(APPEND sums "${sum}  ${name}\r\n")
endforeach()
file(WRITE ${FOLDER}/SHA256SUMS "${sums}")

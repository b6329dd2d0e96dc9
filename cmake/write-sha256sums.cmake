# Writes FOLDER/SHA256SUMS: one line "<sha-256>  <name>" for each of NAMES
# (files in FOLDER, in order of name), as `sha256sum -c` reads them, with CRLF
# line ends for Notepad.
set(sums "")
foreach(name ${NAMES})
  file(SHA256 ${FOLDER}/${name} sum)
  string(APPEND sums "${sum}  ${name}\r\n")
endforeach()
file(WRITE ${FOLDER}/SHA256SUMS "${sums}")

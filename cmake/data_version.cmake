# The data version: the text of the data archive's version marker entry.
# It is a digest of the data format revision and of the sources that read
# and write the data files, so the program refuses an archive made by a
# build whose formats differ. Exposed as QZ09_DATA_VERSION for the sample
# data build; compiled into core/archive.cpp only.
set(QZ09_DATA_FORMAT_REVISION 1)
file(GLOB _qz09_format_sources
  ${CMAKE_SOURCE_DIR}/core/archive.cpp ${CMAKE_SOURCE_DIR}/core/archive.h
  ${CMAKE_SOURCE_DIR}/core/lzss.cpp ${CMAKE_SOURCE_DIR}/core/lzss.h
  ${CMAKE_SOURCE_DIR}/*/*_file.cpp ${CMAKE_SOURCE_DIR}/*/*_file.h
  ${CMAKE_SOURCE_DIR}/tools/sampledata*.cpp)
list(SORT _qz09_format_sources)
set(_qz09_digest_input "qz09 data format ${QZ09_DATA_FORMAT_REVISION}\n")
foreach(_f ${_qz09_format_sources})
  file(READ ${_f} _content)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_f})
  string(APPEND _qz09_digest_input "${_rel}\n${_content}")
endforeach()
string(SHA256 _qz09_digest "${_qz09_digest_input}")
string(SUBSTRING ${_qz09_digest} 0 16 _qz09_digest)
set(QZ09_DATA_VERSION "r${QZ09_DATA_FORMAT_REVISION}-${_qz09_digest}")
# An edit of any of these sources configures again and so renews the version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qz09_format_sources})
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/archive.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ09_DATA_VERSION=\"${QZ09_DATA_VERSION}\"")
message(STATUS "qz09 data version ${QZ09_DATA_VERSION}")

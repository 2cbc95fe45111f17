# The data-version digest of a source tree, shared by the build
# (cmake/data_version.cmake) and its test (tests/data_version_check.cmake).
set(QZ09_DATA_FORMAT_REVISION 1)

# The sources the digest covers: the archive and LZSS code, every format
# reader and writer (<folder>/<format>_file.{h,cpp}), and the sample data
# generator with every file of sampledata/. Sorted absolute paths.
function(qz09_data_version_sources root out)
  file(GLOB _files
    ${root}/core/archive.cpp ${root}/core/archive.h
    ${root}/core/lzss.cpp ${root}/core/lzss.h
    ${root}/*/*_file.cpp ${root}/*/*_file.h
    ${root}/tools/qz09data.cpp)
  file(GLOB_RECURSE _generator ${root}/sampledata/*)
  list(APPEND _files ${_generator})
  list(REMOVE_DUPLICATES _files)
  list(SORT _files)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# The version text "r<revision>-<16 hex digits>" of the sources (paths
# relative to root, contents).
function(qz09_data_version root sources out)
  set(_input "qz09 data format ${QZ09_DATA_FORMAT_REVISION}\n")
  foreach(_f ${sources})
    file(READ ${_f} _content)
    file(RELATIVE_PATH _rel ${root} ${_f})
    string(APPEND _input "${_rel}\n${_content}")
  endforeach()
  string(SHA256 _digest "${_input}")
  string(SUBSTRING ${_digest} 0 16 _digest)
  set(${out} "r${QZ09_DATA_FORMAT_REVISION}-${_digest}" PARENT_SCOPE)
endfunction()

# The data version: the text of the data archive's version marker entry.
# It is a digest of the data format revision, of the sources that read and
# write the data files and of the sample data generator, so the program
# refuses an archive made by a build whose formats or data differ. Exposed
# as QZ09_DATA_VERSION for the sample data build; compiled into
# core/archive.cpp only.
include(${CMAKE_CURRENT_LIST_DIR}/data_version_digest.cmake)
qz09_data_version_sources(${CMAKE_SOURCE_DIR} _qz09_format_sources)
qz09_data_version(${CMAKE_SOURCE_DIR} "${_qz09_format_sources}" QZ09_DATA_VERSION)
# An edit of any of these sources configures again and so renews the
# version; so does a file added to or removed from the generator's folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qz09_format_sources})
file(GLOB_RECURSE _qz09_generator_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sampledata/*)
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/archive.cpp PROPERTIES
  COMPILE_DEFINITIONS "QZ09_DATA_VERSION=\"${QZ09_DATA_VERSION}\"")
message(STATUS "qz09 data version ${QZ09_DATA_VERSION}")

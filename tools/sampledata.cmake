# The sample data set: the generator writes the data archive and the music
# waves next to the program, so a build tree is ready to run.
set(QZ09_SAMPLE_ARCHIVE ${CMAKE_BINARY_DIR}/qz09tr.dat)
# The seven music waves, read from disk by the program.
set(QZ09_SAMPLE_MUSIC)
foreach(n 1 2 3 4 5 6 7)
  list(APPEND QZ09_SAMPLE_MUSIC ${CMAKE_BINARY_DIR}/bgm/qz09_0${n}.wav)
endforeach()
set(_qz09data_env)
if(QZ09_SANITIZE OR QZ09_FUZZ)
  # fontconfig keeps a little memory of its own after the font service has
  # shut down; leaks found in the tool do not stop the build.
  set(_qz09data_env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
endif()
# The text sources the generator assembles.
set(QZ09_SAMPLE_SOURCES
  ${CMAKE_SOURCE_DIR}/sampledata/ecl/ecldata1.txt
  ${CMAKE_SOURCE_DIR}/sampledata/ecl/ecldata2.txt
  ${CMAKE_SOURCE_DIR}/sampledata/ecl/ecldata3.txt)
target_compile_definitions(qz09data PRIVATE QZ09_SAMPLEDATA_DIR="${CMAKE_SOURCE_DIR}/sampledata")

# Another build tree of the same sources may make the set instead: the
# sanitizer build takes the main build's, so the set is made once and every
# build's tests read the same files. Each build of this target first brings
# the other tree's set up to date, as this tree's own generator would be,
# then copies what changed. Made here the bytes would be the same: the
# generator's draws are sequenced, whatever the compiler, and the test
# command makes the set with the sanitizer build's clang once to check it.
set(QZ09_SAMPLE_DATA_FROM "" CACHE PATH
  "A build tree of the same sources whose sample data set this build copies instead of making its own")
if(QZ09_SAMPLE_DATA_FROM)
  get_filename_component(_from ${QZ09_SAMPLE_DATA_FROM} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  set(_from_home)
  if(EXISTS ${_from}/CMakeCache.txt)
    file(STRINGS ${_from}/CMakeCache.txt _from_home REGEX "^CMAKE_HOME_DIRECTORY:")
    string(REGEX REPLACE "^[^=]*=" "" _from_home "${_from_home}")
  endif()
  if(NOT _from_home STREQUAL CMAKE_SOURCE_DIR)
    message(FATAL_ERROR "QZ09_SAMPLE_DATA_FROM: ${_from} is not a configured build of ${CMAKE_SOURCE_DIR}")
  endif()
  # This tree's own generator is then not built unless asked for.
  set_target_properties(qz09data PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set(_from_music)
  foreach(n 1 2 3 4 5 6 7)
    list(APPEND _from_music ${_from}/bgm/qz09_0${n}.wav)
  endforeach()
  add_custom_target(qz09_sampledata ALL
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
      ${CMAKE_COMMAND} --build ${_from} --target qz09_sampledata
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bgm
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_from}/qz09tr.dat ${CMAKE_BINARY_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_from_music} ${CMAKE_BINARY_DIR}/bgm/
    BYPRODUCTS ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC}
    COMMENT "Taking the sample data set from ${_from}"
    VERBATIM)
  return()
endif()

add_custom_command(
  OUTPUT ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC}
  COMMAND ${_qz09data_env} $<TARGET_FILE:qz09data> ${CMAKE_BINARY_DIR}
  DEPENDS qz09data ${QZ09_SAMPLE_SOURCES}
  COMMENT "Making the sample data set"
  VERBATIM)
add_custom_target(qz09_sampledata ALL DEPENDS ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC})

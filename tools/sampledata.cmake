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
  ${CMAKE_CURRENT_SOURCE_DIR}/sampledata/ecl/ecldata1.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/sampledata/ecl/ecldata2.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/sampledata/ecl/ecldata3.txt)
target_compile_definitions(qz09data PRIVATE QZ09_SAMPLEDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sampledata")
add_custom_command(
  OUTPUT ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC}
  COMMAND ${_qz09data_env} $<TARGET_FILE:qz09data> ${CMAKE_BINARY_DIR}
  DEPENDS qz09data ${QZ09_SAMPLE_SOURCES}
  COMMENT "Making the sample data set"
  VERBATIM)
add_custom_target(qz09_sampledata ALL DEPENDS ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC})

# The sample data set: the generator writes the data archive and the music
# waves next to the program, so a build tree is ready to run.
set(QZ09_SAMPLE_ARCHIVE ${CMAKE_BINARY_DIR}/qz09tr.dat)
set(QZ09_SAMPLE_MUSIC ${CMAKE_BINARY_DIR}/bgm/qz09_01.wav)
add_custom_command(
  OUTPUT ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC}
  COMMAND qz09data ${CMAKE_BINARY_DIR}
  DEPENDS qz09data
  COMMENT "Making the sample data set"
  VERBATIM)
add_custom_target(qz09_sampledata ALL DEPENDS ${QZ09_SAMPLE_ARCHIVE} ${QZ09_SAMPLE_MUSIC})

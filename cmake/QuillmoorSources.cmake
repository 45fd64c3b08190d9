# Every .cpp of a folder belongs to the target: one responsibility per file,
# and a new file needs no build edit.
function(qm_add_folder_sources target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  target_sources(${target} PRIVATE ${sources})
endfunction()

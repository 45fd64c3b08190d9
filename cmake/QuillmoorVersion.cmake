# The version is the project's (CMakeLists.txt), once: it is written into
# quillmoor_version.h, which the command's --version and the DLL's version
# resource both read.
function(qm_zero_padded value width out)
  string(LENGTH "${value}" length)
  while(length LESS width)
    string(PREPEND value "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(QM_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/generated)
# The resource's texts read as the host's own versions always have:
# major.minor (two digits).build (four digits), "1.00.0019".
qm_zero_padded(${PROJECT_VERSION_MINOR} 2 qm_minor_text)
qm_zero_padded(${PROJECT_VERSION_TWEAK} 4 qm_build_text)
set(QM_VERSION_RESOURCE_TEXT "${PROJECT_VERSION_MAJOR}.${qm_minor_text}.${qm_build_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillmoor_version.h.in
               ${QM_GENERATED_INCLUDE}/quillmoor_version.h @ONLY)

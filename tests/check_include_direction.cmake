# Fails when a file of the masking library includes a header of a folder above it: masking/ is
# used by plugin/, cli/, bench/ and the tests, and uses nothing of theirs.
#   cmake -DSOURCE_DIR=<repository> -P check_include_direction.cmake
file(GLOB_RECURSE masking_files "${SOURCE_DIR}/masking/*.h" "${SOURCE_DIR}/masking/*.cpp" "${SOURCE_DIR}/masking/*.inl")
set(found "")
foreach(file IN LISTS masking_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(plugin|cli|bench|tests|web)/")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    string(STRIP "${line}" line)
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(NOT masking_files)
  message(FATAL_ERROR "no masking sources under ${SOURCE_DIR}/masking")
endif()
if(found)
  message(FATAL_ERROR "masking/ includes headers of the folders above it:\n${found}")
endif()

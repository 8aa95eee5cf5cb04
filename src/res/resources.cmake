# The program's resources from one script, zq_register.rc, for both
# platforms. The ranking host (ZQ_RANKING_HOST) gets into the texts through
# ranking_host_name.h, which is configured into the build folder, and the
# project's version into the version resource and the manifest through
# version_info.h and zq-register.manifest, all three configured into the
# build folder. Both platforms' builds hold the compiled string table to the
# status area's buffer (check_status_texts.cmake) and stop when a text
# would not fit.
#
# zq_resource_script(<var>)
#   For a target that compiles the script itself (the Windows programs:
#   CMake's RC language with windres). Sets <var> to the script's path and
#   <var>_INCLUDE_DIRS to the folders it includes from, and gives the script
#   those include folders and its icon as a dependency in the calling
#   directory, so that `target_sources(<target> PRIVATE ${<var>})` is enough.
#   Sets <var>_CHECK to a custom target that checks the texts' lengths, for
#   the target to depend on.
#   The compiler must be MinGW-w64's windres (CMAKE_RC_COMPILER), which joins
#   adjacent string literals as the script's longer texts need; llvm-rc 14
#   refuses them in control texts.
#
# zq_compiled_resources(<var>)
#   For the Linux layer: compiles the script into a .res file with windres
#   (ZQ_WINDRES) and writes its bytes as a C++ array (compiled_resources,
#   compiled_resources_size). Sets <var> to that .cpp file.
set(ZQ_RES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zq_resource_script out_var)
  set(generated_dir ${CMAKE_BINARY_DIR}/res_generated)
  configure_file(${ZQ_RES_DIR}/ranking_host_name.h.in ${generated_dir}/ranking_host_name.h
                 @ONLY)
  configure_file(${ZQ_RES_DIR}/version_info.h.in ${generated_dir}/version_info.h @ONLY)
  set(ZQ_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  configure_file(${ZQ_RES_DIR}/zq-register.manifest.in ${generated_dir}/zq-register.manifest
    @ONLY)
  set(script ${ZQ_RES_DIR}/zq_register.rc)
  set(include_dirs ${ZQ_RES_DIR} ${generated_dir})
  set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${include_dirs})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
    ${ZQ_RES_DIR}/setup_icon.ico ${ZQ_RES_DIR}/resource_ids.h
    ${ZQ_RES_DIR}/ranking_texts.h ${generated_dir}/ranking_host_name.h
    ${generated_dir}/version_info.h ${generated_dir}/zq-register.manifest)
  set(${out_var} ${script} PARENT_SCOPE)
  set(${out_var}_INCLUDE_DIRS ${include_dirs} PARENT_SCOPE)
  if(CMAKE_RC_COMPILER AND NOT TARGET zq_status_text_check)
    zq_checked_res_file(${CMAKE_RC_COMPILER} res_file)
    add_custom_target(zq_status_text_check DEPENDS ${res_file})
  endif()
  if(TARGET zq_status_text_check)
    set(${out_var}_CHECK zq_status_text_check PARENT_SCOPE)
  endif()
endfunction()

# Compiles the script with windres into a .res file in the calling
# directory's build folder, checking its texts' lengths on the way, and
# sets <res_var> to the file.
function(zq_checked_res_file windres res_var)
  set(generated_dir ${CMAKE_BINARY_DIR}/res_generated)
  set(include_flags)
  foreach(dir ${ZQ_RES_DIR} ${generated_dir})
    list(APPEND include_flags -I${dir})
  endforeach()
  set(script ${ZQ_RES_DIR}/zq_register.rc)
  set(res_file ${CMAKE_CURRENT_BINARY_DIR}/zq_register.res)
  add_custom_command(OUTPUT ${res_file}
    COMMAND ${windres} --input-format=rc --output-format=res ${include_flags}
      ${script} ${res_file}.new
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res_file}.new
      -DLIMIT_HEADER=${ZQ_RES_DIR}/../app/dialog.h -DZQ_RANKING_HOST=${ZQ_RANKING_HOST}
      -P ${ZQ_RES_DIR}/check_status_texts.cmake
    COMMAND ${CMAKE_COMMAND} -E rename ${res_file}.new ${res_file}
    DEPENDS ${script} ${ZQ_RES_DIR}/setup_icon.ico ${ZQ_RES_DIR}/resource_ids.h
      ${ZQ_RES_DIR}/ranking_texts.h ${generated_dir}/ranking_host_name.h
      ${generated_dir}/version_info.h ${generated_dir}/zq-register.manifest
      ${ZQ_RES_DIR}/check_status_texts.cmake ${ZQ_RES_DIR}/../app/dialog.h
    COMMENT "Compiling the resource script zq_register.rc and checking its texts"
    VERBATIM)
  set(${res_var} ${res_file} PARENT_SCOPE)
endfunction()

function(zq_compiled_resources out_var)
  find_program(ZQ_WINDRES NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres
    DOC "windres of MinGW-w64, which compiles the resource script")
  # windres preprocesses the script with the gcc of its own prefix, which
  # brings the Windows headers; without it, it would fall back to the host's.
  get_filename_component(windres_name ${ZQ_WINDRES} NAME)
  string(REPLACE "windres" "gcc" preprocessor_name ${windres_name})
  find_program(ZQ_WINDRES_PREPROCESSOR ${preprocessor_name})
  if(NOT ZQ_WINDRES OR NOT ZQ_WINDRES_PREPROCESSOR)
    message(FATAL_ERROR "windres of MinGW-w64 or its preprocessor not found: install "
      "binutils-mingw-w64-x86-64 and gcc-mingw-w64-x86-64-win32")
  endif()
  zq_resource_script(script)
  zq_checked_res_file(${ZQ_WINDRES} res_file)
  set(cpp_file ${CMAKE_CURRENT_BINARY_DIR}/compiled_resources.cpp)
  add_custom_command(OUTPUT ${cpp_file}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res_file} -DOUTPUT=${cpp_file}
      -P ${ZQ_RES_DIR}/embed_resources.cmake
    DEPENDS ${res_file} ${ZQ_RES_DIR}/embed_resources.cmake
    VERBATIM)
  set(${out_var} ${cpp_file} PARENT_SCOPE)
endfunction()

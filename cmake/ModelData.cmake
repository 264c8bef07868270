# Compiles the files of data/ into the target `model_data` as aligned read-only arrays, and
# declares them in the generated header "data/model_data.h".

set(QEL_DATA_DIR ${PROJECT_SOURCE_DIR}/data CACHE PATH "Folder of the trained parameter files")

# Reconfigures when a file appears or goes.
file(GLOB present CONFIGURE_DEPENDS ${QEL_DATA_DIR}/*.bin)

set(QEL_BYTES_OF_uint8_t 1)
set(QEL_BYTES_OF_int16_t 2)
set(QEL_BYTES_OF_int32_t 4)
set(QEL_BYTES_OF_float 4)

# qel_data(<name> <element type> <extent>...)
# Embeds <name>.bin as the flat array `<name>` whose length is the product of the extents.
function(qel_data name type)
  list(JOIN ARGN " * " extents)
  math(EXPR bytes "${QEL_BYTES_OF_${type}} * ${extents}")
  set(path ${QEL_DATA_DIR}/${name}.bin)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.S)
  if(EXISTS ${path})
    file(SIZE ${path} size)
    if(NOT size EQUAL bytes)
      message(FATAL_ERROR "${path} holds ${size} bytes, not ${bytes}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    set(content ".incbin \"${path}\"")
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${path})
  else()
    set(content ".zero ${bytes}")
    set_property(GLOBAL APPEND PROPERTY QEL_STAND_INS ${name})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/embed.S.in ${source} @ONLY)
  target_sources(model_data PRIVATE ${source})
  set_property(GLOBAL APPEND_STRING PROPERTY QEL_DATA_DECLARATIONS
               "extern const ${type} ${name}[${extents}];\n")
endfunction()

# Call once, after the last qel_data().
function(qel_finish_data)
  get_property(declarations GLOBAL PROPERTY QEL_DATA_DECLARATIONS)
  get_property(stand_ins GLOBAL PROPERTY QEL_STAND_INS)
  set(complete true)
  if(stand_ins)
    set(complete false)
    list(JOIN stand_ins ", " names)
    message(NOTICE "Stand-ins replace these files of ${QEL_DATA_DIR}: ${names}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/model_data.h.in
                 ${PROJECT_BINARY_DIR}/generated/data/model_data.h @ONLY)
endfunction()

# Every library of the program has an include root of its own that holds
# only its own folder, so a file can include the headers of a layer only when
# its target links that layer: a wrong include across layers fails to compile.
# The roots are made at configure time in the build tree, of symbolic links:
#   <build>/include/<target>/<folder>  ->  src/<folder>

function(_mlk_link_into_root target path)
  set(link ${CMAKE_BINARY_DIR}/include/${target}/${path})
  # A build tree of an earlier layout may hold a link where this root needs a
  # folder (<target>/send -> src/send, where send/files is now a room of its
  # own): the link goes, never what it points to, so nothing is made in src/.
  set(at ${CMAKE_BINARY_DIR}/include/${target})
  string(REPLACE "/" ";" parts ${path})
  list(POP_BACK parts)
  foreach(part IN LISTS parts)
    set(at ${at}/${part})
    if(IS_SYMLINK ${at})
      file(REMOVE ${at})
    endif()
  endforeach()
  # And a folder of links where this root needs the link itself.
  if(IS_DIRECTORY ${link} AND NOT IS_SYMLINK ${link})
    file(REMOVE_RECURSE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${link} SYMBOLIC)
endfunction()

function(_mlk_export_root target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${CMAKE_BINARY_DIR}/include/${target})
  else()
    target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/include/${target})
  endif()
endfunction()

# mlk_include_root(<target> <folder under src/>): the target's headers are
# included as "<folder>/<name>.hpp".
function(mlk_include_root target folder)
  _mlk_link_into_root(${target} ${folder})
  _mlk_export_root(${target})
endfunction()

# mlk_include_headers(<target> <header under src/>...): a root holding only
# the headers named, for a target that stands for a seam between layers.
function(mlk_include_headers target)
  foreach(header IN LISTS ARGN)
    _mlk_link_into_root(${target} ${header})
  endforeach()
  _mlk_export_root(${target})
endfunction()

# mlk_include_room(<target> <folder under src/>): a room of a layer, whose
# headers are included by the room's own name, the folder's last part
# ("render/<name>.hpp" for host/terminal/render).
function(mlk_include_room target folder)
  get_filename_component(room ${folder} NAME)
  set(link ${CMAKE_BINARY_DIR}/include/${target}/${room})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include/${target})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
  _mlk_export_root(${target})
endfunction()

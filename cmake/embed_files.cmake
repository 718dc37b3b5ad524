# Writes OUTPUT, a C++ source that holds the bytes of FILES (a ;-list of
# names under DIR, comma-separated) as the table page_files.h declares: m2100d carries its
# page inside, so the program stays one file. An entry "name=a+b+c" serves
# the files a, b and c joined, in that order, as one file "name": the page's
# scripts stay small files here and reach the browser as one request and one
# script to run. Run as
#   cmake -DDIR=... -DFILES=a,b=c+d -DOUTPUT=... -P embed_files.cmake
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml; charset=utf-8")

string(REPLACE "," ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(entry ${FILES})
  string(FIND "${entry}" "=" equals)
  if(equals EQUAL -1)
    set(name "${entry}")
    set(parts "${entry}")
  else()
    string(SUBSTRING "${entry}" 0 ${equals} name)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${entry}" ${after} -1 parts)
    string(REPLACE "+" ";" parts "${parts}")
  endif()
  set(hex "")
  foreach(part ${parts})
    file(READ "${DIR}/${part}" part_hex HEX)
    # A line break between parts, so a last line's comment never runs on
    # into the next file.
    if(NOT hex STREQUAL "")
      string(APPEND hex "0a")
    endif()
    string(APPEND hex "${part_hex}")
  endforeach()
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A line break every 16 bytes keeps the file readable to an editor.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  get_filename_component(ext "${name}" LAST_EXT)
  string(SUBSTRING "${ext}" 1 -1 ext)
  if(NOT DEFINED types_${ext})
    message(FATAL_ERROR "embed_files: no content type for ${name}")
  endif()
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0x00};\n")
  string(APPEND entries "    {\"/${name}\", \"${types_${ext}}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from web/ by cmake/embed_files.cmake; not edited by hand.\n")
string(APPEND text "#include \"service/http/page_files.h\"\n\nnamespace {\n\n${arrays}\n")
string(APPEND text "const PageFile kFiles[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND text "const PageFile* PageFilesBegin() { return kFiles; }\n")
string(APPEND text "const PageFile* PageFilesEnd() { return kFiles + sizeof kFiles / sizeof kFiles[0]; }\n")

# Unchanged bytes leave the file's time alone, so nothing rebuilds.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")

# Writes the web page's files into a C++ source as byte arrays, with the table of
# tools/tavlo-sim/web/page_files.h. Run by CMake itself at build time, so it works on the
# build machine of any target:
#   cmake -DOUTPUT=page_files.cpp -DINPUTS="index.html|style.css|app.js" -P embed.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(arrays "")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  get_filename_component(extension "${input}" LAST_EXT)
  if(name STREQUAL "index.html")
    set(path "/")
  else()
    set(path "/${name}")
  endif()
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  else()
    message(FATAL_ERROR "embed.cmake: no content type for ${name}")
  endif()
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing 0, so that no array is empty; the size leaves it out.
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0};  // ${name}\n")
  string(APPEND table "    {\"${path}\", \"${type}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new"
  "// Made by tools/tavlo-sim/web/embed.cmake from the files of tools/tavlo-sim/web/.\n"
  "#include \"tools/tavlo-sim/web/page_files.h\"\n\n"
  "namespace tavlosim {\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "const WebAsset kWebAssets[] = {\n${table}};\n"
  "const size_t kWebAssetCount = ${index};\n\n}  // namespace tavlosim\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

# Writes the AppStream metainfo from desktop/org.paneward.Paneward.metainfo.xml.in, with the
# screenshots that the test run pictured. Each screenshot's image is the test run's PNG,
# copied to SCREENSHOTS_OUT/<version>/ for publishing under the product page, where the
# metainfo's address points: AppStream wants a web address for an image, not a file. A PNG
# the test run has not made (a build without tests) keeps its address and loses only its
# size.
#
#   cmake -DTEMPLATE=... -DOUTPUT=... -DSCREENSHOTS_IN=<the test run's artefacts>
#         -DSCREENSHOTS_OUT=... -DVERSION=... -DRELEASE_DATE=... -DPRODUCT_URL=...
#         -DFEEDBACK_URL=... -P Metainfo.cmake
cmake_minimum_required(VERSION 3.25)

# the test run's picture (without -2x.png) | caption
set(screenshots
  "menu-per-application|The tray menu with the states for the application in front"
  "save-popover|Saving the focused window's frame under a name and a shortcut"
  "edit-popover|Editing a saved window state"
  "settings|The settings window")

# png_size(FILE WIDTH HEIGHT): the size in the PNG's header (IHDR, bytes 16 to 23).
function(png_size file width height)
  file(READ ${file} header HEX OFFSET 16 LIMIT 8)
  string(SUBSTRING "${header}" 0 8 w)
  string(SUBSTRING "${header}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(${width} ${w} PARENT_SCOPE)
  set(${height} ${h} PARENT_SCOPE)
endfunction()

string(REGEX REPLACE "/+$" "" base "${PRODUCT_URL}")
set(base "${base}/screenshots/${VERSION}")
file(MAKE_DIRECTORY "${SCREENSHOTS_OUT}/${VERSION}")
set(entries "")
set(first TRUE)
foreach(entry ${screenshots})
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 caption)
  if(first)
    string(APPEND entries "    <screenshot type=\"default\">\n")
    set(first FALSE)
  else()
    string(APPEND entries "    <screenshot>\n")
  endif()
  string(APPEND entries "      <caption>${caption}</caption>\n")
  # The picture at twice the size is the source: software centres scale it down.
  set(image "${name}-2x.png")
  set(size "")
  set(png "${SCREENSHOTS_IN}/${image}")
  if(EXISTS "${png}")
    png_size("${png}" width height)
    set(size " width=\"${width}\" height=\"${height}\"")
    file(COPY_FILE "${png}" "${SCREENSHOTS_OUT}/${VERSION}/${image}" ONLY_IF_DIFFERENT)
  endif()
  string(APPEND entries "      <image type=\"source\"${size}>${base}/${image}</image>\n")
  string(APPEND entries "    </screenshot>\n")
endforeach()
string(REGEX REPLACE "\n$" "" PANEWARD_SCREENSHOTS "${entries}")

set(PROJECT_VERSION "${VERSION}")
set(PANEWARD_RELEASE_DATE "${RELEASE_DATE}")
set(PANEWARD_PRODUCT_URL "${PRODUCT_URL}")
set(PANEWARD_FEEDBACK_URL "${FEEDBACK_URL}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

# SPDX-License-Identifier: GPL-3.0-or-later
# Content scanning, the TrueType subsetter and the halvidor-pdf tool. FreeType, fontTools and the
# fonts of fonts-dejavu-core and fonts-liberation2 are the independent judges of the subsets.
find_package(Freetype REQUIRED)

halvidor_test(test_obsah SOURCES test_obsah.cc LIBS pdfsplit_vnitrek)
halvidor_test(test_ttf SOURCES test_ttf.cc test_ttf_systemova.cc
              LIBS ttfsubset_vnitrek podpora Freetype::Freetype)

# fontTools may live beside another Python than the first one on PATH.
set(HALVIDOR_FONTTOOLS_PYTHON "" CACHE STRING "Python interpreter that can import fontTools")
if(NOT HALVIDOR_FONTTOOLS_PYTHON)
    foreach(kandidat /usr/bin/python3 python3)
        execute_process(COMMAND ${kandidat} -c "import fontTools"
                        RESULT_VARIABLE vysledek OUTPUT_QUIET ERROR_QUIET)
        if(vysledek EQUAL 0)
            set(HALVIDOR_FONTTOOLS_PYTHON ${kandidat} CACHE STRING "" FORCE)
            break()
        endif()
    endforeach()
endif()
halvidor_test(test_halvidor_pdf SOURCES test_halvidor_pdf.cc LIBS ttfsubset podpora)
add_dependencies(test_halvidor_pdf halvidor-pdf)
target_compile_definitions(test_halvidor_pdf PRIVATE
    HALVIDOR_PDF="$<TARGET_FILE:halvidor-pdf>"
    FONTTOOLS_PYTHON="${HALVIDOR_FONTTOOLS_PYTHON}"
    OVER_PODMNOZINU="${CMAKE_CURRENT_SOURCE_DIR}/data/ttf/over_podmnozinu.py")

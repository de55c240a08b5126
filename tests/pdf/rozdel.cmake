# SPDX-License-Identifier: GPL-3.0-or-later
# Cutting summary PDFs and shrinking their fonts. Fixtures come from the souhrn-pdf generator at
# test time; qpdf --check, pdftoppm and FreeType judge the results.
find_package(Freetype REQUIRED)

halvidor_test(test_rozdel SOURCES test_rozdel.cc LIBS pdfsplit_vnitrek souhrn podpora)
halvidor_test(test_pracovnici SOURCES test_pracovnici.cc LIBS pdfsplit_vnitrek platforma)
halvidor_test(test_pisma SOURCES test_pisma.cc
              LIBS pdfsplit_vnitrek souhrn podpora qpdf::libqpdf Freetype::Freetype)
halvidor_test(test_rozdel_nastroj SOURCES test_rozdel_nastroj.cc LIBS souhrn podpora)
add_dependencies(test_rozdel_nastroj halvidor-pdf)
target_compile_definitions(test_rozdel_nastroj PRIVATE HALVIDOR_PDF="$<TARGET_FILE:halvidor-pdf>")

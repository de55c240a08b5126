# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz_rozdel: pdfRozdel on any bytes (poppler and qpdf themselves are not instrumented). Seeds in
# corpus/rozdel come from rozdel_seminka.sh: small summary PDFs with tiny embedded fonts.
add_executable(fuzz_rozdel fuzz_rozdel.cc)
target_link_libraries(fuzz_rozdel PRIVATE pdfsplit_vnitrek)
target_link_options(fuzz_rozdel PRIVATE -fsanitize=fuzzer)

# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz_rozdel: pdfRozdel on any bytes (poppler and qpdf themselves are not instrumented). Seeds in
# corpus/rozdel come from rozdel_seminka.sh: small summary PDFs with tiny embedded fonts.
halvidor_fuzz(fuzz_rozdel SOURCES fuzz_rozdel.cc LIBS pdfsplit_vnitrek)

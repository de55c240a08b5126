# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz_obsah (content-stream scanner) and fuzz_ttf (TrueType subsetter). Seeds in corpus/obsah and
# corpus/ttf come from ttf_seminka.py.
halvidor_fuzz(fuzz_obsah SOURCES fuzz_obsah.cc LIBS pdfsplit_vnitrek)
halvidor_fuzz(fuzz_ttf SOURCES fuzz_ttf.cc LIBS ttfsubset_vnitrek)

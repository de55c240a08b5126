# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz_obsah (content-stream scanner) and fuzz_ttf (TrueType subsetter). Seeds in corpus/obsah and
# corpus/ttf come from ttf_seminka.py.
add_executable(fuzz_obsah fuzz_obsah.cc)
target_link_libraries(fuzz_obsah PRIVATE pdfsplit_vnitrek)
target_link_options(fuzz_obsah PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_ttf fuzz_ttf.cc)
target_link_libraries(fuzz_ttf PRIVATE ttfsubset_vnitrek)
target_link_options(fuzz_ttf PRIVATE -fsanitize=fuzzer)

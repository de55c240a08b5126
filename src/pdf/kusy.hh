// SPDX-License-Identifier: GPL-3.0-or-later
// A shrunk font file deflated in pieces, so that the tables it carries over unchanged are
// compressed once per original file rather than once per invoice.
//
// Of a subset most bytes are tables copied whole from the original (hmtx, name, cmap, the
// hinting programs); only glyf, loca, head and the table directory change. Each run of copied
// tables and each run of changed ones is deflated on its own, from an empty window, and ends
// with a full flush, which leaves it byte-aligned and independent of what precedes it; so the
// pieces join into one valid zlib stream, closed by an empty final block and the Adler-32 of
// the whole. The result depends on nothing but the two files, whether or not a piece came from
// a cache.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdf {

// One run of a subset's bytes, in file order. `klic` names a run of tables copied unchanged
// from the original (their tags); empty for bytes that differ from invoice to invoice.
struct kusPodmnoziny {
    std::string_view bajty;
    std::string klic;
};

// The runs of `podmnozina`, a subset of the TrueType file `original`; one changed run holding
// the whole file when either is not a TrueType file the runs can be read from.
std::vector<kusPodmnoziny> kusyPodmnoziny(std::string_view original, std::string_view podmnozina);

// One run deflated raw at zlib's default level from an empty window, ended by a full flush.
std::string deflateKus(std::string_view bajty);

// The zlib stream of `cela` from its runs deflated by deflateKus, in order.
std::string slozZlib(const std::vector<const std::string*>& kusy, std::string_view cela);

}  // namespace pdf

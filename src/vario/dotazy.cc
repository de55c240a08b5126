// SPDX-License-Identifier: GPL-3.0-or-later
// The overviews shown after a company is chosen, each on a connection of its own.
#include "dotazy.hh"
#include "vario.hh"

namespace sql {

using namespace zaklad;

namespace {

// Runs each overview query on a connection opened just for it, and reports a failed open in the
// same error type as a failed query, so callers handle both alike.
std::expected<tabulka, selhaniDotazu> naVlastnimSpojeni(const vario& v, std::string_view databaze,
                                                        std::string_view sql,
                                                        const std::vector<parametr>& parametry) {
    auto db = v.otevri(databaze);
    if (!db) return std::unexpected(selhaniDotazu{db.error(), std::nullopt});
    return dotaz(*db, sql, parametry);
}

}  // namespace

std::expected<tabulka, selhaniDotazu> rokyFirmy(const vario& v, std::string_view databaze) {
    // sqlRoky has no placeholders, hence the empty parameter list.
    return naVlastnimSpojeni(v, databaze, sqlRoky, {});
}

std::expected<tabulka, selhaniDotazu> formulareKnih(const vario& v, std::string_view databaze,
                                                    const okamzik& od, const okamzik& do_) {
    // sqlKnihy needs the period bound as @od and @do.
    return naVlastnimSpojeni(v, databaze, sqlKnihy, parametryObdobi(od, do_));
}

}  // namespace sql

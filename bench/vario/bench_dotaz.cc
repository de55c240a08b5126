// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the item statement of a period through dotaz, the way a transfer does, and prints the
// number of rows. Usage: bench_dotaz SERVER USER DATABASE OD DO (password in BENCH_HESLO).
#include <cstdio>
#include <cstdlib>

#include "dotazy.hh"
#include "vario.hh"

using namespace zaklad;
using namespace sql;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "použití: bench_dotaz SERVER UŽIVATEL DATABÁZE OD DO\n");
        return 2;
    }
    const char* heslo = std::getenv("BENCH_HESLO");
    const vario v{argv[1], argv[2], heslo ? heslo : ""};
    auto db = v.otevri(argv[3]);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().zprava.c_str());
        return 1;
    }
    const auto cti = [](const char* t) {
        int r = 0, m = 0, d = 0;
        std::sscanf(t, "%d-%d-%d", &r, &m, &d);
        return pulnoc(r, m, d);
    };
    const auto t = dotaz(*db, sqlPolozky, parametryObdobi(cti(argv[4]), cti(argv[5])));
    if (!t) {
        std::fprintf(stderr, "%s\n", t.error().zprava.c_str());
        return 1;
    }
    std::printf("%zu\n", t->Radky().size());
}

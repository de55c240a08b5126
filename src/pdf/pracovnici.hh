// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed set of worker threads doing numbered pieces of work, taken back on the calling
// thread in order. Private to the PDF library and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pdf {

// How many workers to run for `praci` pieces of work: `pozadano` when given (not 0), else one
// per core this process may run on (platforma::jaderProcesu), but no more than fit into
// pametPracovniku when each takes `pametJednoho` bytes (each holds its own parsed copy of the
// document); never more than the pieces, never fewer than 1.
unsigned pocetPracovniku(std::size_t praci, unsigned pozadano = 0, std::uint64_t pametJednoho = 0);

// The memory the workers of one pass may take together, whatever the number of cores: an office
// PC of sixteen cores must not need more for a large summary PDF than one of two.
inline constexpr std::uint64_t pametPracovniku = std::uint64_t{350} << 20;

// Runs `pracuj(k, i)` once for every i in [0, n) on `pracovniku` threads; k (0 to
// pracovniku - 1) names the thread, so per-thread state indexed by k needs no lock.
// `prevezmi(i)` runs on the calling thread for i = 0, 1, … in order, each as soon as piece i
// is done; when it returns false nothing more is handed out and the call returns once the
// pieces under way are done. Piece i is handed out only after prevezmi(i - predstih) has
// returned, so `predstih` (at least 1) result slots used in turn (i % predstih) are enough.
// `priprav(k)`, when given, runs first on every thread k > 0; a thread whose preparation
// returns false or throws takes no work (thread 0 needs none, so the work always gets done).
// `uklid(k)`, when given, runs on thread k (every k, the calling thread for k = 0 when it does the
// work alone) once it takes no more work, so that what it built goes on threads side by side.
// An exception thrown by `pracuj` for piece i comes out of this call when piece i is due to be
// taken back, one thrown by `prevezmi` at once; either way every thread has ended first.
// With one worker, or when no thread can be started, everything runs on the calling thread.
void zpracujPoPoradi(std::size_t n, unsigned pracovniku, std::size_t predstih,
                     const std::function<void(unsigned k, std::size_t i)>& pracuj,
                     const std::function<bool(std::size_t i)>& prevezmi,
                     const std::function<bool(unsigned k)>& priprav = {},
                     const std::function<void(unsigned k)>& uklid = {});

}  // namespace pdf

// SPDX-License-Identifier: GPL-3.0-or-later
// Gathers the shared headers for convenience; code includes the one it needs.
#pragma once

#include "faktura.hh"
#include "hlasky.hh"
#include "kalendar.hh"
#include "selhani.hh"
#include "utf8.hh"
#include "verze.hh"

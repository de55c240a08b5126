// SPDX-License-Identifier: GPL-3.0-or-later
// The sample server in the test's own process, for the Linux tests that drive it through the
// real client: one generated data set per test process, and a server started on a free port
// over it for each test, with its own evidence log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "variosim.hh"

namespace test {

// Small, so that each test process generates it in a moment.
inline const variosim::zadaniDat zadani{.Firmy = 3, .Faktur = 120, .Polozek = 500, .Seed = 7};

// The generated folder (created on first use, removed when the process ends).
const std::filesystem::path& data();
// A fresh empty folder below the process's temporary folder.
std::filesystem::path novaSlozka(const std::string& jmeno);

class sBezicimServerem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Restarts the server with other settings (logins, faults); the log file stays the same.
    void spust(variosim::nastaveni n);
    std::vector<nlohmann::json> log() const;

    std::unique_ptr<variosim::server> server_;
    std::uint16_t port_ = 0;
    std::filesystem::path log_;
};

}  // namespace test

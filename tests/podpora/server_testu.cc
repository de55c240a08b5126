// SPDX-License-Identifier: GPL-3.0-or-later
#include "server_testu.hh"

#include <unistd.h>

#include "podpora.hh"

using namespace zaklad;

namespace test {
namespace {

// Keeps one temporary folder per test process, holding the generated data, the folders tests ask
// for and the server logs. The data is generated by the first call of data() and shared by the
// fixture's servers. SetUp starts a server through spust, which a test may call again with other
// settings, and log() parses what the server has written to log_ so far. The folder is removed
// after the last test.
std::filesystem::path koren() {
    static const std::filesystem::path k = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("variosim-test-" + std::to_string(::getpid()));
        // Process numbers come round again, so leftovers under the same name are cleared first.
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        return p;
    }();
    return k;
}

struct uklid : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(koren(), ec);
    }
};
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* registrace = ::testing::AddGlobalTestEnvironment(new uklid);

}  // namespace

const std::filesystem::path& data() {
    static const std::filesystem::path d = [] {
        auto p = koren() / "data";
        const auto r = variosim::generujData(p, zadani);
        // The exception leaves the static unset, so the next call generates again.
        if (!r) throw std::runtime_error(r.error().zprava);
        return p;
    }();
    return d;
}

std::filesystem::path novaSlozka(const std::string& jmeno) {
    auto p = koren() / jmeno;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

void sBezicimServerem::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    log_ = koren() / (std::string(info->test_suite_name()) + "." + info->name() + ".log");
    variosim::nastaveni n;
    n.Data = data();
    spust(n);
}

void sBezicimServerem::TearDown() {
    if (server_) server_->stop();
}

void sBezicimServerem::spust(variosim::nastaveni n) {
    if (server_) server_->stop();
    // Overwrites any log path from the caller; Data is not filled in, so a restarting test must
    // set it.
    n.Log = log_;
    server_ = std::make_unique<variosim::server>(std::move(n));
    const auto p = server_->start();
    ASSERT_TRUE(p) << p.error().zprava;
    port_ = *p;
}

std::vector<nlohmann::json> sBezicimServerem::log() const {
    std::vector<nlohmann::json> v;
    const std::string text = podpora::ctiSoubor(log_);
    for (std::size_t z = 0; z < text.size();) {
        // min turns npos into the text size, so a last line without a line feed is parsed too.
        const std::size_t k = std::min(text.find('\n', z), text.size());
        v.push_back(nlohmann::json::parse(text.substr(z, k - z)));
        z = k + 1;
    }
    return v;
}

}  // namespace test

// SPDX-License-Identifier: GPL-3.0-or-later
// The real window in this process on its own Xvfb display, against the sample server through
// the real ODBC client. The handlers are called directly and the widgets read back; message
// boxes and file dialogs go to a stand-in that records what was asked and answers.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "obrazovka.hh"
#include "okno_impl.hh"
#include "platforma.hh"
#include "podpora.hh"
#include "prevod_testu.hh"
#include "priciny.hh"
#include "server_testu.hh"

using namespace zaklad;
using namespace sql;
using namespace balik;
using namespace pdf;
using namespace prevod;
using namespace gui;

namespace fs = std::filesystem;

namespace {

// One message box request as the window asked for it. Whether an owner window was given is kept as
// a flag and not as a pointer, so a record can still be read after the test has destroyed its
// window.
struct zaznamZpravy {
    std::string titulek;
    std::string text;
    ikona i;
    bool sVlastnikem;
};

class nahradniDialogy final : public dialogy {
public:
    void zprava(wxWindow* vlastnik, const std::string& titulek, const std::string& text,
                ikona i) override {
        zpravy.push_back({titulek, text, i, vlastnik != nullptr});
        udalosti.push_back("zpráva " + titulek + (otazkaOtevrena ? " nad otázkou" : ""));
    }
    std::optional<std::vector<std::string>> souboryPdf(wxWindow*) override {
        ++dotazuNaPdf;
        auto r = odpovedPdf;
        return r;
    }
    std::optional<std::string> slozka(wxWindow*, const std::string& titulek,
                                      const std::string& koren) override {
        slozky.push_back({titulek, koren});
        return odpovedSlozka;
    }
    bool otazka(wxWindow* vlastnik, const std::string& titulek, const std::string& text) override {
        otazky.push_back({titulek, text, ikona::varovani, vlastnik != nullptr});
        if (!otazkaCeka) return odpovedAno;
        // As a modal box does: the window's queue runs until the question is answered or taken
        // away.
        otazkaOtevrena = true;
        while (otazkaOtevrena && !odpovezNaOtazku) {
            wxYield();
            wxTheApp->ProcessPendingEvents();
        }
        const bool vzata = !otazkaOtevrena;
        otazkaOtevrena = false;
        return vzata ? false : odpovedAno;
    }
    void zavriOtazku() override {
        if (otazkaOtevrena) udalosti.push_back("otázka zavřena");
        otazkaOtevrena = false;
    }

    std::vector<zaznamZpravy> zpravy;
    int dotazuNaPdf = 0;
    std::optional<std::vector<std::string>> odpovedPdf;
    std::vector<std::pair<std::string, std::string>> slozky;
    std::optional<std::string> odpovedSlozka;
    std::vector<zaznamZpravy> otazky;
    bool odpovedAno = false;
    // The question waits, as a modal box does, until odpovezNaOtazku or zavriOtazku.
    bool otazkaCeka = false;
    bool otazkaOtevrena = false;
    bool odpovezNaOtazku = false;
    std::vector<std::string> udalosti;  // boxes and questions taken away, in order
};

// The toolkit on this process's own display, once for all tests.
class toolkit : public ::testing::Environment {
public:
    void SetUp() override {
        // A test that looks at another screen runs this program again on a display of its own.
        const char* vlastni = std::getenv("HALVIDOR_TEST_DISPLEJ");
        setenv("DISPLAY", vlastni ? vlastni : test::displej().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        // A Czech desktop, as the users have (scripts/setup.sh generates the locale).
        setenv("LC_ALL", "cs_CZ.UTF-8", 1);
        wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char jmeno[] = "test_okno";
        static char* argv[] = {jmeno, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
        pouzijJazykSystemu();
    }
};
// The call has to run before the tests start, which the initialisation of a namespace variable
// gives. Googletest takes ownership of the environment and deletes it, so nothing here frees it.
[[maybe_unused]] const auto* registrace = ::testing::AddGlobalTestEnvironment(new toolkit);

// Stands in for one turn of the main loop: wxYield dispatches what waits in the toolkit, then the
// events posted by other threads are handled. It has to be called on the thread that set up the
// toolkit.
void pumpuj() {
    wxYield();
    wxTheApp->ProcessPendingEvents();
}

// Splits at CRLF and drops the ends of lines. A final CRLF adds no empty entry, so "a\r\nb\r\n"
// gives a and b; a last line without an end is kept, and so is an empty line in the middle. A lone
// \n does not split.
std::vector<std::string> radky(const std::string& text) {
    std::vector<std::string> v;
    std::size_t z = 0;
    while (z < text.size()) {
        auto k = text.find("\r\n", z);
        if (k == std::string::npos) {
            v.push_back(text.substr(z));
            break;
        }
        v.push_back(text.substr(z, k - z));
        z = k + 2;
    }
    return v;
}

// The text field of a date picker of the toolkit's generic kind (GTK), where the user types.
wxTextCtrl* poleData(wxDatePickerCtrl* d) {
    for (wxWindow* w : d->GetChildren())
        if (auto* c = dynamic_cast<wxComboCtrl*>(w)) return c->GetTextCtrl();
    return nullptr;
}

class sOknem : public test::sBezicimServerem {
protected:
    void SetUp() override {
        test::sBezicimServerem::SetUp();
        spustServer({});
        // Blanks, a semicolon and shell characters in the path: it must reach the file manager
        // as one argument.
        vystup_ = test::novaSlozka(std::string("výstup ") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                   "; $(false) 'a'");
    }
    void TearDown() override {
        if (o_) {
            // Tasks still under way post into a window that is gone; wait for them first.
            podpora::cekej([&] { return o_->p->bezicichUloh() == 0; }, std::chrono::seconds(60),
                           pumpuj);
            o_->p->odpoj();
            o_->mw->Destroy();
            pumpuj();
            wxTheApp->ProcessIdle();
            o_.reset();
        }
        test::sBezicimServerem::TearDown();
    }

    // The default logins and the test's own, all with an empty password so that loading at
    // start-up gets through.
    void spustServer(std::vector<variosim::porucha> poruchy) {
        variosim::nastaveni n;
        n.Data = test::data();
        n.Prihlaseni = variosim::vychoziPrihlaseni();
        // The third value says which databases the login may open. The tests expect this one to
        // open Data0001 and Data0002 but not Data0003, the next one to miss the first database,
        // and the one with the empty list to open none of the three.
        n.Prihlaseni.push_back({"okno", "", {"*", "-Data0003"}, true});
        n.Prihlaseni.push_back({"bezprvni", "", {"*", "-Data0001"}, true});
        n.Prihlaseni.push_back({"nikam", "", {}, true});
        n.Poruchy = std::move(poruchy);
        spust(std::move(n));
    }

    // Host and port are joined by a comma, as SQL Server clients write it. The port is that of the
    // server started in SetUp, so the text means something once the server runs.
    std::string server() const { return "127.0.0.1," + std::to_string(port_); }

    void otevri(vstupOkna v, bool start = true) {
        auto o = vytvorOkno(v, d_);
        ASSERT_TRUE(o) << o.error().zprava;
        o_ = std::move(*o);
        o_->mw->Show();
        if (start) zacni(*o_, v.server);
    }
    // Opens with a SQL login, whose empty password the window waits for, and presses Enter in
    // "Heslo" as the user would, which loads the companies.
    void otevriSeServerem(const std::string& uzivatel = "okno") {
        otevri({server(), uzivatel, {}, vystup_.string(), 7});
        enterV(o_->heslo);
    }
    void enterV(wxTextCtrl* pole) {
        wxCommandEvent e(wxEVT_TEXT_ENTER, pole->GetId());
        e.SetEventObject(pole);
        pole->GetEventHandler()->ProcessEvent(e);
    }

    bool cekej(const std::function<bool()>& p) {
        return podpora::cekej(p, std::chrono::seconds(60), pumpuj);
    }
    // Until no task runs and everything it posted has been handled.
    void dobehni() {
        ASSERT_TRUE(cekej([&] { return o_->p->bezicichUloh() == 0; }));
        for (int i = 0; i < 5; ++i) pumpuj();
    }

    std::string logBox() const { return utf8(o_->log->GetValue()); }
    std::vector<std::string> polozky() const {
        std::vector<std::string> v;
        for (unsigned i = 0; i < o_->firma->GetCount(); ++i)
            v.push_back(utf8(o_->firma->GetString(i)));
        return v;
    }
    // The entries the list should show: names as the server gives them, access as expected.
    std::vector<std::string> ocekavanePolozky(const std::string& uzivatel,
                                              const std::vector<bool>& pristup) const {
        const auto f = vario{server(), uzivatel, ""}.firmy();
        EXPECT_TRUE(f) << f.error().zprava;
        std::vector<std::string> v;
        if (!f) return v;
        EXPECT_EQ(f->size(), pristup.size());
        for (std::size_t i = 0; i < f->size() && i < pristup.size(); ++i)
            v.push_back(fmt::format("Data000{}   {}{}", i + 1, (*f)[i].Nazev,
                                    pristup[i] ? "" : "   (bez přístupu)"));
        return v;
    }
    int prikazuDruhu(const std::string& druh) const {
        int n = 0;
        for (const auto& z : test::sBezicimServerem::log())
            if (z.value("udalost", "") == "prikaz" && z.value("druh", "") == druh) ++n;
        return n;
    }
    void nastavObdobi(int r1, int m1, int d1, int r2, int m2, int d2) {
        o_->od->SetValue(wxDateTime(d1, static_cast<wxDateTime::Month>(m1 - 1), r1));
        o_->do_->SetValue(wxDateTime(d2, static_cast<wxDateTime::Month>(m2 - 1), r2));
    }

    // Declared before o_, so it is destroyed after it: the window was created with these dialogs
    // and must not outlive them.
    nahradniDialogy d_;
    // Null when no window is open, either before otevri or after a test has closed its own.
    std::unique_ptr<okno> o_;
    fs::path vystup_;
};

}  // namespace

TEST_F(sOknem, vzhledPoVytvoreni) {
    otevri({"", "", {"a.pdf", "b.pdf"}, "  /nekam/jinam ", 7}, false);
    const okno& o = *o_;
    EXPECT_EQ(utf8(o.mw->GetTitle()), "Halvidor v0.2.0");
    // The smallest size is what the layout needs, and never below 760 × 640; the first one is
    // 900 × 820 as far as the display allows (this display is 1280 × 1024).
    for (int i = 0; i < 5; ++i) pumpuj();
    const wxSize potreba = o.mw->ClientToWindowSize(o.mw->GetSizer()->GetMinSize());
    const wxSize nejmensi = o.mw->GetMinSize();
    EXPECT_GE(nejmensi.x, std::max(potreba.x, o.mw->FromDIP(760)));
    EXPECT_GE(nejmensi.y, std::max(potreba.y, o.mw->FromDIP(640)));
    const wxRect plocha = wxDisplay(o.mw).GetClientArea();
    EXPECT_EQ(o.mw->GetSize(),
              wxSize(std::max(nejmensi.x, std::min(o.mw->FromDIP(900), plocha.width)),
                     std::max(nejmensi.y, std::min(o.mw->FromDIP(820), plocha.height))));

    struct text {
        const char* nazev;
        wxString skutecny;
        std::string ocekavany;
    };
    const text texty[] = {
        {"pdf", o.pdf->GetValue(), "a.pdf; b.pdf"},
        {"výstup beze změny", o.vystup->GetValue(), "  /nekam/jinam "},
        {"server", o.server->GetValue(), ""},
        {"heslo", o.heslo->GetValue(), ""},
        {"roky", o.roky->GetValue(), "Vydané faktury podle let se ukážou po výběru firmy."},
        {"nápověda", o.napovedaPdf->GetLabel(),
         "Ve Variu: Vydané doklady → stejné období → Tisk → formulář → Všechny zobrazené záznamy "
         "→ Uložit do souboru (PDF)."},
        {"nacist", o.nacist->GetLabelText(), "Načíst firmy"},
        {"vytvorit", o.vytvorit->GetLabelText(), "  Vytvořit balíky pro portál  "},
        {"otevrit", o.otevrit->GetLabelText(), "Otevřít složku"},
        {"stav 0", o.stav->GetStatusText(0), "Halvidor · https://halvidor.cz"},
        {"stav 1", o.stav->GetStatusText(1), "Připraveno"},
        {"stav 2", o.stav->GetStatusText(2), "v0.2.0"},
        {"tip serveru", o.server->GetToolTipText(),
         "Najde se z Vario.ini. Jinak např. SERVER\\SQLVARIO nebo SERVER,1433"},
        {"tip hesla", o.heslo->GetToolTipText(), "Jen pro SQL účet. Nikam se neukládá."},
        {"tip výstupu", o.vystup->GetToolTipText(), "Vznikne v ní podsložka RRRRMMDD_HHMM_export"},
        {"tip loga", o.logo->GetToolTipText(), "Halvidor · https://halvidor.cz"},
        {"nápověda účtu", o.uzivatel->GetHint(), "prázdné = účet Windows (doporučeno)"},
        {"nápověda PDF", o.pdf->GetHint(),
         "souhrnné PDF faktur z Varia nebo složka s PDF (lze přetáhnout myší do okna)"},
    };
    for (const auto& t : texty) {
        SCOPED_TRACE(t.nazev);
        EXPECT_EQ(utf8(t.skutecny), t.ocekavany);
    }
    EXPECT_TRUE(o.log->GetValue().empty());
    EXPECT_FALSE(o.otevrit->IsEnabled());
    EXPECT_TRUE(o.vytvorit->IsEnabled());
    EXPECT_TRUE(o.heslo->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(o.stav->GetFieldsCount(), 3);
    EXPECT_EQ(o.stav->GetStatusWidth(0), o.mw->FromDIP(260));
    // The status text takes the room the other two leave, no less than 420.
    EXPECT_EQ(o.stav->GetStatusWidth(1), -1);
    wxRect poleStavu;
    ASSERT_TRUE(o.stav->GetFieldRect(1, poleStavu));
    EXPECT_GE(poleStavu.width, o.mw->FromDIP(420));
    EXPECT_TRUE(o.chybaData->GetLabel().empty());
    // Where the font is larger than the one the widths were made for, the version still fits.
    EXPECT_GE(o.stav->GetStatusWidth(2), o.mw->FromDIP(60));

    EXPECT_TRUE(o.vytvorit->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD);
    EXPECT_EQ(o.vytvorit->GetFont().GetPointSize(), 9);
    EXPECT_EQ(o.log->GetFont().GetPointSize(), 9);
    EXPECT_TRUE(o.log->GetFont().IsFixedWidth());
    EXPECT_TRUE(o.roky->GetFont().IsFixedWidth());
    EXPECT_TRUE(o.log->HasFlag(wxTE_READONLY) && o.log->HasFlag(wxTE_MULTILINE));
    EXPECT_EQ(o.roky->GetMinSize().y, o.mw->FromDIP(84));
    EXPECT_EQ(o.roky->GetMaxSize().y, o.mw->FromDIP(110));
    EXPECT_EQ(o.logo->GetMinSize(), o.mw->FromDIP(wxSize(120, 60)));
    EXPECT_TRUE(o.logo->GetBitmap().IsOk());
    EXPECT_EQ(o.napovedaPdf->GetForegroundColour(), wxColour(110, 107, 104));

    // The fields fill their rows: the buttons beside them end at the right of their group box.
    o.mw->Layout();
    pumpuj();
    for (wxTextCtrl* pole : {o.server, o.pdf, o.vystup}) {
        wxWindow* skupina = pole->GetParent();
        int vpravo = 0;
        for (wxWindow* w : skupina->GetChildren())
            if (dynamic_cast<wxButton*>(w)) vpravo = std::max(vpravo, w->GetRect().GetRight());
        SCOPED_TRACE(utf8(pole->GetValue()));
        EXPECT_GT(vpravo, skupina->GetClientSize().x - o.mw->FromDIP(20));
    }

    // The heading and the two other grey labels, found by their texts; every label is shown
    // whole.
    int sedych = 0;
    bool nadpis = false;
    std::function<void(wxWindow*)> projdi = [&](wxWindow* w) {
        if (auto* s = dynamic_cast<wxStaticText*>(w)) {
            EXPECT_GE(s->GetSize().x, s->GetBestSize().x) << utf8(s->GetLabel());
            if (s->GetForegroundColour() == wxColour(110, 107, 104)) ++sedych;
            if (utf8(s->GetLabel()) == "Převod historie faktur z IS VARIO do Lumora")
                nadpis = s->GetFont().GetPointSize() == 13 &&
                         s->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD;
        }
        for (wxWindow* d : w->GetChildren()) projdi(d);
    };
    projdi(o.mw);
    EXPECT_EQ(sedych, 3);
    EXPECT_TRUE(nadpis);

    // Without an output folder on the command line the field shows the default one.
    auto vytvorene = vytvorOkno({"", "", {}, "", 7}, d_);
    ASSERT_TRUE(vytvorene) << vytvorene.error().zprava;
    const std::unique_ptr<okno> bezVystupu = std::move(*vytvorene);
    EXPECT_EQ(utf8(bezVystupu->vystup->GetValue()), vychoziVystup());
    EXPECT_TRUE(bezVystupu->pdf->GetValue().empty());
    bezVystupu->p->odpoj();
    bezVystupu->mw->Destroy();
    pumpuj();
}

TEST_F(sOknem, startSeServeremNacteFirmyAPrehled) {
    otevri({server(), "okno", {}, vystup_.string(), 7});
    // A SQL login without a password would only fail: nothing connects until the user has had
    // the chance to type it.
    EXPECT_EQ(o_->stavText(), "Zadejte heslo účtu okno a stiskněte Enter (nebo Načíst firmy)");
    EXPECT_FALSE(o_->bezi);
    for (int i = 0; i < 5; ++i) pumpuj();
    EXPECT_TRUE(test::sBezicimServerem::log().empty());
    EXPECT_FALSE(wxIsBusy());

    // Enter in "Heslo" loads at once, before the loop has run again, under the busy pointer.
    enterV(o_->heslo);
    EXPECT_EQ(o_->stavText(), "Připojuji se k " + server() + "…");
    EXPECT_TRUE(wxIsBusy());
    EXPECT_TRUE(o_->bezi);
    EXPECT_FALSE(o_->nacist->IsEnabled());
    EXPECT_FALSE(o_->vytvorit->IsEnabled());

    // The window's icon: the seven pictures of the icon group.
    EXPECT_EQ(o_->mw->GetIcons().GetIconCount(), 7u);
    EXPECT_TRUE(o_->mw->GetIcons().GetIcon(wxSize(256, 256), wxIconBundle::FALLBACK_NONE).IsOk());
    EXPECT_TRUE(o_->mw->GetIcons().GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).IsOk());

    const platforma::casTed ted = platforma::ted();
    EXPECT_EQ(o_->od->GetValue().GetYear(), ted.rok - 1);
    EXPECT_EQ(o_->od->GetValue().GetMonth(), wxDateTime::Jan);
    EXPECT_EQ(o_->od->GetValue().GetDay(), 1);
    EXPECT_EQ(o_->do_->GetValue().GetYear(), ted.rok);
    EXPECT_EQ(o_->do_->GetValue().GetDay(), ted.den);
    // In the Czech short form of the desktop's locale, not the American month first.
    ASSERT_NE(poleData(o_->od), nullptr);
    EXPECT_EQ(utf8(poleData(o_->od)->GetValue()), fmt::format("1.1.{}", ted.rok - 1));
    EXPECT_EQ(utf8(poleData(o_->do_)->GetValue()),
              fmt::format("{}.{}.{}", ted.den, ted.mesic, ted.rok));

    ASSERT_TRUE(cekej([&] { return o_->stavText() == "Firem: 3"; }));
    EXPECT_FALSE(o_->bezi);
    EXPECT_TRUE(o_->nacist->IsEnabled());
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
    EXPECT_EQ(polozky(), ocekavanePolozky("okno", {true, true, false}));
    EXPECT_EQ(o_->firma->GetSelection(), 0);
    EXPECT_EQ(o_->db(), "Data0001");

    ASSERT_TRUE(cekej([&] { return utf8(o_->roky->GetValue()).starts_with("Rok "); }));
    dobehni();
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(logBox(), "Halvidor v0.2.0 · Halvidor · https://halvidor.cz\r\n");

    // The overview against the sample data read straight from its files.
    const std::string roky = utf8(o_->roky->GetValue());
    EXPECT_TRUE(roky.starts_with("Rok    Faktur   Čísla\r\n")) << roky;
    for (int rok = 2022; rok <= 2025; ++rok) {
        const auto s = variosim::spoctiObdobi(
            test::data(), "Data0001", fmt::format("{}-01-01", rok), fmt::format("{}-12-31", rok));
        ASSERT_TRUE(s) << s.error().zprava;
        ASSERT_FALSE(s->Cisla.empty());
        const auto [mn, mx] = std::minmax_element(s->Cisla.begin(), s->Cisla.end());
        EXPECT_NE(
            roky.find(fmt::format("{:<6} {:>6}   {} – {}\r\n", rok, s->Cisla.size(), *mn, *mx)),
            std::string::npos)
            << rok << "\n"
            << roky;
    }
    // The label wraps the hint to its width; unwrapped it is the hint again.
    std::string napoveda = utf8(o_->napovedaPdf->GetLabel());
    std::replace(napoveda.begin(), napoveda.end(), '\n', ' ');
    EXPECT_EQ(napoveda, o_->napoveda);
    EXPECT_TRUE(
        napoveda.starts_with("Ve Variu: Vydané doklady → stejné období → Tisk → formulář ("))
        << napoveda;
    EXPECT_NE(napoveda.find(": výchozí formulář nenastaven"), std::string::npos) << napoveda;
    EXPECT_EQ(prikazuDruhu("roky"), 1);
    EXPECT_EQ(prikazuDruhu("knihy"), 1);
    EXPECT_TRUE(d_.zpravy.empty());
}

TEST_F(sOknem, startBezServeru) {
    // Vario.ini in a program folder named by ProgramFiles points to a data folder "C:/data",
    // which on this system is a relative path, below the current folder.
    const fs::path koren = test::novaSlozka("varioini");
    fs::create_directories(koren / "Program Files" / "Vario");
    fs::create_directories(koren / "C:" / "data");
    podpora::zapisSoubor(koren / "Program Files" / "Vario" / "Vario.ini",
                         "[Cesty]\r\nData=\"C:/data\\\"\r\n");
    podpora::zapisSoubor(koren / "C:" / "data" / "Vario.ini",
                         "[SQL]\r\nServer = " + server() + "\r\n");
    const fs::path predtim = fs::current_path();
    const std::string ini =
        (koren / "Program Files" / "Vario" / "Vario.ini").lexically_normal().string();

    struct pripad {
        const char* nazev;
        const char* programFiles;
        std::string serverArg;
        std::string serverPole;
        std::string log;
        std::string stav;
        std::vector<std::string> zpravy;
    };
    const pripad pripady[] = {
        {"nalezen",
         "Program Files",
         "",
         server(),
         "Halvidor v0.2.0 · Halvidor · https://halvidor.cz\r\nSQL server: " + server() + " (z " +
             ini + ")\r\n",
         stavCekaNaHeslo("okno"),
         {}},
        {"nenalezen",
         "Nic",
         "",
         "",
         "Halvidor v0.2.0 · Halvidor · https://halvidor.cz\r\nSQL server se nenašel ve Vario.ini "
         "– zadejte ho a klikněte Načíst firmy.\r\n",
         "Připraveno",
         {}},
        {"jen mezery a nenalezen",
         "Nic",
         "   ",
         "   ",
         "Halvidor v0.2.0 · Halvidor · https://halvidor.cz\r\nSQL server se nenašel ve Vario.ini "
         "– zadejte ho a klikněte Načíst firmy.\r\n",
         "Připraveno",
         {"SQL server|Zadejte SQL server Varia."}},
        {"zadán: nehledá se",
         "Program Files",
         server(),
         server(),
         "Halvidor v0.2.0 · Halvidor · https://halvidor.cz\r\n",
         stavCekaNaHeslo("okno"),
         {}},
    };
    fs::current_path(koren);
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        setenv("ProgramW6432", (koren / p.programFiles).c_str(), 1);
        unsetenv("ProgramFiles");
        unsetenv("ProgramFiles(x86)");
        d_.zpravy.clear();
        otevri({p.serverArg, "okno", {}, vystup_.string(), 7});
        dobehni();
        EXPECT_EQ(utf8(o_->server->GetValue()), p.serverPole);
        EXPECT_EQ(logBox(), p.log);
        EXPECT_EQ(o_->stavText(), p.stav);
        std::vector<std::string> zpravy;
        for (const auto& z : d_.zpravy) zpravy.push_back(z.titulek + "|" + z.text);
        EXPECT_EQ(zpravy, p.zpravy);
        EXPECT_TRUE(o_->nacist->IsEnabled());
        o_->p->odpoj();
        o_->mw->Destroy();
        pumpuj();
        o_.reset();
    }
    fs::current_path(predtim);
    unsetenv("ProgramW6432");
}

// The Windows account needs no password: the window loads at start as it always did. The sample
// server knows no Windows accounts, so the loading fails, and says so.
TEST_F(sOknem, ucetWindowsNacitaHnedPoStartu) {
    otevri({server(), "", {}, vystup_.string(), 7});
    EXPECT_EQ(o_->stavText(), "Připojuji se k " + server() + "…");
    EXPECT_TRUE(o_->bezi);
    EXPECT_TRUE(wxIsBusy());
    dobehni();
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(o_->stavText(), "Připojení se nepovedlo");
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Připojení k SQL");
    EXPECT_TRUE(logBox().find("\r\nCHYBA: k SQL serveru se nelze připojit: ") != std::string::npos)
        << logBox();
}

TEST_F(sOknem, vyberFirmyPoNacteni) {
    struct pripad {
        const char* uzivatel;
        std::vector<bool> pristup;
        int vybrana;
        int dotazuNaRoky;
    };
    // The first company the login can open is preselected: index 1 when the first is closed to it,
    // -1 when all are. Without a selection no overview is asked for.
    const pripad pripady[] = {
        {"bezprvni", {false, true, true}, 1, 1},
        {"nikam", {false, false, false}, -1, 0},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.uzivatel);
        // The server keeps running through both cases and its log goes on growing, so the queries
        // of one case are counted as a difference.
        const int predtim = prikazuDruhu("roky");
        otevriSeServerem(p.uzivatel);
        dobehni();
        EXPECT_EQ(o_->stavText(), "Firem: 3");
        EXPECT_EQ(polozky(), ocekavanePolozky(p.uzivatel, p.pristup));
        EXPECT_EQ(o_->firma->GetSelection(), p.vybrana);
        EXPECT_EQ(prikazuDruhu("roky") - predtim, p.dotazuNaRoky);
        if (p.vybrana < 0) {
            o_->spust();
            ASSERT_EQ(d_.zpravy.size(), 1u);
            EXPECT_EQ(d_.zpravy[0].titulek, "Firma");
            EXPECT_EQ(d_.zpravy[0].text, "Nejdřív načtěte a vyberte firmu.");
            EXPECT_EQ(d_.zpravy[0].i, ikona::varovani);
            EXPECT_TRUE(d_.zpravy[0].sVlastnikem);
            EXPECT_FALSE(o_->bezi);
            d_.zpravy.clear();
        }
        o_->p->odpoj();
        o_->mw->Destroy();
        pumpuj();
        o_.reset();
    }
}

TEST_F(sOknem, znovuNacteniPonechaVyberBezDotazu) {
    otevriSeServerem();
    dobehni();
    ASSERT_EQ(o_->firma->GetSelection(), 0);
    ASSERT_EQ(prikazuDruhu("roky"), 1);
    o_->nactiFirmy();
    EXPECT_EQ(o_->stavText(), "Připojuji se k " + server() + "…");
    dobehni();
    EXPECT_EQ(o_->stavText(), "Firem: 3");
    EXPECT_EQ(o_->firma->GetSelection(), 0);
    EXPECT_EQ(prikazuDruhu("roky"), 1);
    EXPECT_EQ(prikazuDruhu("registr"), 2);

    // A choice of the user starts the overview; one the login may not open says why.
    o_->firma->SetSelection(2);
    const std::string napoveda = utf8(o_->napovedaPdf->GetLabel());
    wxCommandEvent e(wxEVT_CHOICE, o_->firma->GetId());
    e.SetInt(2);
    e.SetEventObject(o_->firma);
    o_->firma->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(utf8(o_->roky->GetValue()), "Načítám…");
    dobehni();
    // Said as it is, not in the driver's words of a refused login: the login itself is good.
    EXPECT_EQ(utf8(o_->roky->GetValue()),
              "Účet nemá do databáze Data0003 přístup, takže její faktury nejde číst ani "
              "převést. Přístup přidělí správce SQL serveru.");
    EXPECT_EQ(utf8(o_->napovedaPdf->GetLabel()), napoveda);
}

TEST_F(sOknem, chybyNacteni) {
    otevri({"", "okno", {}, vystup_.string(), 7}, false);
    // A blank server field.
    o_->server->SetValue("  \t ");
    o_->nactiFirmy();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "SQL server");
    EXPECT_EQ(d_.zpravy[0].text, "Zadejte SQL server Varia.");
    EXPECT_EQ(d_.zpravy[0].i, ikona::varovani);
    EXPECT_EQ(o_->stavText(), "Připraveno");
    EXPECT_TRUE(o_->nacist->IsEnabled());
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
    d_.zpravy.clear();

    // A good loading, then one that fails: the old list stays usable.
    o_->server->SetValue(wx(" " + server() + " "));
    o_->nactiFirmy();
    dobehni();
    ASSERT_EQ(o_->stavText(), "Firem: 3");
    const auto predtim = polozky();
    server_->nastavPoruchy(
        {{.Druh = variosim::druhPoruchy::odmitnutiPrihlaseni, .Prikaz = "okno"}});
    o_->nactiFirmy();
    dobehni();
    EXPECT_EQ(o_->stavText(), "Připojení se nepovedlo");
    ASSERT_EQ(d_.zpravy.size(), 1u);
    const auto& z = d_.zpravy[0];
    EXPECT_EQ(z.titulek, "Připojení k SQL");
    EXPECT_EQ(z.i, ikona::chyba);
    // A refused login: the server was reached, so the help about reaching it is left out.
    const std::string zacatek = "K SQL serveru se nelze připojit:\n";
    ASSERT_TRUE(z.text.starts_with(zacatek)) << z.text;
    const std::string pricina = z.text.substr(zacatek.size());
    EXPECT_TRUE(pricina.starts_with("SQL server odmítl přihlášení – zkontrolujte účet a heslo ("))
        << pricina;
    EXPECT_NE(pricina.find("Login failed for user 'okno'"), std::string::npos) << pricina;
    EXPECT_EQ(z.text.find("Zkoušeno TCP/IP"), std::string::npos) << z.text;
    EXPECT_EQ(logBox(), "CHYBA: k SQL serveru se nelze připojit: " + pricina + "\r\n");
    EXPECT_EQ(polozky(), predtim);
    EXPECT_EQ(o_->firma->GetSelection(), 0);
    EXPECT_EQ(o_->db(), "Data0001");
    EXPECT_EQ(o_->firmy.size(), 3u);
    EXPECT_TRUE(o_->nacist->IsEnabled());
    EXPECT_FALSE(o_->bezi);
    // The password never reaches the log or a message.
    EXPECT_EQ(o_->v().Server, server());

    // Loading again once the server lets the login in: the old error leaves the log, what
    // else the log holds stays.
    o_->pis("jiná řádka");
    server_->nastavPoruchy({});
    d_.zpravy.clear();
    o_->nactiFirmy();
    dobehni();
    EXPECT_EQ(o_->stavText(), "Firem: 3");
    EXPECT_TRUE(d_.zpravy.empty());
    EXPECT_EQ(logBox(), "jiná řádka\r\n");
}

// A server that cannot be reached gets the help about reaching it, and its cause in Czech.
TEST_F(sOknem, nedostupnyServerDostaneRaduJakSePripojit) {
    otevri({"127.0.0.1,1", "", {}, vystup_.string(), 7});
    dobehni();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    const auto& z = d_.zpravy[0];
    EXPECT_EQ(z.titulek, "Připojení k SQL");
    EXPECT_TRUE(
        z.text.starts_with("K SQL serveru se nelze připojit:\nSQL server se nenašel nebo "
                           "nepřijímá spojení ("))
        << z.text;
    EXPECT_TRUE(z.text.ends_with(
        ")\n\nZkoušeno TCP/IP, pojmenované kanály i sdílená paměť. U vzdáleného serveru ověřte "
        "službu SQL Server Browser, nebo zadejte port (SERVER,1433)."))
        << z.text;
}

TEST_F(sOknem, kontrolyPredPrevodem) {
    otevriSeServerem();
    dobehni();
    const int faktur = prikazuDruhu("faktury");
    nastavObdobi(2024, 3, 5, 2024, 3, 4);
    o_->spust();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Období");
    EXPECT_EQ(d_.zpravy[0].text, "Datum Do je dřív než Od.");
    EXPECT_EQ(d_.zpravy[0].i, ikona::varovani);
    EXPECT_FALSE(o_->bezi);
    EXPECT_EQ(o_->stavText(), "Firem: 3");

    // The same day is a period of one day; the time of day of the pickers does not count.
    d_.zpravy.clear();
    // Compared with their times, 23:59 would be later than 0:01 on the same day and the period
    // would be refused as reversed.
    o_->od->SetValue(wxDateTime(5, wxDateTime::Mar, 2024, 23, 59));
    o_->do_->SetValue(wxDateTime(5, wxDateTime::Mar, 2024, 0, 1));
    o_->spust();
    EXPECT_TRUE(o_->bezi);
    dobehni();
    EXPECT_EQ(prikazuDruhu("faktury"), faktur + 1);
    for (const auto& z : test::sBezicimServerem::log()) {
        if (z.value("druh", "") == "faktury") {
            // The second parameter is the day after the chosen end, so a period of just 5 March is
            // sent as 20240305 and 20240306 and takes in the whole last day.
            EXPECT_EQ(z["parametry"], nlohmann::json({"20240305", "20240306"}));
        }
    }
}

TEST_F(sOknem, uspesnyPrevod) {
    otevriSeServerem();
    dobehni();
    // Lines the user never saw in a run stay out of it: the log box is cleared at the start.
    o_->pis("stará řádka");
    pumpuj();
    nastavObdobi(2023, 1, 1, 2024, 12, 31);
    o_->pdf->SetValue(wx("  a.pdf ;; b.pdf ;"));
    const fs::path xdg = test::novaSlozka("xdg");
    podpora::zapisSoubor(xdg / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                               (xdg / "argumenty").string() + "\"\n");
    fs::permissions(xdg / "xdg-open", fs::perms::owner_all);
    const std::string cesta = std::getenv("PATH");
    setenv("PATH", (xdg.string() + ":" + cesta).c_str(), 1);

    o_->spust();
    EXPECT_EQ(o_->stavText(), "Pracuji…");
    EXPECT_TRUE(o_->log->GetValue().empty());
    EXPECT_FALSE(o_->otevrit->IsEnabled());
    // While it runs: a second click and a loading do nothing, and what the user changes does
    // not reach the running transfer.
    o_->spust();
    o_->nactiFirmy();
    EXPECT_TRUE(d_.zpravy.empty());
    o_->pdf->SetValue("c.pdf");
    o_->vystup->SetValue("/jinam");
    o_->firma->SetSelection(1);
    ASSERT_TRUE(cekej([&] { return !o_->bezi; }));
    dobehni();

    EXPECT_EQ(prikazuDruhu("faktury"), 1);
    EXPECT_EQ(prikazuDruhu("registr"), 1);
    const auto s = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(s) << s.error().zprava;
    // Both named PDFs were missing: the packages are whole, but without a single original.
    ASSERT_EQ(d_.zpravy.size(), 1u);
    const auto& z = d_.zpravy[0];
    EXPECT_EQ(z.titulek, "Hotovo s upozorněním");
    EXPECT_EQ(z.i, ikona::varovani);
    ASSERT_FALSE(o_->slozka.empty());
    EXPECT_EQ(fs::path(o_->slozka).parent_path(), vystup_);
    EXPECT_EQ(
        z.text,
        fmt::format("Faktur {0}, součet {1} Kč.\n\nPDF přiřazeno 0 faktur, bez PDF {0}, "
                    "nenalezená PDF 2.\nFaktury bez PDF převezme portál bez originálu. Jejich "
                    "seznam (do portálu se nenahrává):\n{2}/faktury-bez-pdf.csv\n\nBalíky "
                    "jsou ve složce:\n{2}\n\nV portálu: Nastavení → Záloha a export → "
                    "Převzít faktury – nahrát v pořadí podle čísla.",
                    s->Cisla.size(), cz(s->Soucet), o_->slozka));
    EXPECT_EQ(o_->stavText(), fmt::format("Hotovo s upozorněním – {0} faktur, {1} Kč, bez PDF {0}",
                                          s->Cisla.size(), cz(s->Soucet)));
    EXPECT_TRUE(o_->otevrit->IsEnabled());
    EXPECT_TRUE(o_->vytvorit->IsEnabled());

    // The log holds this run's lines of the driver, exactly those of the protocol.
    const auto lines = radky(logBox());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Čtu faktury 1. 1. 2023 – 31. 12. 2024 z Data0001…") << logBox();
    EXPECT_TRUE(lines[1].starts_with(
        fmt::format("Faktur {}, položek {}, odběratelů ", s->Cisla.size(), s->Polozek)))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(fmt::format(", součet Celkem {} Kč", cz(s->Soucet))))
        << lines[1];
    EXPECT_EQ(lines[2], "PDF nenalezeno: a.pdf");
    EXPECT_EQ(lines[3], "PDF nenalezeno: b.pdf");
    EXPECT_EQ(lines.back(), "Součet pro kontrolu s Variem: " + cz(s->Soucet) + " Kč");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Hotovo – složka " + o_->slozka + ":"),
              lines.end());
    EXPECT_EQ(logBox().find("stará řádka"), std::string::npos);
    const std::string protokol = podpora::ctiSoubor(fs::path(o_->slozka) / "protokol.txt");
    ASSERT_TRUE(protokol.starts_with("\xEF\xBB\xBF")) << protokol;
    const auto pr = radky(protokol.substr(3));
    ASSERT_GE(pr.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(pr.begin() + 4, pr.end()), lines);
    EXPECT_TRUE(pr[2].starts_with("Počítač: ") && pr[2].ends_with(" · databáze Data0001")) << pr[2];

    // "Otevřít složku" hands the folder to the file manager as its one argument.
    wxCommandEvent klik(wxEVT_BUTTON, o_->otevrit->GetId());
    klik.SetEventObject(o_->otevrit);
    o_->otevrit->GetEventHandler()->ProcessEvent(klik);
    EXPECT_TRUE(cekej([&] { return fs::exists(xdg / "argumenty"); }));
    setenv("PATH", cesta.c_str(), 1);
    EXPECT_TRUE(cekej([&] {
        return podpora::ctiSoubor(xdg / "argumenty") == "1\n" + o_->slozka + "\n";
    })) << podpora::ctiSoubor(xdg / "argumenty");

    // A later run that fails keeps the folder but leaves the button disabled.
    const std::string slozka = o_->slozka;
    d_.zpravy.clear();
    o_->pdf->SetValue("");
    nastavObdobi(2030, 1, 1, 2030, 1, 1);
    o_->spust();
    dobehni();
    EXPECT_EQ(o_->stavText(), "Chyba");
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Převod se nepovedl");
    EXPECT_EQ(d_.zpravy[0].text, "v zadaném období nejsou žádné vydané faktury");
    EXPECT_EQ(d_.zpravy[0].i, ikona::chyba);
    EXPECT_TRUE(logBox().ends_with("\r\nCHYBA: v zadaném období nejsou žádné vydané faktury\r\n"))
        << logBox();
    EXPECT_EQ(radky(logBox()).front(), "Čtu faktury 1. 1. 2030 – 1. 1. 2030 z Data0002…");
    EXPECT_FALSE(o_->otevrit->IsEnabled());
    EXPECT_EQ(o_->slozka, slozka);
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
}

TEST_F(sOknem, firmaBezPristupuSelzeVOvladaci) {
    otevriSeServerem("bezprvni");
    dobehni();
    // The entry without access can still be started; the driver then fails to open it.
    o_->firma->SetSelection(0);
    nastavObdobi(2024, 1, 1, 2024, 1, 31);
    o_->spust();
    dobehni();
    EXPECT_EQ(o_->stavText(), "Chyba");
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_TRUE(d_.zpravy[0].text.starts_with("databázi Data0001 nelze otevřít: "))
        << d_.zpravy[0].text;
    EXPECT_TRUE(fs::is_empty(vystup_));
}

TEST_F(sOknem, dialogyAUpusteni) {
    otevri({"", "", {}, "  /slozka s mezerami ", 7}, false);
    d_.odpovedPdf = std::vector<std::string>{"/a/x.pdf", "/b/y.pdf"};
    d_.odpovedSlozka = "/zvolena";
    o_->pdf->SetValue("puvodni");
    o_->vyberPdf();
    EXPECT_EQ(utf8(o_->pdf->GetValue()), "/a/x.pdf; /b/y.pdf");
    o_->vyberSlozkuPdf();
    EXPECT_EQ(utf8(o_->pdf->GetValue()), "/zvolena");
    o_->vyberVystup();
    EXPECT_EQ(utf8(o_->vystup->GetValue()), "/zvolena");
    ASSERT_EQ(d_.slozky.size(), 2u);
    EXPECT_EQ(d_.slozky[0],
              std::make_pair(std::string("Složka s PDF faktur z Varia"), std::string()));
    EXPECT_EQ(d_.slozky[1], std::make_pair(std::string("Kam uložit balíky"),
                                           std::string("  /slozka s mezerami ")));

    // Cancelled dialogs change nothing.
    d_.odpovedPdf.reset();
    d_.odpovedSlozka.reset();
    o_->vyberPdf();
    o_->vyberSlozkuPdf();
    o_->vyberVystup();
    EXPECT_EQ(utf8(o_->pdf->GetValue()), "/zvolena");
    EXPECT_EQ(utf8(o_->vystup->GetValue()), "/zvolena");
    EXPECT_EQ(d_.dotazuNaPdf, 2);
    EXPECT_TRUE(d_.zpravy.empty());

    // Files dropped on any widget, a field and the log included, replace the PDF field.
    wxWindow* cile[] = {o_->mw, o_->log, o_->server, o_->vystup, o_->vytvorit, o_->roky};
    int i = 0;
    for (wxWindow* w : cile) {
        SCOPED_TRACE(i);
        auto* cil = dynamic_cast<wxFileDropTarget*>(w->GetDropTarget());
        ASSERT_NE(cil, nullptr);
        wxArrayString soubory;
        soubory.Add(wx(fmt::format("/x/{}.pdf", i)));
        soubory.Add(wx("/y/ž;ř.pdf"));
        soubory.Add(wx("/složka"));
        EXPECT_TRUE(cil->OnDropFiles(1, 1, soubory));
        EXPECT_EQ(utf8(o_->pdf->GetValue()), fmt::format("/x/{}.pdf; /y/ž;ř.pdf; /složka", i));
        ++i;
    }
}

TEST_F(sOknem, upusteniBehemPrevodu) {
    otevriSeServerem();
    dobehni();
    nastavObdobi(2024, 1, 1, 2024, 12, 31);
    // The run takes its input from the fields at this moment. The drop below changes the field at
    // once, but the new name must not turn up in the log of this run.
    o_->spust();
    ASSERT_TRUE(o_->bezi);
    auto* cil = dynamic_cast<wxFileDropTarget*>(o_->log->GetDropTarget());
    ASSERT_NE(cil, nullptr);
    wxArrayString soubory;
    soubory.Add("/nove.pdf");
    cil->OnDropFiles(0, 0, soubory);
    EXPECT_EQ(utf8(o_->pdf->GetValue()), "/nove.pdf");
    dobehni();
    EXPECT_EQ(o_->stavText().rfind("Hotovo – ", 0), 0u) << o_->stavText();
    EXPECT_EQ(logBox().find("nove.pdf"), std::string::npos);
}

TEST_F(sOknem, pisZVlakenVPoradiAVyberZustane) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    o_->pis("první řádka");
    o_->pis("druhá řádka");
    dobehni();
    EXPECT_EQ(logBox(), "první řádka\r\ndruhá řádka\r\n");
    // Selects the five characters of "první". Appending usually moves the cursor to the end and
    // loses a selection, so it has to be put back after new lines arrive.
    o_->log->SetSelection(0, 5);

    std::vector<std::thread> vlakna;
    for (int v = 0; v < 4; ++v)
        vlakna.emplace_back([&, v] {
            for (int i = 0; i < 50; ++i) o_->pis(fmt::format("{}:{}", v, i));
        });
    // No events are pumped while this thread waits here, so pis must post its line and return. If
    // it waited for the window to show the text, the join would never end.
    for (auto& t : vlakna) t.join();
    dobehni();
    long od = 0, po = 0;
    o_->log->GetSelection(&od, &po);
    EXPECT_EQ(od, 0);
    EXPECT_EQ(po, 5);
    const auto lines = radky(logBox());
    ASSERT_EQ(lines.size(), 2u + 200u);
    int dalsi[4] = {0, 0, 0, 0};
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // The line starts with the thread's number, a single digit as there are four threads.
        // Lines of different threads may mix, but each thread's own count must rise by one: "0:0",
        // "2:0", "0:1" passes, while "0:1" before "0:0" fails.
        const int v = lines[i][0] - '0';
        ASSERT_EQ(lines[i], fmt::format("{}:{}", v, dalsi[v])) << "řádky jednoho vlákna v pořadí";
        ++dalsi[v];
    }
}

TEST_F(sOknem, datumSeDaNapsatCesky) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    nastavObdobi(2024, 6, 15, 2024, 6, 15);
    wxTextCtrl* pole = poleData(o_->od);
    ASSERT_NE(pole, nullptr);
    struct pripad {
        const char* napsano;
        int rok, mesic, den;
    };
    const pripad pripady[] = {
        {"1. 1. 2023", 2023, 1, 1},
        {"31.12.2024", 2024, 12, 31},
        {"05.03.2022", 2022, 3, 5},
        {"2021-07-09", 2021, 7, 9},
        // Not a date (yet): the last one stays.
        {"31. 2. 2023", 2021, 7, 9},
        {"1. 1. 20", 2021, 7, 9},
        {"", 2021, 7, 9},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.napsano);
        pole->SetValue(wx(p.napsano));
        pumpuj();
        const wxDateTime t = o_->od->GetValue();
        EXPECT_EQ(t.GetYear(), p.rok);
        EXPECT_EQ(static_cast<int>(t.GetMonth()) + 1, p.mesic);
        EXPECT_EQ(t.GetDay(), p.den);
    }
    // Leaving the field shows the date typed in the locale's form.
    pole->SetValue(wx("1. 1. 2023"));
    wxFocusEvent ztrata(wxEVT_KILL_FOCUS, pole->GetId());
    ztrata.SetEventObject(pole);
    pole->GetEventHandler()->ProcessEvent(ztrata);
    EXPECT_EQ(utf8(pole->GetValue()), "1.1.2023");
    EXPECT_TRUE(o_->od->GetValue().IsSameDate(wxDateTime(1, wxDateTime::Jan, 2023)));
}

TEST_F(sOknem, nejmensiVelikostUkazeVse) {
    otevriSeServerem();
    dobehni();
    // With the companies loaded the hint is at its longest.
    ASSERT_NE(o_->napoveda.find("Faktury vydané"), std::string::npos) << o_->napoveda;
    const wxSize nejmensi = o_->mw->GetMinSize();
    o_->mw->SetSize(nejmensi);
    ASSERT_TRUE(cekej([&] {
        return o_->mw->GetSize() == nejmensi && o_->stav->GetSize().x == nejmensi.x;
    })) << o_->mw->GetSize().x;
    for (int i = 0; i < 10; ++i) pumpuj();
    EXPECT_TRUE(wxRect(o_->mw->GetSize()).Contains(o_->stav->GetRect()));

    // Every widget lies whole inside its parent, at least as large as it needs to be, and
    // inside the frame's client area.
    const wxRect klient(o_->mw->GetScreenPosition() + o_->mw->GetClientAreaOrigin(),
                        o_->mw->GetClientSize());
    int tlacitek = 0;
    std::function<void(wxWindow*)> projdi = [&](wxWindow* w) {
        for (wxWindow* d : w->GetChildren()) {
            // The status bar lies below the client area, as the frame's own.
            if (!d->IsShown() || d->IsTopLevel() || d == o_->stav) continue;
            const std::string jmeno = utf8(d->GetClassInfo()->GetClassName()) + " " +
                                      utf8(d->GetLabel()) + " v " + utf8(w->GetLabel());
            SCOPED_TRACE(jmeno);
            EXPECT_TRUE(wxRect(w->GetClientSize()).Contains(d->GetRect()))
                << d->GetRect().x << "," << d->GetRect().y << " " << d->GetRect().width << "×"
                << d->GetRect().height << " v " << w->GetClientSize().x << "×"
                << w->GetClientSize().y;
            EXPECT_TRUE(klient.Contains(d->GetScreenRect()));
            if (dynamic_cast<wxButton*>(d)) {
                ++tlacitek;
                EXPECT_GE(d->GetSize().y, d->GetBestSize().y);
                EXPECT_GE(d->GetSize().x, d->GetBestSize().x);
            }
            if (dynamic_cast<wxStaticText*>(d)) {
                EXPECT_GE(d->GetSize().x, d->GetBestSize().x);
            }
            // A composite control's parts are its own business.
            if (!dynamic_cast<wxDatePickerCtrl*>(d)) projdi(d);
        }
    };
    projdi(o_->mw);
    EXPECT_EQ(tlacitek, 7);
    EXPECT_GE(o_->log->GetSize().y, o_->log->GetCharHeight() * 5);
    EXPECT_EQ(o_->roky->GetSize().y, o_->roky->GetMinSize().y);

    // A picture of it, for the eye.
    const auto okna = podpora::spust(
        {.argv = {"xdotool", "search", "--onlyvisible", "--name", "^Halvidor v0\\.2\\.0$"},
         .prostredi = {{"DISPLAY", test::displej()}}});
    std::istringstream ids(okna.vystup);
    std::string id;
    ASSERT_TRUE(ids >> id) << okna.chyby;
    const fs::path artefakty = fs::path(HALVIDOR_BUILD_DIR) / "test-artefakty";
    fs::create_directories(artefakty);
    const auto s = podpora::spust(
        {.argv = {"import", "-window", id, (artefakty / "okno-nejmensi.png").string()},
         .prostredi = {{"DISPLAY", test::displej()}}});
    EXPECT_EQ(s.status, 0) << s.chyby;
}

TEST_F(sOknem, prehledOpusteneFirmySeNeukaze) {
    otevriSeServerem();
    dobehni();
    ASSERT_EQ(o_->db(), "Data0001");
    const std::string prvni = utf8(o_->roky->GetValue());
    const auto vyber = [&](int i) {
        o_->firma->SetSelection(i);
        o_->vybranaFirma();
    };
    vyber(1);
    dobehni();
    const std::string druha = utf8(o_->roky->GetValue());
    ASSERT_TRUE(druha.starts_with("Rok ")) << druha;
    ASSERT_NE(prvni, druha);

    // The first company's overview is slow; the user moves on to the second before it comes.
    server_->nastavPoruchy({{.Druh = variosim::druhPoruchy::zpozdeni,
                             .Prikaz = "roky",
                             .Zpozdeni = std::chrono::milliseconds(1500),
                             .Kolikrat = 1}});
    const int predtim = prikazuDruhu("roky");
    vyber(0);
    vyber(1);
    dobehni();
    EXPECT_EQ(prikazuDruhu("roky"), predtim + 2);
    EXPECT_EQ(o_->db(), "Data0002");
    EXPECT_EQ(utf8(o_->roky->GetValue()), druha);
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(sOknem, zavreniBehemPrevoduSePta) {
    otevriSeServerem();
    dobehni();
    server_->nastavPoruchy({{.Druh = variosim::druhPoruchy::zpozdeni,
                             .Prikaz = "faktury",
                             .Zpozdeni = std::chrono::milliseconds(1500)}});
    nastavObdobi(2024, 1, 1, 2024, 12, 31);
    o_->spust();
    ASSERT_TRUE(o_->prevodBezi);
    d_.odpovedAno = false;
    EXPECT_FALSE(o_->mw->Close());
    ASSERT_EQ(d_.otazky.size(), 1u);
    EXPECT_EQ(d_.otazky[0].titulek, "Převod běží");
    EXPECT_EQ(d_.otazky[0].text, "Převod ještě běží. Přerušit ho a zavřít okno?");
    EXPECT_TRUE(d_.otazky[0].sVlastnikem);
    // "Ne": the run goes on to its end.
    dobehni();
    EXPECT_TRUE(o_->stavText().starts_with("Hotovo – ")) << o_->stavText();
    EXPECT_FALSE(o_->prevodBezi);
    EXPECT_EQ(d_.otazky.size(), 1u);
}

TEST_F(sOknem, prubehNaPlosteNicNeposune) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    o_->mw->Layout();
    pumpuj();
    std::vector<std::pair<wxWindow*, wxRect>> mista;
    std::function<void(wxWindow*)> zapamatuj = [&](wxWindow* w) {
        for (wxWindow* d : w->GetChildren()) {
            if (d == o_->prubeh || d->IsTopLevel()) continue;
            mista.emplace_back(d, d->GetRect());
            zapamatuj(d);
        }
    };
    zapamatuj(o_->mw);
    EXPECT_FALSE(o_->prubeh->IsShown());

    struct pripad {
        std::int64_t hotovo, celkem;
        int dilku;
    };
    const pripad pripady[] = {
        {3, 40, 75}, {0, 40, 0}, {5'000'000'000, 10'000'000'000, 500}, {40, 40, 1000}};
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.hotovo);
        o_->ukazPrubeh(p.hotovo, p.celkem);
        EXPECT_TRUE(o_->prubeh->IsShown());
        EXPECT_EQ(o_->prubeh->GetValue(), p.dilku);
    }
    o_->mw->Layout();
    pumpuj();
    // Between "Otevřít složku" and "Zavřít", in the row's free space.
    const wxRect bar = o_->prubeh->GetRect();
    EXPECT_GT(bar.x, o_->otevrit->GetRect().GetRight());
    EXPECT_GT(bar.width, o_->mw->FromDIP(100));
    o_->skryjPrubeh();
    EXPECT_FALSE(o_->prubeh->IsShown());
    o_->mw->Layout();
    pumpuj();
    for (const auto& [w, r] : mista) {
        SCOPED_TRACE(utf8(w->GetLabel()));
        EXPECT_EQ(w->GetRect(), r);
    }
}

TEST_F(sOknem, dlouhaNapovedaSeVejdeNaSveMisto) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    o_->mw->Layout();
    pumpuj();
    const wxRect predtim = o_->vystup->GetScreenRect();
    std::string knihy;
    for (int i = 1; i <= 40; ++i)
        knihy += fmt::format("{}Kniha {}: Faktura A4", i > 1 ? "; " : "", i);
    const std::string dlouha = napovedaTisku(knihy);
    o_->nastavNapovedu(dlouha);
    for (int i = 0; i < 5; ++i) pumpuj();
    const std::string popisek = utf8(o_->napovedaPdf->GetLabel());
    EXPECT_EQ(std::count(popisek.begin(), popisek.end(), '\n'), radkuNapovedy - 1) << popisek;
    EXPECT_TRUE(popisek.ends_with(" …")) << popisek;
    EXPECT_EQ(utf8(o_->napovedaPdf->GetToolTipText()), dlouha);
    // What lies below the hint stays where it was.
    EXPECT_EQ(o_->vystup->GetScreenRect(), predtim);

    // A short one again: whole, without the tooltip.
    o_->nastavNapovedu(napovedaTisku(""));
    pumpuj();
    EXPECT_EQ(utf8(o_->napovedaPdf->GetLabel()).find('\n'), std::string::npos);
    EXPECT_TRUE(o_->napovedaPdf->GetToolTipText().empty());
    EXPECT_EQ(o_->vystup->GetScreenRect(), predtim);
}

// The protocol cannot be written: the export is not whole, so the folder takes the incomplete
// name and the run ends as a failed one, with the packages kept there.
TEST_F(sOknem, protokolSeNezapsal) {
    otevriSeServerem();
    dobehni();
    const chvile pevna{okamzik{2024, 5, 6, 7, 8, 9}, 1714979289};
    // A folder stands where the protocol would go; not even root can write the file there. The
    // run makes its export folder new, so the folder goes in once it is there: the clock is
    // asked again for every package written after it.
    const fs::path slozka = vystup_ / "20240506_0708_export.rozpracovano",
                   neuplna = vystup_ / "20240506_0708_export-neuplne";
    o_->cas = [=] {
        std::error_code e;
        if (fs::is_directory(slozka, e)) fs::create_directories(slozka / "protokol.txt", e);
        return pevna;
    };
    nastavObdobi(2023, 1, 1, 2024, 12, 31);
    o_->spust();
    dobehni();

    const std::string eisdir = zaklad::textChybyErrno(EISDIR);
    const std::string zprava =
        "protokol nelze zapsat do " + (slozka / "protokol.txt").string() + ": " + eisdir;
    EXPECT_TRUE(o_->slozka.empty());
    EXPECT_FALSE(o_->otevrit->IsEnabled());
    EXPECT_EQ(o_->stavText(), "Chyba");
    EXPECT_TRUE(logBox().ends_with("Složka " + neuplna.string() +
                                   ":\r\n  1. lumora-import-vario-data0001-2023-01-01-2024-12-31."
                                   "zip (0.0 MB)\r\nBalíky jsou celé, export se ale nepodařilo "
                                   "dokončit.\r\nCHYBA: " +
                                   zprava + "\r\nCHYBA: protokol nelze zapsat do " +
                                   (neuplna / "protokol.txt").string() + ": " + eisdir + "\r\n"))
        << logBox();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Převod se nepovedl");
    EXPECT_EQ(d_.zpravy[0].i, ikona::chyba);
    EXPECT_EQ(d_.zpravy[0].text, zprava);
    EXPECT_FALSE(fs::exists(slozka));
    EXPECT_TRUE(test::exportniSlozky(vystup_).empty()) << "nic nevypadá jako hotový export";
    // The packages stay, whole.
    int zipu = 0;
    for (const auto& e : fs::directory_iterator(neuplna))
        if (e.path().extension() == ".zip") {
            ++zipu;
            EXPECT_TRUE(test::obsahZipu(e.path()).contains("faktury.csv")) << e.path();
        }
    EXPECT_EQ(zipu, 1);
}

// An exception thrown inside a transfer (an allocation failing while the PDFs are cut, and their
// packages written) ends it as a failed transfer does: its line in the log, the error box, and
// neither any file being written nor the export folder left behind.
TEST_F(sOknem, vyjimkaVPrevoduSkonciJakoChyba) {
    otevriSeServerem();
    dobehni();
    const auto s = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(s) << s.error().zprava;
    const fs::path pdf = test::novaSlozka("vyjimka") / "souhrn.pdf";
    test::tiskniSouhrn(pdf, s->Cisla);
    o_->pdf->SetValue(wx(pdf.string()));
    nastavObdobi(2023, 1, 1, 2024, 12, 31);

    std::vector<fs::path> rozepsane;
    // Thrown while the PDFs are cut, once a package is being written.
    poruchaPriPrubehu = [&](fazePrevodu faze) {
        if (faze != fazePrevodu::rez) return;
        std::error_code e;
        for (const auto& f : fs::recursive_directory_iterator(vystup_, e))
            if (f.path().string().ends_with(".zip.tmp")) rozepsane.push_back(f.path());
        if (!rozepsane.empty()) throw std::bad_alloc();
    };
    o_->spust();
    dobehni();
    poruchaPriPrubehu = nullptr;

    ASSERT_FALSE(rozepsane.empty()) << "žádný balík se nezapisoval";
    EXPECT_EQ(o_->stavText(), "Chyba");
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Převod se nepovedl");
    EXPECT_EQ(d_.zpravy[0].text, "na převod nestačí paměť počítače");
    EXPECT_EQ(d_.zpravy[0].i, ikona::chyba);
    EXPECT_TRUE(logBox().ends_with("\r\nCHYBA: na převod nestačí paměť počítače\r\n")) << logBox();
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
    for (const auto& r : rozepsane) EXPECT_FALSE(fs::exists(r)) << r;
    for (const auto& f : fs::recursive_directory_iterator(vystup_))
        EXPECT_FALSE(f.path().string().ends_with(".tmp")) << f.path();
    // The export folder, made before the cut, held no package yet: it goes too.
    EXPECT_TRUE(fs::is_empty(vystup_));
}

namespace {

// What the real message box showed: read inside its own modal loop, then answered.
struct videnyDialog {
    bool modalni = false;
    std::string titulek;
    std::vector<std::string> texty;
    std::vector<int> tlacitka;
    int vychozi = wxID_NONE;
    wxImage ikona;
};

videnyDialog prohledniAOdpovez(int odpoved) {
    videnyDialog v;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<wxDialog*>(w);
        if (!d || !d->IsModal()) continue;
        v.modalni = true;
        v.titulek = utf8(d->GetTitle());
        std::function<void(wxWindow*)> projdi = [&](wxWindow* r) {
            for (wxWindow* c : r->GetChildren()) {
                if (auto* b = dynamic_cast<wxStaticBitmap*>(c))
                    v.ikona = b->GetBitmap().ConvertToImage();
                else if (auto* t = dynamic_cast<wxStaticText*>(c))
                    v.texty.push_back(utf8(t->GetLabel()));
                else if (auto* k = dynamic_cast<wxButton*>(c))
                    v.tlacitka.push_back(k->GetId());
                projdi(c);
            }
        };
        projdi(d);
        if (auto* k = dynamic_cast<wxButton*>(d->GetDefaultItem())) v.vychozi = k->GetId();
        d->EndModal(odpoved);
        break;
    }
    return v;
}

bool stejne(const wxImage& a, const wxImage& b) {
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

}  // namespace

TEST_F(sOknem, systemoveZpravyMajiIkony) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    struct pripad {
        ikona i;
        wxArtID obrazek;
    };
    const pripad pripady[] = {{ikona::chyba, wxART_ERROR},
                              {ikona::varovani, wxART_WARNING},
                              {ikona::informace, wxART_INFORMATION}};
    std::vector<wxImage> ikony;
    for (const auto& p : pripady) {
        SCOPED_TRACE(utf8(p.obrazek));
        videnyDialog v;
        wxTheApp->CallAfter([&] { v = prohledniAOdpovez(wxID_OK); });
        systemoveDialogy().zprava(o_->mw, "Období", "Datum Do je dřív než Od.", p.i);
        EXPECT_TRUE(v.modalni);
        EXPECT_EQ(v.titulek, "Období");
        EXPECT_NE(std::find(v.texty.begin(), v.texty.end(), "Datum Do je dřív než Od."),
                  v.texty.end());
        EXPECT_EQ(v.tlacitka, std::vector<int>{wxID_OK});
        EXPECT_TRUE(stejne(
            v.ikona, wxArtProvider::GetBitmap(p.obrazek, wxART_MESSAGE_BOX).ConvertToImage()));
        ikony.push_back(v.ikona);
    }
    ASSERT_EQ(ikony.size(), 3u);
    EXPECT_FALSE(stejne(ikony[0], ikony[1]));
    EXPECT_FALSE(stejne(ikony[1], ikony[2]));

    // The question: Yes and No ("Ano", "Ne" in GTK's Czech), No the default; the answer is the
    // button pressed.
    for (const int odpoved : {wxID_YES, wxID_NO}) {
        videnyDialog v;
        wxTheApp->CallAfter([&] { v = prohledniAOdpovez(odpoved); });
        const bool ano = systemoveDialogy().otazka(o_->mw, "Převod běží", "Zavřít?");
        EXPECT_EQ(ano, odpoved == wxID_YES);
        EXPECT_EQ(v.titulek, "Převod běží");
        std::sort(v.tlacitka.begin(), v.tlacitka.end());
        EXPECT_EQ(v.tlacitka, (std::vector<int>{wxID_YES, wxID_NO}));
        EXPECT_EQ(v.vychozi, wxID_NO);
    }
}

TEST_F(sOknem, klavesnice) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    // "Vytvořit" answers Enter in the fields that have no use for it of their own.
    EXPECT_EQ(o_->mw->GetDefaultItem(), o_->vytvorit);
    // Every button has its own Alt letter.
    std::map<wxChar, std::string> pismena;
    std::function<void(wxWindow*)> projdi = [&](wxWindow* w) {
        for (wxWindow* d : w->GetChildren()) {
            if (auto* b = dynamic_cast<wxButton*>(d)) {
                const wxString popisek = b->GetLabel();
                const auto amp = popisek.find('&');
                SCOPED_TRACE(utf8(popisek));
                ASSERT_NE(amp, wxString::npos);
                const wxChar p = wxToupper(popisek[amp + 1]);
                EXPECT_FALSE(pismena.contains(p)) << pismena[p];
                pismena[p] = utf8(popisek);
            }
            projdi(d);
        }
    };
    projdi(o_->mw);
    EXPECT_EQ(pismena.size(), 7u);

    // Enter in the connection fields loads; with a blank server that is the warning.
    for (wxTextCtrl* pole : {o_->server, o_->uzivatel, o_->heslo}) {
        EXPECT_TRUE(pole->HasFlag(wxTE_PROCESS_ENTER));
        d_.zpravy.clear();
        enterV(pole);
        ASSERT_EQ(d_.zpravy.size(), 1u);
        EXPECT_EQ(d_.zpravy[0].text, "Zadejte SQL server Varia.");
    }
}

namespace {

const fs::path artefakty = fs::path(HALVIDOR_BUILD_DIR) / "test-artefakty";

// A picture of this process's display, for the eye, once two looks in a row are alike: GTK
// draws on its own frame clock, after the events that changed the widgets.
void snimekObrazovky(const std::string& jmeno) {
    const std::map<std::string, std::optional<std::string>> x = {
        {"DISPLAY", std::getenv("DISPLAY")}};
    std::string predtim;
    for (int i = 0; i < 30; ++i) {
        for (int k = 0; k < 5; ++k) pumpuj();
        const auto s = podpora::spust(
            {.argv = {"import", "-window", "root", "-depth", "8", "rgba:-"}, .prostredi = x});
        ASSERT_EQ(s.status, 0) << s.chyby;
        if (s.vystup == predtim) break;
        predtim = s.vystup;
    }
    fs::create_directories(artefakty);
    const auto s =
        podpora::spust({.argv = {"import", "-window", "root", (artefakty / jmeno).string()},
                        .prostredi = {{"DISPLAY", std::getenv("DISPLAY")}}});
    EXPECT_EQ(s.status, 0) << s.chyby;
}

// The lines of the log box that show whole; it must hold more than that. Between the lines at
// its top and bottom edges lie only whole ones, and at most one of the two is cut.
long celychRadkuLogu(const okno& o) {
    long sloupec = 0, nahore = -1, dole = -1;
    const int x = o.mw->FromDIP(4);
    EXPECT_EQ(o.log->HitTest(wxPoint(x, 1), &sloupec, &nahore), wxTE_HT_ON_TEXT);
    EXPECT_EQ(o.log->HitTest(wxPoint(x, o.log->GetClientSize().y - 1), &sloupec, &dole),
              wxTE_HT_ON_TEXT);
    return dole - nahore;
}

}  // namespace

// The window's first size and place on the display it opens on: 900 × 820 where the work area
// takes it, never below what the layout needs, in the middle of the work area; on a screen of
// 768 lines or more the log shows at least eight lines at that size.
TEST_F(sOknem, prvniVelikostAMisto) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    for (int i = 0; i < 20; ++i) o_->pis(fmt::format("řádka {} protokolu", i + 1));
    dobehni();
    o_->log->ShowPosition(0);
    for (int i = 0; i < 10; ++i) pumpuj();
    const wxRect plocha = wxDisplay(o_->mw).GetClientArea();
    const wxSize nejmensi = o_->mw->GetMinSize();
    const wxSize v = o_->mw->GetSize();
    EXPECT_EQ(v, wxSize(std::max(nejmensi.x, std::min(o_->mw->FromDIP(900), plocha.width)),
                        std::max(nejmensi.y, std::min(o_->mw->FromDIP(820), plocha.height))));
    const wxPoint kde = o_->mw->GetPosition();
    EXPECT_EQ(kde.x, plocha.x + std::max(0, (plocha.width - v.x) / 2));
    EXPECT_EQ(kde.y, plocha.y + std::max(0, (plocha.height - v.y) / 2));
    EXPECT_TRUE(plocha.Contains(o_->mw->GetScreenRect())) << v.x << "×" << v.y;
    ASSERT_EQ(o_->log->GetNumberOfLines(), 21) << logBox();
    const long radku = celychRadkuLogu(*o_);
    std::printf("okno %d×%d, log %d, celých řádků %ld\n", v.x, v.y, o_->log->GetClientSize().y,
                radku);
    if (plocha.height >= 768) {
        EXPECT_GE(radku, 8) << "log " << o_->log->GetClientSize().y;
    }
    snimekObrazovky(fmt::format("okno-prvni-{}x{}.png", plocha.width, plocha.height));
}

// The same on a laptop's screen and on a large one, each on a display of its own.
TEST(oknoNaObrazovce, prvniVelikostAMistoNaNotebookuIVelkeObrazovce) {
    for (const std::string obrazovka : {"1366x768", "1920x1080"}) {
        SCOPED_TRACE(obrazovka);
        const auto x = test::spustXvfb(obrazovka);
        ASSERT_FALSE(x.displej.empty());
        const auto r =
            podpora::spust({.argv = {"/proc/self/exe", "--gtest_filter=sOknem.prvniVelikostAMisto"},
                            .prostredi = {{"HALVIDOR_TEST_DISPLEJ", x.displej}},
                            .chybyDoVystupu = true});
        EXPECT_EQ(r.status, 0) << r.vystup;
        EXPECT_NE(r.vystup.find("[  PASSED  ] 1 test."), std::string::npos) << r.vystup;
        EXPECT_TRUE(fs::exists(artefakty / ("okno-prvni-" + obrazovka + ".png")));
    }
}

// Named PDFs that did not all become originals: the run ends with a warning that counts them
// and says where the list is; the list lies beside the packages. A run where every invoice got
// its PDF ends as before.
TEST_F(sOknem, chybejiciPdfKonciUpozornenim) {
    otevriSeServerem();
    dobehni();
    const auto s = variosim::spoctiObdobi(test::data(), "Data0001", "2023-01-01", "2024-12-31");
    ASSERT_TRUE(s && s->Cisla.size() > 20) << (s ? "" : s.error().zprava);
    const fs::path pdf = test::novaSlozka("pdf-okna");
    test::tiskniSouhrn(pdf / "souhrn.pdf", std::vector(s->Cisla.begin(), s->Cisla.end() - 12));
    podpora::zapisSoubor(pdf / "vadny.pdf", "toto není PDF");
    fs::create_directories(pdf / "vse");
    test::tiskniSouhrn(pdf / "vse" / "souhrn.pdf", s->Cisla);

    nastavObdobi(2023, 1, 1, 2024, 12, 31);
    o_->pdf->SetValue(wx((pdf / "souhrn.pdf").string() + "; " + (pdf / "vadny.pdf").string()));
    o_->spust();
    dobehni();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    const std::string seznam = o_->slozka + "/faktury-bez-pdf.csv";
    EXPECT_EQ(d_.zpravy[0].titulek, "Hotovo s upozorněním");
    EXPECT_EQ(d_.zpravy[0].i, ikona::varovani);
    EXPECT_TRUE(d_.zpravy[0].text.starts_with(fmt::format(
        "Faktur {}, součet {} Kč.\n\nPDF přiřazeno {} faktur, bez PDF 12, nečitelné soubory "
        "1.\nFaktury bez PDF převezme portál bez originálu. Jejich seznam (do portálu se "
        "nenahrává):\n{}\n\nBalíky jsou ve složce:\n",
        s->Cisla.size(), cz(s->Soucet), s->Cisla.size() - 12, seznam)))
        << d_.zpravy[0].text;
    EXPECT_EQ(o_->stavText(), fmt::format("Hotovo s upozorněním – {} faktur, {} Kč, bez PDF 12",
                                          s->Cisla.size(), cz(s->Soucet)));
    std::vector<std::string> chybi(s->Cisla.end() - 12, s->Cisla.end());
    std::sort(chybi.begin(), chybi.end());
    const auto csv = test::radkyCsv(podpora::ctiSoubor(seznam));
    ASSERT_EQ(csv.size(), 13u);
    for (std::size_t i = 0; i < chybi.size(); ++i) EXPECT_EQ(csv[i + 1][0], chybi[i]);
    // The log says it above the packages, and the protocol has it too.
    const auto lines = radky(logBox());
    const auto pozor = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& r) { return r.starts_with("POZOR: "); });
    ASSERT_NE(pozor, lines.end()) << logBox();
    EXPECT_TRUE(std::find(pozor, lines.end(), "Hotovo – složka " + o_->slozka + ":") !=
                lines.end());
    EXPECT_NE(
        podpora::ctiSoubor(fs::path(o_->slozka) / "protokol.txt").find("\r\nPOZOR: PDF přiřazeno "),
        std::string::npos);

    // Every invoice with its PDF: "Hotovo" as ever, and no list.
    d_.zpravy.clear();
    o_->pdf->SetValue(wx((pdf / "vse" / "souhrn.pdf").string()));
    o_->spust();
    dobehni();
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_EQ(d_.zpravy[0].titulek, "Hotovo");
    EXPECT_EQ(d_.zpravy[0].i, ikona::informace);
    EXPECT_EQ(d_.zpravy[0].text,
              fmt::format("Faktur {}, součet {} Kč.\n\nBalíky jsou ve složce:\n{}\n\nV portálu: "
                          "Nastavení → Záloha a export → Převzít faktury – nahrát v pořadí podle "
                          "čísla.",
                          s->Cisla.size(), cz(s->Soucet), o_->slozka));
    EXPECT_EQ(o_->stavText(),
              fmt::format("Hotovo – {} faktur, {} Kč", s->Cisla.size(), cz(s->Soucet)));
    EXPECT_FALSE(fs::exists(fs::path(o_->slozka) / "faktury-bez-pdf.csv"));
    EXPECT_EQ(logBox().find("POZOR"), std::string::npos);
}

// A date typed that does not exist, or not in a form that reads, stays as typed, marked, with
// the reason beside it, and nothing starts until it is mended; leaving the field puts nothing
// back.
TEST_F(sOknem, nemozneDatumZustaneOznacene) {
    otevriSeServerem();
    dobehni();
    nastavObdobi(2024, 1, 1, 2024, 12, 31);
    wxTextCtrl* od = poleData(o_->od);
    wxTextCtrl* do_ = poleData(o_->do_);
    ASSERT_TRUE(od && do_);
    const wxColour podklad = od->GetBackgroundColour();
    const auto opust = [&](wxTextCtrl* pole) {
        wxFocusEvent ztrata(wxEVT_KILL_FOCUS, pole->GetId());
        ztrata.SetEventObject(pole);
        pole->GetEventHandler()->ProcessEvent(ztrata);
        for (int i = 0; i < 5; ++i) pumpuj();
    };
    struct pripad {
        const char* nazev;
        wxTextCtrl* pole;
        const char* napsano;
        std::string zprava;
    };
    const pripad pripady[] = {
        {"30. února", od, "30.2.2025", "Od: datum 30. 2. 2025 neexistuje – únor 2025 má 28 dní"},
        {"rok dvěma číslicemi", do_, "31.12.25",
         "Do: datum \"31.12.25\" – zadejte d.m.rrrr nebo rrrr-mm-dd"},
        {"třináctý měsíc", od, "1. 13. 2024",
         "Od: datum 1. 13. 2024 neexistuje – měsíc je 1 až 12"},
    };
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        p.pole->SetValue(wx(p.napsano));
        pumpuj();
        EXPECT_EQ(utf8(o_->chybaData->GetLabel()), p.zprava);
        EXPECT_FALSE(o_->vytvorit->IsEnabled());
        EXPECT_NE(p.pole->GetBackgroundColour(), podklad);
        opust(p.pole);
        EXPECT_EQ(utf8(p.pole->GetValue()), p.napsano);
        EXPECT_FALSE(o_->vytvorit->IsEnabled());
        // What is not a date changed nothing that would be transferred.
        EXPECT_TRUE(o_->od->GetValue().IsSameDate(wxDateTime(1, wxDateTime::Jan, 2024)));
        EXPECT_TRUE(o_->do_->GetValue().IsSameDate(wxDateTime(31, wxDateTime::Dec, 2024)));
        // Nor does a start reach the server, nor the end of another task enable the button.
        const int predtim = prikazuDruhu("faktury");
        o_->spust();
        o_->zamkni(true);
        o_->zamkni(false);
        EXPECT_FALSE(o_->vytvorit->IsEnabled());
        dobehni();
        EXPECT_EQ(prikazuDruhu("faktury"), predtim);
        if (p.pole == od) snimekObrazovky("okno-datum-oznacene.png");
        // Mended: the mark, the message and the wait go.
        p.pole->SetValue(wx(p.pole == od ? "1. 1. 2024" : "31. 12. 2024"));
        pumpuj();
        EXPECT_TRUE(o_->chybaData->GetLabel().empty());
        EXPECT_TRUE(o_->vytvorit->IsEnabled());
        EXPECT_EQ(p.pole->GetBackgroundColour(), podklad);
        opust(p.pole);
    }
    // A day picked in the calendar mends a wrong text too.
    od->SetValue("31.4.2024");
    pumpuj();
    ASSERT_FALSE(o_->vytvorit->IsEnabled());
    wxCalendarCtrl* kalendar = o_->od->GetCalendar();
    ASSERT_NE(kalendar, nullptr);
    kalendar->SetDate(wxDateTime(15, wxDateTime::Mar, 2024));
    wxCalendarEvent vyber(kalendar, kalendar->GetDate(), wxEVT_CALENDAR_SEL_CHANGED);
    kalendar->GetEventHandler()->ProcessEvent(vyber);
    pumpuj();
    EXPECT_TRUE(o_->chybaData->GetLabel().empty()) << utf8(o_->chybaData->GetLabel());
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
    EXPECT_TRUE(o_->od->GetValue().IsSameDate(wxDateTime(15, wxDateTime::Mar, 2024)));
    EXPECT_EQ(od->GetBackgroundColour(), podklad);
    // Both wrong: the start waits for both.
    od->SetValue("31.4.2024");
    do_->SetValue("x");
    pumpuj();
    od->SetValue("30.4.2024");
    pumpuj();
    EXPECT_FALSE(o_->vytvorit->IsEnabled());
    EXPECT_EQ(utf8(o_->chybaData->GetLabel()),
              "Do: datum \"x\" – zadejte d.m.rrrr nebo rrrr-mm-dd");
    do_->SetValue("31.12.2024");
    pumpuj();
    EXPECT_TRUE(o_->vytvorit->IsEnabled());
    EXPECT_TRUE(o_->od->GetValue().IsSameDate(wxDateTime(30, wxDateTime::Apr, 2024)));
}

// The question whether to break off a run goes from the screen when the run ends, before its
// result shows, and the window stays open.
TEST_F(sOknem, otazkaNaZavreniZmiziKdyzPrevodSkonci) {
    struct pripad {
        const char* nazev;
        std::vector<variosim::porucha> poruchy;
        std::string titulek;
    };
    const pripad pripady[] = {
        {"převod selže",
         {{.Druh = variosim::druhPoruchy::zpozdeni,
           .Prikaz = "faktury",
           .Zpozdeni = std::chrono::milliseconds(1500)},
          {.Druh = variosim::druhPoruchy::chybaPoRadcich, .Prikaz = "faktury", .Radku = 0}},
         "Převod se nepovedl"},
        {"převod doběhne",
         {{.Druh = variosim::druhPoruchy::zpozdeni,
           .Prikaz = "faktury",
           .Zpozdeni = std::chrono::milliseconds(1500)}},
         "Hotovo"},
    };
    otevriSeServerem();
    dobehni();
    nastavObdobi(2024, 1, 1, 2024, 12, 31);
    for (const auto& p : pripady) {
        SCOPED_TRACE(p.nazev);
        server_->nastavPoruchy(p.poruchy);
        d_.zpravy.clear();
        d_.udalosti.clear();
        d_.otazkaCeka = true;
        o_->spust();
        ASSERT_TRUE(o_->prevodBezi);
        // The question waits, as a modal box does, while the run goes on to its end.
        EXPECT_FALSE(o_->mw->Close());
        EXPECT_EQ(d_.udalosti, (std::vector<std::string>{"otázka zavřena", "zpráva " + p.titulek}));
        EXPECT_FALSE(o_->prevodBezi);
        EXPECT_TRUE(o_->mw->IsShown());
        d_.otazkaCeka = false;
    }
}

// While the server is waited for, the bar moves and the status counts the seconds; a read that
// the client's time-out ends says to try a shorter period. A cut's status keeps its count whole
// in the field however long the file's name is.
TEST_F(sOknem, cekaniNaServerAPrubehVeSlovech) {
    otevriSeServerem();
    dobehni();
    // Longer than the client waits for a statement: the run ends in the time-out, whatever the
    // machine's load, and the window counts the seconds meanwhile.
    server_->nastavPoruchy({{.Druh = variosim::druhPoruchy::zpozdeni,
                             .Prikaz = "faktury",
                             .Zpozdeni = std::chrono::seconds(40)}});
    nastavObdobi(2024, 1, 1, 2024, 12, 31);
    o_->spust();
    std::vector<std::string> videno;
    const std::string cekam = "Čtu faktury ze serveru… ";
    const auto sekund = [&](const std::string& s) {
        return s.starts_with(cekam) ? std::atoi(s.c_str() + cekam.size()) : -1;
    };
    ASSERT_TRUE(cekej([&] {
        const std::string s = o_->stavText();
        if (videno.empty() || videno.back() != s) videno.push_back(s);
        return sekund(s) >= 2 || !o_->bezi;
    })) << fmt::format("{}", fmt::join(videno, " | "));
    ASSERT_TRUE(o_->bezi) << fmt::format("{}", fmt::join(videno, " | "));
    EXPECT_TRUE(o_->prubeh->IsShown());
    snimekObrazovky("okno-ceka-na-server.png");
    // The seconds only grow, from the moment the statement was sent.
    for (std::size_t i = 1; i < videno.size(); ++i) {
        if (sekund(videno[i - 1]) >= 0) {
            EXPECT_GT(sekund(videno[i]), sekund(videno[i - 1]));
        }
    }
    dobehni();
    EXPECT_EQ(o_->stavText(), "Chyba");
    EXPECT_FALSE(o_->prubeh->IsShown());
    ASSERT_EQ(d_.zpravy.size(), 1u);
    EXPECT_TRUE(d_.zpravy[0].text.starts_with("čtení faktur: SQL server neodpověděl včas ("))
        << d_.zpravy[0].text;
    EXPECT_TRUE(d_.zpravy[0].text.ends_with(
        ") – zkuste kratší období (třeba jeden rok) a převeďte ho po částech"))
        << d_.zpravy[0].text;

    const std::string jmeno =
        "Souhrnné faktury vydané 2022–2025 pobočka Brno, středisko Morava, "
        "tisk z Varia.pdf";
    o_->prubehPrevodu(jmeno, fazePrevodu::rez, 366, 1503);
    const std::string stav = o_->stavText();
    EXPECT_TRUE(stav.ends_with(": vyřezávám strany 366 z 1503")) << stav;
    EXPECT_TRUE(stav.starts_with("Pracuji… Souhrnné")) << stav;
    EXPECT_LE(o_->stav->GetTextExtent(wx(stav)).x, o_->sirkaStavu()) << stav;
    o_->skryjPrubeh();
}

// The system's own message box wraps a long message at a readable width and shows all of it;
// the question taken away answers No.
TEST_F(sOknem, systemovaZpravaSeZalomi) {
    otevri({"", "", {}, vystup_.string(), 7}, false);
    const std::string text =
        "databázi Data0003 nelze otevřít: účet nemá do databáze přístup, nebo databáze "
        "neexistuje ([FreeTDS][SQL Server]Cannot open database \"Data0003\" requested by the "
        "login. The login failed.) (chyba 4060 = účet nemá v databázi uživatele) "
        "/home/ucetni/Lumora – Pekárna & syn (2023–2024)/20250314_0907_export/faktury.csv";
    videnyDialog v;
    wxSize velikost;
    wxTheApp->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) velikost = d->GetSize();
        snimekObrazovky("okno-zprava-zalomena.png");
        v = prohledniAOdpovez(wxID_OK);
    });
    systemoveDialogy().zprava(o_->mw, "Převod se nepovedl", text, ikona::chyba);
    ASSERT_TRUE(v.modalni);
    const wxRect plocha = wxDisplay(o_->mw).GetClientArea();
    EXPECT_LE(velikost.x, plocha.width);
    // 600 of text, the icon and the margins.
    EXPECT_LE(velikost.x, o_->mw->FromDIP(600 + 160)) << velikost.x;
    EXPECT_GT(velikost.y, o_->mw->FromDIP(100)) << "víc řádků";
    // Every word of it is there, in order.
    std::string videl;
    for (const auto& t : v.texty) videl += t;
    // A label doubles "&", which it would otherwise take for a mnemonic.
    for (std::size_t i; (i = videl.find("&&")) != std::string::npos;) videl.erase(i, 1);
    const auto bezMezer = [](std::string s) {
        std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
        return s;
    };
    EXPECT_EQ(bezMezer(videl), bezMezer(text)) << videl;

    wxTheApp->CallAfter([] { systemoveDialogy().zavriOtazku(); });
    EXPECT_FALSE(systemoveDialogy().otazka(o_->mw, "Převod běží", "Převod ještě běží?"));
    EXPECT_FALSE(wxIsBusy());
}

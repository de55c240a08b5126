// SPDX-License-Identifier: GPL-3.0-or-later
// The window in the user's language and formats: the toolkit's locale, its translations, and
// date pickers that take the dates a Czech user types.
//
// wxUILocale puts the C library into the user's locale for every category (on Windows it sets
// the thread's locale and leaves the C runtime alone); GTK needs the character type of it to
// show the calendar's Czech names. LC_NUMERIC goes back to "C": a decimal comma must not reach
// printf and strtod in the libraries that share the process (qpdf, poppler, FreeTDS). Our own
// code reads and writes numbers with from_chars, to_chars and {fmt}, which look at no locale,
// and classifies characters itself (orezBile); the system's error texts follow the user's
// language, as they do on Windows.
//
// GTK's date picker is the toolkit's generic one. It reads a typed date with the locale's short
// format, which glibc gives as "%-d.%-m.%Y" and wxDateTime cannot parse, so whatever was typed
// went back to the old date. Here it also reads the forms the console wizard reads
// (5. 3. 2024, 5.3.2024, 2024-03-05); leaving the field shows the date in the locale's form. A
// text that is no date (30. 2. 2025, 31.12.25) is never swapped for another date: it stays as
// typed, marked, and the window hears why it is refused.
#include <wx/calctrl.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#ifdef __WXMSW__
// The toolkit's own way in to windows.h, which commctrl.h needs before it.
#include <wx/msw/wrapwin.h>

#include <commctrl.h>
#endif

#include <algorithm>
#include <clocale>
#include <memory>

#include <fmt/format.h>

#include "okno_impl.hh"
#include "prevod.hh"

namespace gui {

void pouzijJazykSystemu() {
    wxUILocale::UseDefault();
    std::setlocale(LC_NUMERIC, "C");

    auto* preklady = new wxTranslations;
    preklady->SetLanguage(wxLANGUAGE_DEFAULT);
    // Missing catalogues (a system without the toolkit's translations) leave English texts.
    preklady->AddStdCatalog();
    wxTranslations::Set(preklady);
}

namespace {

#ifndef __WXMSW__
// The text field of the generic picker, where the user types.
wxTextCtrl* poleData(wxDatePickerCtrl* d) {
    for (wxWindow* w : d->GetChildren())
        if (auto* c = dynamic_cast<wxComboCtrl*>(w)) return c->GetTextCtrl();
    return nullptr;
}

// What the user typed last into one picker, and whether it is a date.
struct napsaneDatum {
    wxString text;
    bool spatne = false;
};

const wxColour podkladChyby(255, 225, 225);
#endif

}  // namespace

void pripravDatum(wxDatePickerCtrl* d, hlaseniData napsano) {
#ifdef __WXMSW__
    const HWND okno = static_cast<HWND>(d->GetHWND());
    DateTime_SetFormat(okno, L"d. M. yyyy");
    // The toolkit sizes the control for the locale's own format, which may be shorter; room
    // for the longest date of this one and the drop-down button.
    const int text = d->GetTextExtent(wx("28. 12. 2088")).x + d->FromDIP(40);
    d->SetMinSize(wxSize(std::max(d->GetBestSize().x, text), -1));
    // The native picker holds a date of the calendar or none: what it shows is what is read.
    // Typing a month or year whose month lacks the day it shows makes it take the month's last
    // day without a word (30. 1. with the month typed as 2 is 28. 2.); the user hears of it
    // until the day is typed again.
    struct denPole {
        wxDateTime predtim;
        int ztraceny = 0;  // the day the picker put aside, 0 when none
    };
    auto stav = std::make_shared<denPole>();
    d->Bind(wxEVT_SET_FOCUS, [d, stav](wxFocusEvent& e) {
        e.Skip();
        stav->predtim = d->GetValue();
    });
    d->Bind(wxEVT_DATE_CHANGED, [okno, stav, napsano](wxDateEvent& e) {
        e.Skip();
        const wxDateTime stare = stav->predtim, nove = e.GetDate();
        stav->predtim = nove;
        if (!napsano || !stare.IsValid() || !nove.IsValid()) return;
        const int dnu = wxDateTime::GetNumberOfDays(nove.GetMonth(), nove.GetYear());
        // A day picked in the month calendar is no clamp. Windows makes the calendar only while
        // it is open; Wine keeps it, hidden.
        const HWND kalendar = DateTime_GetMonthCal(okno);
        const bool vKalendari = kalendar && IsWindowVisible(kalendar);
        const bool jinyMesic =
            stare.GetMonth() != nove.GetMonth() || stare.GetYear() != nove.GetYear();
        if (!vKalendari && jinyMesic && stare.GetDay() > nove.GetDay() && nove.GetDay() == dnu) {
            if (stav->ztraceny == 0) stav->ztraceny = stare.GetDay();
        } else if (stare.GetDay() != nove.GetDay()) {
            stav->ztraceny = 0;
        }
        if (stav->ztraceny == 0) return napsano("", true);
        const int mesic = static_cast<int>(nove.GetMonth()) + 1;
        const std::string ukazuje = fmt::format("{}. {}. {}", nove.GetDay(), mesic, nove.GetYear());
        napsano(stav->ztraceny > dnu ? fmt::format("datum {}. {}. {} neexistuje – pole ukazuje {}",
                                                   stav->ztraceny, mesic, nove.GetYear(), ukazuje)
                                     : fmt::format("pole ukazuje {}, ne {}. den – zkontrolujte den",
                                                   ukazuje, stav->ztraceny),
                true);
    });
#else
    // As wide as the longest date of the locale's form, not only today's.
    const wxDateTime predtim = d->GetValue();
    d->SetValue(wxDateTime(28, wxDateTime::Dec, 2088));
    d->InvalidateBestSize();
    d->SetMinSize(wxSize(d->GetBestSize().x, -1));
    d->SetValue(predtim);
    wxTextCtrl* pole = poleData(d);
    auto stav = std::make_shared<napsaneDatum>();
    const auto oznac = [pole, stav, napsano](const std::string& chyba) {
        const bool spatne = !chyba.empty();
        if (spatne != stav->spatne && pole) {
            pole->SetBackgroundColour(spatne ? podkladChyby : wxNullColour);
            pole->Refresh();
        }
        if (pole) pole->SetToolTip(spatne ? wx(chyba) : wxString());
        stav->spatne = spatne;
        if (napsano) napsano(chyba, chyba.empty());
    };
    d->Bind(wxEVT_TEXT, [d, stav, oznac](wxCommandEvent& e) {
        e.Skip();
        stav->text = e.GetString();
        const auto den = prevod::ctiDatum(utf8(stav->text));
        if (!den) {
            oznac(den.error().zprava);
            return;
        }
        oznac("");
        const wxDateTime t(static_cast<wxDateTime::wxDateTime_t>(den->den),
                           static_cast<wxDateTime::Month>(den->mesic - 1), den->rok);
        if (t.IsValid() && !t.IsSameDate(d->GetValue())) d->GetCalendar()->SetDate(t);
    });
    // A date picked in the calendar replaces whatever was typed.
    d->Bind(wxEVT_DATE_CHANGED, [pole, stav, oznac](wxDateEvent& e) {
        e.Skip();
        if (!pole) return;
        stav->text = pole->GetValue();
        const auto den = prevod::ctiDatum(utf8(stav->text));
        oznac(den ? "" : den.error().zprava);
    });
    // Leaving the field, the toolkit puts the last date back over a text it cannot read; what
    // the user typed stays instead, marked, until it is mended.
    if (pole)
        pole->Bind(wxEVT_KILL_FOCUS, [d, pole, stav](wxFocusEvent& e) {
            e.Skip();
            if (!stav->spatne) return;
            d->CallAfter([pole, stav] {
                if (stav->spatne && pole->GetValue() != stav->text) pole->ChangeValue(stav->text);
            });
        });
#endif
}

}  // namespace gui

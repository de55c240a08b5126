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
// (5. 3. 2024, 5.3.2024, 2024-03-05); leaving the field shows the date in the locale's form.
#include <wx/calctrl.h>
#include <wx/datectrl.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#ifdef __WXMSW__
// The toolkit's own way in to windows.h, which commctrl.h needs before it.
#include <wx/msw/wrapwin.h>

#include <commctrl.h>
#endif

#include <algorithm>
#include <clocale>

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

void pripravDatum(wxDatePickerCtrl* d) {
#ifdef __WXMSW__
    DateTime_SetFormat(static_cast<HWND>(d->GetHWND()), L"d. M. yyyy");
    // The toolkit sizes the control for the locale's own format, which may be shorter; room
    // for the longest date of this one and the drop-down button.
    const int text = d->GetTextExtent(wx("28. 12. 2088")).x + d->FromDIP(40);
    d->SetMinSize(wxSize(std::max(d->GetBestSize().x, text), -1));
#else
    // As wide as the longest date of the locale's form, not only today's.
    const wxDateTime predtim = d->GetValue();
    d->SetValue(wxDateTime(28, wxDateTime::Dec, 2088));
    d->InvalidateBestSize();
    d->SetMinSize(wxSize(d->GetBestSize().x, -1));
    d->SetValue(predtim);
    d->Bind(wxEVT_TEXT, [d](wxCommandEvent& e) {
        e.Skip();
        const auto den = prevod::ctiDatum(utf8(e.GetString()));
        if (!den) return;
        const wxDateTime t(static_cast<wxDateTime::wxDateTime_t>(den->den),
                           static_cast<wxDateTime::Month>(den->mesic - 1), den->rok);
        if (t.IsValid() && !t.IsSameDate(d->GetValue())) d->GetCalendar()->SetDate(t);
    });
#endif
}

}  // namespace gui

// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own message boxes and file and folder dialogs.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "okno_impl.hh"

namespace gui {

namespace {

class systemove final : public dialogy {
public:
    void zprava(wxWindow* vlastnik, const std::string& titulek, const std::string& text,
                ikona i) override {
        const long styl = wxOK | (i == ikona::chyba      ? wxICON_ERROR
                                  : i == ikona::varovani ? wxICON_WARNING
                                                         : wxICON_INFORMATION);
        wxMessageDialog box(vlastnik, wx(text), wx(titulek), styl);
        box.ShowModal();
    }

    std::optional<std::vector<std::string>> souboryPdf(wxWindow* vlastnik) override {
        // No wxFD_CHANGE_DIR: the process keeps its current folder.
        wxFileDialog dialog(vlastnik, wx("Souhrnné PDF faktur z Varia"), wxEmptyString,
                            wxEmptyString, "PDF (*.pdf)|*.pdf",
                            wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        wxArrayString cesty;
        dialog.GetPaths(cesty);
        std::vector<std::string> v;
        for (const auto& c : cesty) v.push_back(utf8(c));
        return v;
    }

    std::optional<std::string> slozka(wxWindow* vlastnik, const std::string& titulek,
                                      const std::string& koren) override {
        // Without wxDD_DIR_MUST_EXIST the dialog offers to make a new folder.
        wxDirDialog dialog(vlastnik, wx(titulek), wx(koren), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        const wxString cesta = dialog.GetPath();
        if (cesta.empty()) return std::nullopt;
        return utf8(cesta);
    }
};

}  // namespace

dialogy& systemoveDialogy() {
    static systemove d;
    return d;
}

}  // namespace gui

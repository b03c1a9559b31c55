// The internet options dialog (dialog 10025): the HTTP style and the proxy
// settings that downloads use, read from and stored in the settings store.
#pragma once
#include <cstdint>

#include "port/ui/ui_dialog.h"

struct AP;

// Controls of dialog 10025.
enum : int32_t {
  kIdHttpStyleCombo = 10008,
  kIdProxyAddressEdit = 10020,
  kIdProxyPortEdit = 10021,
  kIdUseProxyCombo = 10022,
};

port::ui::DialogTemplate OptionsDialogTemplate();

class CDG_Options : public port::ui::Dialog {
 public:
  CDG_Options();

  // The application object whose settings the dialog edits; set before
  // the dialog runs.
  AP *m_pAP = nullptr;

 protected:
  bool OnInitDialog() override;
  // Stores the five settings and writes the settings file; a failure shows
  // the errors and keeps the dialog open, so that nothing typed is lost.
  void OnOK() override;

 private:
  bool Store();
};

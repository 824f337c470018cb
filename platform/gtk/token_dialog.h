// The token dialog in GTK 3: a plain window of its own, not modal, so the player plays on.
#pragma once

#include "platform/token_dialog.h"

namespace sonalto::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  std::unique_ptr<TokenDialog> open_token_dialog(TokenDialogSpec spec) override;
};

}  // namespace sonalto::platform::gtk

// The token dialog in Qt Widgets: not modal, so the player plays on.
#pragma once

#include "platform/token_dialog.h"

namespace sonalto::platform::qt {

class QtDialogs final : public Dialogs {
 public:
  std::unique_ptr<TokenDialog> open_token_dialog(TokenDialogSpec spec) override;
};

}  // namespace sonalto::platform::qt

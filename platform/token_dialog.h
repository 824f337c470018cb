// A small native dialog that asks for a token: a text, the address where the user finds it, an
// entry and a button. What the button does is the program's; the dialog only shows what it is
// told. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sonalto::platform {

struct TokenDialogSpec {
  std::string title;
  std::string text;
  std::string link;    // shown as a link the desktop opens
  std::string button;  // checks the token typed in
  // The button was pressed with what the entry holds.
  std::function<void(const std::string& token)> on_submit;
  // The user closed the dialog.
  std::function<void()> on_closed;
};

// An open dialog; dropping it closes it without calling on_closed.
class TokenDialog {
 public:
  virtual ~TokenDialog() = default;
  // The line under the entry: what came of the last check.
  virtual void show_status(std::string_view text) = 0;
  // While a check is under way the button cannot be pressed again.
  virtual void set_busy(bool busy) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::unique_ptr<TokenDialog> open_token_dialog(TokenDialogSpec spec) = 0;
};

}  // namespace sonalto::platform

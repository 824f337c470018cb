/*
 * Builds the token dialog and hands its owner a handle to it. What the user enters goes out
 * through the spec's callbacks, and the owner answers through show_status and set_busy. The handle
 * and the Qt dialog can each end first: a closed dialog deletes itself and leaves the handle
 * inert, while destroying the handle takes an open dialog down.
 */
#include "platform/qt/token_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonalto::platform::qt {
namespace {

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtTokenDialog final : public TokenDialog {
 public:
  explicit QtTokenDialog(TokenDialogSpec spec) : spec_(std::move(spec)), dialog_(new QDialog) {
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setWindowTitle(text_of(spec_.title));
    dialog_->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(dialog_);
    auto* text = new QLabel(text_of(spec_.text));
    text->setWordWrap(true);
    // The link is put into markup, so it is escaped: "a&b" is written as "a&amp;b".
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">%1</a>").arg(text_of(spec_.link).toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    entry_ = new QLineEdit;
    // A token is a password: not shown to whoever looks at the screen.
    entry_->setEchoMode(QLineEdit::Password);
    button_ = new QPushButton(text_of(spec_.button));
    button_->setDefault(true);
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    layout->addWidget(link);
    layout->addWidget(entry_);
    layout->addWidget(button_, 0, Qt::AlignRight);
    layout->addWidget(status_);
    auto submit = [this] {
      // Return in the entry arrives here even while the button is disabled, so the flag is checked
      // as well.
      if (!busy_) spec_.on_submit(entry_->text().toStdString());
    };
    QObject::connect(entry_, &QLineEdit::returnPressed, dialog_, submit);
    QObject::connect(button_, &QPushButton::clicked, dialog_, submit);
    QObject::connect(dialog_, &QDialog::finished, dialog_, [this] {
      if (spec_.on_closed) spec_.on_closed();
    });
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    entry_->setFocus();
  }

  ~QtTokenDialog() override {
    if (!dialog_) return;
    // The finished handler uses this object, so it is cut off first and on_closed stays silent
    // when the owner ends the dialog. deleteLater keeps the widget alive until control is back in
    // the event loop, so a signal it is still emitting can finish.
    QObject::disconnect(dialog_, nullptr, nullptr, nullptr);
    dialog_->deleteLater();
    dialog_->hide();
  }
  QtTokenDialog(const QtTokenDialog&) = delete;
  QtTokenDialog& operator=(const QtTokenDialog&) = delete;

  void show_status(std::string_view text) override {
    if (dialog_) status_->setText(text_of(text));
  }
  void set_busy(bool busy) override {
    busy_ = busy;
    if (dialog_) button_->setEnabled(!busy);
  }

 private:
  TokenDialogSpec spec_;
  // Turns null by itself once Qt has deleted the dialog.
  QPointer<QDialog> dialog_;
  // These three belong to the dialog through its layout and go with it: use them only while
  // dialog_ is set.
  QLineEdit* entry_ = nullptr;
  QPushButton* button_ = nullptr;
  QLabel* status_ = nullptr;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<TokenDialog> QtDialogs::open_token_dialog(TokenDialogSpec spec) {
  return std::make_unique<QtTokenDialog>(std::move(spec));
}

}  // namespace sonalto::platform::qt

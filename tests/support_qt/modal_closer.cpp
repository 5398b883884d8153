#include "modal_closer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace programs_test {

ModalCloser::ModalCloser(std::function<void(QWidget*)> inspect) : inspect_(std::move(inspect)) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalCloser::poll);
  timer_.start();
}

ModalCloser::~ModalCloser() = default;

void ModalCloser::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  auto* dialog = qobject_cast<QDialog*>(modal);
  // The dialog under test may be modal itself; only what opened above it counts.
  if (!dialog || !dialog->isVisible() || dialog->property("underTest").toBool()) return;
  titles_.append(dialog->windowTitle());
  if (inspect_) inspect_(dialog);
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    messages_.append(box->text());
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
      return;
    }
  }
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->isDefault()) {
      button->click();
      return;
    }
  }
  dialog->done(QDialog::Rejected);
}

}  // namespace programs_test

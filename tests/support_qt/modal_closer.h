// Handles the modal windows a test's click opens: a timer waits for the
// active modal widget, records what it shows and closes it, so that the
// click's handler goes on.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

namespace programs_test {

class ModalCloser : public QObject {
  Q_OBJECT
 public:
  // `inspect` runs on each modal widget found, before it is closed (by its
  // OK / default button, or done() when it has none).
  explicit ModalCloser(std::function<void(QWidget*)> inspect = nullptr);
  ~ModalCloser() override;

  // Texts of the message boxes closed so far.
  const QStringList& messages() const { return messages_; }
  // Window titles of the modal widgets closed so far.
  const QStringList& titles() const { return titles_; }
  int closed() const { return static_cast<int>(titles_.size()); }

 private:
  void poll();

  std::function<void(QWidget*)> inspect_;
  QTimer timer_;
  QStringList messages_;
  QStringList titles_;
};

}  // namespace programs_test

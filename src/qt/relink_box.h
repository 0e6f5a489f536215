#ifndef VORLUND_QT_RELINK_BOX_H_
#define VORLUND_QT_RELINK_BOX_H_

// The warning box that puts the re-link question. Its five buttons are the
// replies of scan/replies.h in its fixed order, left to right: "&Yes",
// "&No", "Cancel", "N&o to All", "Yes to &All". QMessageBox would order them
// by role and by the platform's habits, so the box is a small dialog of its
// own.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "qt/results_list.h"
#include "scan/answer.h"
#include "scan/services.h"

class QKeyEvent;
class QPushButton;

namespace vorlund::qt {

class RelinkBox : public QDialog {
  Q_OBJECT

 public:
  // `text` is shown as given; "\n" breaks the line.
  explicit RelinkBox(const QString& text, QWidget* parent = nullptr);

  // Shows the box modally, centred on the screen, and returns the reply.
  // Enter answers Yes (the default button), Escape and closing the box
  // answer Cancel.
  Answer Ask();

 public slots:
  void reject() override;  // Escape and the close button: Cancel

 protected:
  // As in a Windows message box, a button's underlined letter answers by
  // itself; Alt with it works as well.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* AddButton(const QString& text, Answer answer);

  std::vector<QPushButton*> buttons_;
};

// The question for the scan: shows the lines so far, then asks in the box.
class BoxQuestion : public Question {
 public:
  BoxQuestion(QWidget* parent, ResultsList& list)
      : parent_(parent), list_(list) {}
  Answer Ask(const std::string& text) override;

 private:
  QWidget* parent_;
  ResultsList& list_;
};

}  // namespace vorlund::qt

#endif  // VORLUND_QT_RELINK_BOX_H_

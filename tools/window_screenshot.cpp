// Saves a picture of the main window after a run, for the README:
//   window_screenshot DIR OUT.png
// Opens the window on the display it is given (scripts/screenshot.sh starts
// a virtual X server), types DIR into the directory box, checks "Scan ALL
// subdirectories", presses Go as a user would, and grabs the window.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "qt/fMain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshot DIR OUT.png\n");
    return 2;
  }
  const QString directory = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);

  TForm1 form;
  form.show();
  form.ebxDir->setText(directory);
  form.cbxSubDirs->setChecked(true);

  int status = 1;
  // Give the window manager-less server a moment to map and paint the
  // window, then run, then let the list repaint before the grab.
  QTimer::singleShot(500, &form, [&] {
    form.btnGo->animateClick();
    QTimer::singleShot(800, &form, [&] {
      status = form.grab().save(out) ? 0 : 1;
      if (status != 0) std::fprintf(stderr, "cannot write %s\n", argv[2]);
      QApplication::quit();
    });
  });
  app.exec();
  return status;
}

// The window on a system whose only fonts are DejaVu's (Debian's
// fonts-dejavu-core): no font of the design font's widths stands in, and
// DejaVu Sans is wider. The process gets a private fontconfig set-up with
// copies of those fonts alone, made before Qt reads any.

#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "caption_check.h"
#include "qt/fMain.h"
#include "support/scratch_dir.h"

namespace {

constexpr char kDejaVuDirectory[] = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kDejaVuCore[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf"};

// Copies (not links: the scratch directory goes with all in it) of the
// fonts, and a configuration that knows them alone but keeps the system's
// rules (which family stands for "sans-serif", and so on). Returns false
// when a font is missing.
bool UseDejaVuOnly(const std::string& scratch) {
  namespace fs = std::filesystem;
  const fs::path fonts = fs::path(scratch) / "fonts";
  fs::create_directories(fonts);
  for (const char* name : kDejaVuCore) {
    std::error_code error;
    fs::copy_file(fs::path(kDejaVuDirectory) / name, fonts / name, error);
    if (error) return false;
  }
  const std::string config = scratch + "/fonts.conf";
  std::ofstream out(config);
  out << "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
         "<fontconfig>\n"
         "  <dir>"
      << fonts.string()
      << "</dir>\n"
         "  <cachedir>"
      << scratch
      << "/cache</cachedir>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
         "</fontconfig>\n";
  out.close();
  return out && ::setenv("FONTCONFIG_FILE", config.c_str(), 1) == 0;
}

}  // namespace

class DejaVuOnlyTest : public QObject {
  Q_OBJECT

 private slots:
  void captionsAreShownWhole();
};

void DejaVuOnlyTest::captionsAreShownWhole() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The premise: the window really is in DejaVu.
  QCOMPARE(QFontInfo(form.font()).family(), QString("DejaVu Sans"));
  QCOMPARE(QFontInfo(form.mmoErrs->font()).family(),
           QString("DejaVu Sans Mono"));

  vorlund::testing::VerifyCaptionsShownWhole(form);
  // The window keeps the layout's size all the same.
  QCOMPARE(form.size(), QSize(315, 374));
}

int main(int argc, char* argv[]) {
  vorlund::testing::ScratchDir scratch;
  if (!UseDejaVuOnly(scratch.path())) {
    std::fprintf(stderr,
                 "dejavu_only_test: the DejaVu fonts are missing in %s"
                 " (Debian package fonts-dejavu-core)\n",
                 kDejaVuDirectory);
    return 1;
  }
  QApplication app(argc, argv);
  DejaVuOnlyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dejavu_only_test.moc"

// Breaking the question's text into lines that fit.

#include "qt/wrap_text.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>

using vorlund::qt::WrapText;

class WrapTextTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void linesBreakAtBlanksThenInsideWords_data();
  void linesBreakAtBlanksThenInsideWords();
  void everyLineFitsAndNothingIsLost_data();
  void everyLineFitsAndNothingIsLost();

 private:
  // The width of `count` characters of the fixed-pitch font.
  int Chars(int count) const {
    return metrics_->horizontalAdvance(QString(count, QLatin1Char('x')));
  }

  std::unique_ptr<QFontMetrics> metrics_;
};

void WrapTextTest::initTestCase() {
  // In a fixed-pitch font a width is a number of characters.
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  metrics_ = std::make_unique<QFontMetrics>(font);
  QVERIFY(QFontInfo(font).fixedPitch());
  QCOMPARE(metrics_->horizontalAdvance("W.i M"), Chars(5));
}

void WrapTextTest::linesBreakAtBlanksThenInsideWords_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("width");  // in characters
  QTest::addColumn<QStringList>("lines");

  QTest::newRow("fits") << "File A.DBF" << 10 << QStringList{"File A.DBF"};
  QTest::newRow("at the last blank that fits")
      << "File ORDERS.DBF has index" << 16
      << QStringList{"File ORDERS.DBF", "has index"};
  QTest::newRow("a blank just after the part that fits")
      << "abcd efgh" << 4 << QStringList{"abcd", "efgh"};
  QTest::newRow("a word wider than a line")
      << "ABCDEFGHIJKLMNOPQRSTUVWXYZ" << 10
      << QStringList{"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ"};
  QTest::newRow("a long name between words")
      << "File ABCDEFGHIJKLMNOP.DBF has" << 10
      << QStringList{"File", "ABCDEFGHIJ", "KLMNOP.DBF", "has"};
  QTest::newRow("given breaks stay")
      << "one two\nthree" << 20 << QStringList{"one two", "three"};
  QTest::newRow("given breaks, then wrapping")
      << "one two\nthree four" << 5
      << QStringList{"one", "two", "three", "four"};
  QTest::newRow("an empty given line stays")
      << "one\n\ntwo" << 10 << QStringList{"one", "", "two"};
  QTest::newRow("empty") << "" << 10 << QStringList{""};
  QTest::newRow("narrower than a character")
      << "abc" << 0 << QStringList{"a", "b", "c"};
}

void WrapTextTest::linesBreakAtBlanksThenInsideWords() {
  QFETCH(QString, text);
  QFETCH(int, width);
  QFETCH(QStringList, lines);
  QCOMPARE(WrapText(text, *metrics_, Chars(width)), lines);
}

void WrapTextTest::everyLineFitsAndNothingIsLost_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("width");  // in pixels, of a proportional font
  const QString question =
      "File WAREHOUSE_MOVEMENTS_2024_WAREHOUSE_MOVEMENTS_2024_WAREHOUSE_MOVE"
      ".DBF has index WAREHOUSE_MOVEMENTS_2024_WAREHOUSE_MOVEMENTS_2024_WAREH"
      "OUSE_MOVE.CDX that is not 'linked' in the .DBF\nShould I 're-link' "
      "them?";
  for (int width : {1, 37, 120, 300, 480, 2000}) {
    QTest::addRow("%d px", width) << question << width;
  }
  // A character outside the basic plane is two UTF-16 units: never split.
  QTest::newRow("surrogate pairs") << QString::fromUtf8("𝔸𝔹ℂ𝔻𝔼𝔽𝔾ℍ") << 1;
}

void WrapTextTest::everyLineFitsAndNothingIsLost() {
  QFETCH(QString, text);
  QFETCH(int, width);
  const QFontMetrics metrics(QApplication::font());
  const QStringList lines = WrapText(text, metrics, width);
  QString joined;
  for (const QString& line : lines) {
    QVERIFY(!line.isEmpty());
    // A single character may be wider than a very narrow line.
    QVERIFY2(line.size() <= 2 || metrics.horizontalAdvance(line) <= width,
             qPrintable(line));
    QVERIFY(!line.front().isLowSurrogate());
    QVERIFY(!line.back().isHighSurrogate());
    joined += line;
  }
  // Only the blanks at the breaks (and the given line breaks) are gone.
  QString expected = text;
  expected.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
  QCOMPARE(joined.remove(QLatin1Char(' ')), expected);
}

QTEST_MAIN(WrapTextTest)
#include "wrap_text_test.moc"

// Checks the accent in the screenshots the view suite saves (scripts/screenshots runs it over
// them): in every NAME-light.png and NAME-dark.png under the folders given, each solid shade
// of the accent's hue is the one accent of that appearance, and each area painted in it stands
// at 3:1 from what it sits on (4.5:1 where it is thin enough to be text), with what it carries
// reading on it at 4.5:1. Prints each problem and a summary; exits 1 when there is a problem.
// Usage: ShotAccentCheck FOLDER...

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/PixelMeasures.h"

#include <QDirIterator>
#include <QImage>

#include <algorithm>
#include <cstdio>

namespace {

using tov::ColloquayTheme;

void say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ShotAccentCheck FOLDER...\n", stderr);
    return 2;
  }
  int shots = 0;
  int areas = 0;
  int problems = 0;
  double weakest = 100;
  for (int argument = 1; argument < argc; ++argument) {
    QDirIterator files(QString::fromLocal8Bit(argv[argument]), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      const bool dark = path.endsWith(QStringLiteral("-dark.png"));
      if (!dark && !path.endsWith(QStringLiteral("-light.png")))
        continue;
      const QImage image(path);
      if (image.isNull()) {
        say(QStringLiteral("%1: cannot be read").arg(path));
        ++problems;
        continue;
      }
      ++shots;
      const QColor accent = ColloquayTheme::color(
          ColloquayTheme::Color::accent,
          dark ? ColloquayTheme::Appearance::dark : ColloquayTheme::Appearance::light);
      for (const auto& [rgb, blocks] : tov::test::accentShades(image, accent))
        if (rgb != accent.rgb()) {
          say(QStringLiteral("%1: a second shade %2 beside the accent %3 (%4 blocks)")
                  .arg(path, QColor::fromRgb(rgb).name(), accent.name())
                  .arg(blocks));
          ++problems;
        }
      for (const tov::test::AccentArea& area : tov::test::accentAreas(image, accent)) {
        ++areas;
        const double needed = tov::test::groundContrastNeeded(area);
        // One inside a larger one sits on what that one carries, which is checked there.
        const bool measured = area.grounded && !area.within;
        if (measured)
          weakest = std::min(weakest, area.groundContrast);
        const QString where = QStringLiteral("%1,%2 %3×%4")
                                  .arg(area.bounds.x())
                                  .arg(area.bounds.y())
                                  .arg(area.bounds.width())
                                  .arg(area.bounds.height());
        if (measured && area.groundContrast < needed) {
          say(QStringLiteral("%1: the accent at %2 stands at %3:1 on %4 (%5:1 asked)")
                  .arg(path, where)
                  .arg(area.groundContrast, 0, 'f', 2)
                  .arg(area.ground.name())
                  .arg(needed, 0, 'f', 1));
          ++problems;
        }
        if (area.carriesText && area.textContrast < 4.5) {
          say(QStringLiteral("%1: what the accent at %2 carries reads at %3:1 on it")
                  .arg(path, where)
                  .arg(area.textContrast, 0, 'f', 2));
          ++problems;
        }
      }
    }
  }
  say(QStringLiteral("%1 shots, %2 accent areas, the weakest %3:1 from what it sits on; %4 problems")
          .arg(shots)
          .arg(areas)
          .arg(areas > 0 ? weakest : 0, 0, 'f', 2)
          .arg(problems));
  return problems > 0 || shots == 0 ? 1 : 0;
}

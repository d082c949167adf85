#pragma once

// What a widget shows of a text: Qt reads a label's or tooltip's text as markup when it looks
// like markup, and an "&" in a title as a shortcut mark.

#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>

#include <ostream>

namespace tov::test {

inline QString textOfMarkup(const QString& markup) {
  QTextDocument document;
  document.setHtml(markup);
  return document.toPlainText();
}

// The characters `label` shows; the word joiners that keep a phrase on one line show nothing.
inline QString shownText(const QLabel& label) {
  const bool markup = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return (markup ? textOfMarkup(label.text()) : label.text()).remove(QChar(0x2060));
}

// One line of a label's plain text as the label lays it out: where it starts and how long it
// is in the label's text, how wide its text is and where its bottom lies.
struct LabelLine {
  qsizetype start = 0;
  qsizetype length = 0;
  qreal naturalWidth = 0;
  qreal bottom = 0;
};

// The lines `label` lays its plain text out in, at its width and in its font.
inline QList<LabelLine> labelLines(const QLabel& label) {
  QString laidOut = label.text();
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, label.font());
  QTextOption option;
  option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  QList<LabelLine> lines;
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label.contentsRect().width());
    height += line.height();
    lines.append({line.textStart(), line.textLength(), line.naturalTextWidth(), height});
  }
  layout.endLayout();
  return lines;
}

// Where `label`, which shows `message` with no more than line feeds and word joiners (U+2060)
// added, ends a line inside a word: each such end as "继|续", the characters on either side of
// it letters, digits or ideographs, or as "256 |毫", a number parted from the Chinese word
// beside it at the space between them. The lines are laid out as the label lays out plain
// text, at its width and in its font; the ends of the message's own lines don't count. A line
// the label cuts off (wider than the label, or below its bottom) is reported as "cut: " and
// its text; a label whose text is not the message so lined, as "text: " and that text.
inline QStringList wordSplits(const QLabel& label, const QString& message) {
  const QString shown = label.text();
  constexpr QChar joiner(0x2060);
  // Which of the shown line feeds are the message's own.
  QList<bool> own(shown.size(), false);
  qsizetype next = 0;
  for (qsizetype at = 0; at < shown.size(); ++at) {
    if (next < message.size() && shown[at] == message[next]) {
      own[at] = true;
      ++next;
    } else if (shown[at] != QLatin1Char('\n') && shown[at] != joiner) {
      return {QStringLiteral("text: ") + shown};
    }
  }
  if (next != message.size())
    return {QStringLiteral("text: ") + shown};

  const QRect room = label.contentsRect();
  const auto isWordCharacter = [&](qsizetype at) {
    return at >= 0 && at < shown.size() && shown[at].isLetterOrNumber();
  };
  const auto isIdeograph = [&](qsizetype at) {
    return at >= 0 && at < shown.size() && shown[at].script() == QChar::Script_Han;
  };
  const auto isDigit = [&](qsizetype at) { return at >= 0 && at < shown.size() && shown[at].isDigit(); };
  QStringList problems;
  for (const LabelLine& line : labelLines(label)) {
    const qsizetype end = line.start + line.length;
    const QString text = shown.mid(line.start, line.length);
    if (line.naturalWidth > room.width() + 0.5 || line.bottom > room.height() + 0.5)
      problems << QStringLiteral("cut: ") + text.trimmed();
    if (end >= shown.size())
      continue;
    const bool feed = shown[end - 1] == QLatin1Char('\n');
    if (feed && own[end - 1])
      continue;
    qsizetype last = feed ? end - 2 : end - 1;
    qsizetype first = end;
    while (first < shown.size() && shown[first] == joiner)
      ++first;
    while (last >= 0 && shown[last] == joiner)
      --last;
    if (isWordCharacter(last) && isWordCharacter(first)) {
      problems << QString(shown[last]) + QLatin1Char('|') + shown[first];
      continue;
    }
    // A number and the Chinese beside it, parted at the space between them.
    qsizetype beforeSpaces = last;
    while (beforeSpaces >= 0 && (shown[beforeSpaces] == QLatin1Char(' ') || shown[beforeSpaces] == joiner))
      --beforeSpaces;
    if (beforeSpaces != last &&
        ((isDigit(beforeSpaces) && isIdeograph(first)) || (isIdeograph(beforeSpaces) && isDigit(first))))
      problems << shown.mid(beforeSpaces, end - beforeSpaces).remove(joiner) + QLatin1Char('|') + shown[first];
  }
  return problems;
}

// The characters a tooltip of this text shows.
inline QString shownToolTip(const QString& toolTip) {
  return Qt::mightBeRichText(toolTip) ? textOfMarkup(toolTip) : toolTip;
}

// The characters a button, tab or menu item titled `title` shows, and whether an "&" in it
// made a keyboard shortcut.
struct ShownTitle {
  QString text;
  bool hasShortcut = false;
  friend bool operator==(const ShownTitle&, const ShownTitle&) = default;
};

inline ShownTitle shownTitle(const QString& title) {
  ShownTitle shown;
  for (qsizetype at = 0; at < title.size(); ++at) {
    if (title[at] == QLatin1Char('&') && at + 1 < title.size()) {
      ++at;
      shown.hasShortcut = shown.hasShortcut || title[at] != QLatin1Char('&');
    }
    shown.text += title[at];
  }
  return shown;
}

inline std::ostream& operator<<(std::ostream& out, const ShownTitle& shown) {
  return out << '"' << shown.text.toStdString() << '"' << (shown.hasShortcut ? " with a shortcut" : "");
}

// The texts `area` of `widget` draws, each run of characters as its painter was given it, in
// the order they are drawn: for views that draw their text themselves (the rows of a list),
// read off a paint engine that records text and draws nothing.
inline QStringList drawnTexts(QWidget& widget, const QRect& area) {
  class Recorder : public QPaintEngine {
  public:
    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    [[nodiscard]] Type type() const override { return QPaintEngine::User; }
    QStringList texts;
  };
  class Device : public QPaintDevice {
  public:
    Device(const QWidget& like, QSize size) : m_like(like), m_size(size) {}
    [[nodiscard]] QPaintEngine* paintEngine() const override { return &m_recorder; }
    [[nodiscard]] const QStringList& texts() const { return m_recorder.texts; }

  protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
      switch (metric) {
      case PdmWidth:
        return m_size.width();
      case PdmHeight:
        return m_size.height();
      case PdmWidthMM:
        return m_like.widthMM();
      case PdmHeightMM:
        return m_like.heightMM();
      case PdmNumColors:
        return m_like.colorCount();
      case PdmDepth:
        return m_like.depth();
      case PdmDpiX:
        return m_like.logicalDpiX();
      case PdmDpiY:
        return m_like.logicalDpiY();
      case PdmPhysicalDpiX:
        return m_like.physicalDpiX();
      case PdmPhysicalDpiY:
        return m_like.physicalDpiY();
      case PdmDevicePixelRatio:
        return static_cast<int>(m_like.devicePixelRatio());
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(m_like.devicePixelRatio() * devicePixelRatioFScale());
      }
      return 0;
    }

  private:
    const QWidget& m_like;
    QSize m_size;
    mutable Recorder m_recorder;
  };
  Device device(widget, area.size());
  widget.render(&device, QPoint(), QRegion(area), QWidget::DrawChildren);
  return device.texts();
}

} // namespace tov::test

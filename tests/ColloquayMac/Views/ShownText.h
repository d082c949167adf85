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

// The characters `label` shows.
inline QString shownText(const QLabel& label) {
  const bool markup = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return markup ? textOfMarkup(label.text()) : label.text();
}

// Where `label`, which shows `message` with no more than line feeds added, ends a line inside
// a word: each such end as "继|续", the characters on either side of it letters, digits or
// ideographs. The lines are laid out as the label lays out plain text, at its width and in
// its font; the ends of the message's own lines don't count. A line the label cuts off (wider
// than the label, or below its bottom) is reported as "cut: " and its text; a label whose
// text is not the message so lined, as "text: " and that text.
inline QStringList wordSplits(const QLabel& label, const QString& message) {
  const QString shown = label.text();
  // Which of the shown line feeds are the message's own.
  QList<bool> own(shown.size(), false);
  qsizetype next = 0;
  for (qsizetype at = 0; at < shown.size(); ++at) {
    if (next < message.size() && shown[at] == message[next]) {
      own[at] = true;
      ++next;
    } else if (shown[at] != QLatin1Char('\n')) {
      return {QStringLiteral("text: ") + shown};
    }
  }
  if (next != message.size())
    return {QStringLiteral("text: ") + shown};

  QString laidOut = shown;
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, label.font());
  QTextOption option;
  option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  const QRect room = label.contentsRect();
  const auto isWordCharacter = [&](qsizetype at) {
    return at >= 0 && at < shown.size() && shown[at].isLetterOrNumber();
  };
  QStringList problems;
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(room.width());
    height += line.height();
    const qsizetype end = line.textStart() + line.textLength();
    const QString text = shown.mid(line.textStart(), line.textLength());
    if (line.naturalTextWidth() > room.width() + 0.5 || height > room.height() + 0.5)
      problems << QStringLiteral("cut: ") + text.trimmed();
    if (end >= shown.size())
      continue;
    const bool feed = shown[end - 1] == QLatin1Char('\n');
    if (feed && own[end - 1])
      continue;
    const qsizetype last = feed ? end - 2 : end - 1;
    if (isWordCharacter(last) && isWordCharacter(end))
      problems << QString(shown[last]) + QLatin1Char('|') + shown[end];
  }
  layout.endLayout();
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

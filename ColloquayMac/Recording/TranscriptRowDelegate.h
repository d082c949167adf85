#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace tov {

// Paints one transcript row: the start time (caption, secondary colour), the speaker on a
// capsule (accent for the microphone, gray for the computer's audio) when the segment has
// one, and the wrapped text, all on the text's first baseline, 8 pixels apart. The playing
// row has an accent background. Words wrap whole; a run longer than a label lays out breaks
// anywhere, and a very long text shows its beginning and "…". A double click opens the text
// as the row shows it, read-only for selecting, and copying takes the segment's own text.
// Main thread.
class TranscriptRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int horizontalMargin = 12;
  static constexpr int verticalMargin = 6;
  static constexpr int spacing = 8;

  explicit TranscriptRowDelegate(QObject* parent = nullptr);
  ~TranscriptRowDelegate() override;

  void setPlayingID(const std::optional<QString>& id) { m_playingID = id; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

private:
  struct Geometry {
    QRect time;
    QRect capsule;  // empty without a speaker
    QRect speaker;  // the speaker's text inside the capsule
    QRect text;
    int height = 0;
  };
  [[nodiscard]] Geometry geometry(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const;

  std::optional<QString> m_playingID;
};

} // namespace tov

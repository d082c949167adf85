#pragma once

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>

#include <optional>

namespace tov {

// A wrapping layout: items left to right at their ideal size, a new row when the next one
// does not fit. The first item of a row never wraps, so an item wider than the row stands
// alone and overflows it (never shrunk). Rows are top-aligned. `spacing` lies both between
// neighbours and between rows.
class FlowLayout : public QLayout {
  Q_OBJECT
public:
  struct Arrangement {
    QList<QPoint> positions;  // top-left of each size, in order
    QSize size;               // widest row's right edge, bottom of the last row
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
  };

  // The placement of items of `sizes` within `maxWidth` (none: unlimited, one row).
  [[nodiscard]] static Arrangement arrange(const QList<QSize>& sizes,
                                           std::optional<int> maxWidth, int spacing);

  explicit FlowLayout(int spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  [[nodiscard]] QLayoutItem* takeAt(int index) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  // Everything in one row.
  [[nodiscard]] QSize sizeHint() const override;
  // The widest single item: narrower, an item would overflow the row.
  [[nodiscard]] QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

private:
  [[nodiscard]] QList<QSize> itemSizes() const;
  [[nodiscard]] QList<QLayoutItem*> visibleItems() const;
  [[nodiscard]] QSize withMargins(QSize size) const;

  QList<QLayoutItem*> m_items;
  int m_spacing;
};

} // namespace tov
